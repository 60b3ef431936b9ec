// HTTPS transfers of RemoteFileAsio: asio over OpenSSL, driven one completion
// at a time from process().

#include "brivo/RemoteFile.h"
#include "brivo/WebHostConnect.h"
#include "libservices/Localization.h"

#include "LibOrn/CppHelpers/Console.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <chrono>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <vector>

struct RemoteFileAsio::t_Environment
{
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_client};
  WebHost::t_Addresses addresses; // of the host, in the resolver's order
  bool trustLoaded = false;
};

struct RemoteFileAsio::t_Packet
{
  t_Packet(asio::io_context &io, asio::ssl::context &tls, const std::string &p) : path(p), stream(io, tls) {}
  std::string path;
  asio::ssl::stream<asio::ip::tcp::socket> stream;
  bool fetchStarted = false;
  std::string request;
  std::string response;
  asio::error_code lastError;
  std::string connectReport; // every address tried and why it failed, when none accepted
  size_t bytesWritten = 0;
  std::vector<char> chunk; // read buffer, while a read is in flight
};

RemoteFileAsio::RemoteFileAsio(const std::string &caFile)
    : m_CaFile(caFile), m_Asio(std::make_shared<t_Environment>())
{
}

RemoteFileAsio::~RemoteFileAsio()
{
  // Cancel everything and let the cancelled handlers run while the packets
  // and the I/O context still exist.
  for (auto &p : m_Packets) {
    asio::error_code ignored;
    p->stream.lowest_layer().close(ignored);
  }
  m_Asio->io.restart();
  m_Asio->io.poll();
  m_Packets.clear();
}

void RemoteFileAsio::connectHost(const std::string &hostSetting)
{
  m_Host = WebHost::fromSetting(hostSetting);
  m_Host.caFile = m_CaFile;
  m_Connected = false;
  if (m_Host.name.empty()) {
    return;
  }
  asio::ip::tcp::resolver resolver(m_Asio->io);
  bool done = false;
  asio::error_code error;
  asio::ip::tcp::resolver::results_type results;
  resolver.async_resolve(m_Host.name, m_Host.port, asio::ip::resolver_base::address_configured,
                         [&](const asio::error_code &e, asio::ip::tcp::resolver::results_type r) {
                           error = e;
                           results = r;
                           done = true;
                         });
  m_Asio->io.restart();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    m_Asio->io.run_one_until(deadline);
    if (m_Asio->io.stopped() && !done) {
      m_Asio->io.restart();
    }
  }
  if (!done) {
    resolver.cancel();
    m_Asio->io.restart();
    m_Asio->io.poll();
    return;
  }
  if (!error && !results.empty()) {
    m_Asio->addresses = WebHost::addresses(results);
    m_Connected = true;
  }
  m_Asio->io.restart();
}

void RemoteFileAsio::queueLoadFile(const std::string &path)
{
  if (!m_Connected) {
    return;
  }
  if (!m_Asio->trustLoaded) {
    WebHost::configureClient(m_Asio->tls, m_Host);
    m_Asio->trustLoaded = true;
  }
  auto packet = std::make_shared<t_Packet>(m_Asio->io, m_Asio->tls, path);
  packet->stream.set_verify_mode(asio::ssl::verify_peer);
  packet->stream.set_verify_callback(asio::ssl::host_name_verification(m_Host.name));
  SSL_set_tlsext_host_name(packet->stream.native_handle(), m_Host.name.c_str());
  m_Packets.push_back(packet);
}

size_t RemoteFileAsio::batchBegin() const
{
  return std::min(size_t(m_NumProcessed), m_Packets.size());
}

size_t RemoteFileAsio::batchEnd() const
{
  return std::min(batchBegin() + size_t(m_BatchSize), m_Packets.size());
}

template <class F> void RemoteFileAsio::startPhase(bool failedToo, F start)
{
  m_Asio->io.restart();
  for (size_t i = batchBegin(); i < batchEnd(); ++i) {
    std::shared_ptr<t_Packet> p = m_Packets[i];
    if (!p->lastError || failedToo) {
      start(p);
    }
  }
}

// Completion of one operation of a phase: its error decides whether the
// packet takes part in the next phases.
std::function<void(const asio::error_code &)> RemoteFileAsio::completion(const std::shared_ptr<t_Packet> &p)
{
  ++m_Outstanding;
  return [this, p](const asio::error_code &error) {
    p->lastError = error;
    --m_Outstanding;
  };
}

void RemoteFileAsio::preRequestFiles()
{
  startPhase(true, [this](const std::shared_ptr<t_Packet> &p) {
    auto done = completion(p);
    WebHost::asyncConnect(p->stream.next_layer(), m_Asio->addresses,
                          [p, done](const asio::error_code &error, const std::string &report) {
                            p->connectReport = error ? report : std::string();
                            done(error);
                          });
  });
}

void RemoteFileAsio::requestFiles()
{
  startPhase(false, [this](const std::shared_ptr<t_Packet> &p) {
    p->stream.async_handshake(asio::ssl::stream_base::client, completion(p));
  });
}

void RemoteFileAsio::preFetchFiles()
{
  startPhase(false, [this](const std::shared_ptr<t_Packet> &p) {
    // The server closes the connection after its answer: reading to the end
    // of the stream then ends with the answer (a keep-alive server would
    // hold the read open).
    p->request =
        "GET " + m_BasePath + p->path + " HTTP/1.1\r\nHost: " + m_Host.name + "\r\nConnection: close\r\n\r\n";
    auto done = completion(p);
    asio::async_write(p->stream, asio::buffer(p->request),
                      [p, done](const asio::error_code &error, size_t n) {
                        p->bytesWritten = n;
                        done(error);
                      });
  });
}

namespace {

// Reads until the peer ends the stream, an error occurs or the answer grows
// past the size limit; then calls done with the error that ended it.
void readRemoteAnswer(const std::shared_ptr<RemoteFileAsio::t_Packet> &p,
                      const std::function<void(const asio::error_code &)> &done)
{
  p->stream.async_read_some(asio::buffer(p->chunk.data(), p->chunk.size()),
                            [p, done](const asio::error_code &error, size_t n) {
                              p->response.append(p->chunk.data(), n);
                              if (!error && p->response.size() <= WebHost::c_MaxResponseBytes) {
                                readRemoteAnswer(p, done);
                                return;
                              }
                              p->chunk = std::vector<char>();
                              done(error ? error : asio::error_code(asio::error::message_size));
                            });
}

} // namespace

void RemoteFileAsio::fetchFiles()
{
  startPhase(false, [this](const std::shared_ptr<t_Packet> &p) {
    p->fetchStarted = true;
    p->chunk.resize(65536);
    readRemoteAnswer(p, completion(p));
  });
}

bool RemoteFileAsio::process()
{
  if (!m_Connected) {
    return false;
  }
  if (m_Asio->io.stopped()) {
    m_Asio->io.restart();
  }
  m_Asio->io.poll_one();
  return m_Outstanding > 0;
}

void RemoteFileAsio::postBatchProcessing()
{
  const size_t begin = batchBegin(), end = batchEnd();
  // One line for the batch: the connections no address of the host accepted.
  size_t unreached = 0;
  std::string report;
  for (size_t i = begin; i < end; ++i) {
    if (!m_Packets[i]->connectReport.empty() && unreached++ == 0) {
      report = m_Packets[i]->connectReport;
    }
  }
  if (unreached > 0) {
    std::cerr << LibOrn::CppHelpers::Console::yellow << "[RemoteFile] " << unreached << " of " << end - begin
              << " connections to " << m_Host.name << " failed: " << report
              << LibOrn::CppHelpers::Console::gray << std::endl;
  }
  for (size_t i = begin; i < end; ++i) {
    asio::error_code ignored;
    m_Packets[i]->stream.lowest_layer().close(ignored);
  }
  // The cancelled operations complete at once.
  m_Asio->io.restart();
  m_Asio->io.poll();
  m_NumProcessed += uint32_t(end - begin);
}

bool RemoteFileAsio::queueProcessed()
{
  return m_NumProcessed >= m_Packets.size();
}

std::wstring RemoteFileAsio::getFileContent(const std::string &path)
{
  for (const auto &p : m_Packets) {
    if (p->path != path) {
      continue;
    }
    const bool ended = !p->lastError || p->lastError == asio::error::eof ||
                       p->lastError == asio::ssl::error::stream_truncated;
    std::string body;
    if (!p->fetchStarted || !ended || !WebHost::body(p->response, body)) {
      return std::wstring();
    }
    std::string text;
    text.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
        continue;
      }
      text.push_back(body[i]);
    }
    try {
      return Localization::string2wstring(text);
    } catch (const std::range_error &) {
      return std::wstring();
    }
  }
  return std::wstring();
}

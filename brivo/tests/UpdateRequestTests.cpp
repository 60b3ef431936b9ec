// The update check against a local TLS server on 127.0.0.1 with a test
// certificate: answers, refusals, silence, and the request it receives.

#include "brivo/Update.h"

#include "LibOrn/System/tests/TestSupport.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

const std::string c_Data = BRIVO_TEST_DATA_DIR "/data/";

// Serves one connection: reads the request head, then sends `response`
// (or nothing, when silent) and closes.  Bounded: gives up after 5 s.
class OneShotTlsServer
{
public:
  OneShotTlsServer(const std::string &response, bool silent)
      : m_Ssl(asio::ssl::context::tls_server), m_Acceptor(m_Io, {asio::ip::make_address("127.0.0.1"), 0})
  {
    m_Ssl.use_certificate_chain_file(c_Data + "test_server_cert.pem");
    m_Ssl.use_private_key_file(c_Data + "test_server_key.pem", asio::ssl::context::pem);
    m_Thread = std::thread([this, response, silent]() { serve(response, silent); });
  }
  ~OneShotTlsServer()
  {
    m_Io.stop();
    m_Thread.join();
  }
  std::string port() const { return std::to_string(m_Acceptor.local_endpoint().port()); }
  std::string request() const { return m_Request; }

private:
  void serve(const std::string &response, bool silent)
  {
    auto stream = std::make_shared<asio::ssl::stream<asio::ip::tcp::socket>>(m_Io, m_Ssl);
    m_Acceptor.async_accept(stream->lowest_layer(), [this, stream, response, silent](const asio::error_code &e) {
      if (e) {
        return;
      }
      stream->async_handshake(asio::ssl::stream_base::server, [this, stream, response,
                                                                silent](const asio::error_code &h) {
        if (h) {
          return;
        }
        auto buf = std::make_shared<asio::streambuf>();
        asio::async_read_until(*stream, *buf, "\r\n\r\n",
                               [this, stream, buf, response, silent](const asio::error_code &r, size_t) {
                                 if (r) {
                                   return;
                                 }
                                 m_Request.assign(asio::buffers_begin(buf->data()), asio::buffers_end(buf->data()));
                                 if (silent) {
                                   return; // keep the connection open, say nothing
                                 }
                                 asio::error_code ignored;
                                 asio::write(*stream, asio::buffer(response), ignored);
                                 stream->shutdown(ignored);
                                 stream->lowest_layer().close(ignored);
                               });
      });
    });
    m_Io.run_for(std::chrono::seconds(5));
  }

  asio::io_context m_Io;
  asio::ssl::context m_Ssl;
  asio::ip::tcp::acceptor m_Acceptor;
  std::thread m_Thread;
  std::string m_Request;
};

Update::t_Host localHost(const OneShotTlsServer &server, int timeoutMs = 3000)
{
  Update::t_Host h;
  h.name = "localhost";
  h.port = server.port();
  h.caFile = c_Data + "test_server_cert.pem";
  h.timeoutMs = timeoutMs;
  return h;
}

std::string okAnswer(const std::string &body)
{
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(UpdateRequest, NewerRemoteBuildIsReported)
{
  OneShotTlsServer server(okAnswer("Jan  1 2999 00:00:00"), false);
  LibOrnTest::CaptureStream err(std::cerr);
  EXPECT_TRUE(Update::checkForUpdate(localHost(server)));
  EXPECT_NE(err.text().find("[Updater] remote timestamp 2999-01-01 00:00:00"), std::string::npos);
  EXPECT_NE(err.text().find("<< New version available"), std::string::npos);
  const std::string req = server.request();
  EXPECT_EQ(req.rfind("GET /assets/other/timestamp_linux.php?r='", 0), 0u) << req;
  EXPECT_NE(req.find("\r\nHost: localhost\r\nConnection: close\r\n\r\n"), std::string::npos) << req;
}

TEST(UpdateRequest, SameOrOlderBuildIsNoUpdate)
{
  OneShotTlsServer same(okAnswer(Update::timestamp()), false);
  EXPECT_FALSE(Update::checkForUpdate(localHost(same)));
  OneShotTlsServer older(okAnswer("Jan  1 2001 00:00:00"), false);
  EXPECT_FALSE(Update::checkForUpdate(localHost(older)));
}

TEST(UpdateRequest, RefusalsAndSilenceGiveNothing)
{
  LibOrnTest::CaptureStream err(std::cerr);
  OneShotTlsServer missing("HTTP/1.1 404 Not Found\r\nContent-Length: 20\r\n\r\nJan  1 2999 00:00:00", false);
  EXPECT_FALSE(Update::checkForUpdate(localHost(missing)));
  EXPECT_NE(err.text().find("[Updater] cannot read remote timestamp"), std::string::npos);

  OneShotTlsServer silent("", true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Update::getRemoteTimestamp(localHost(silent, 300)), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

  // A certificate the client does not trust: no answer is read.
  OneShotTlsServer untrusted(okAnswer("Jan  1 2999 00:00:00"), false);
  Update::t_Host h = localHost(untrusted);
  h.caFile.clear();
  EXPECT_EQ(Update::getRemoteTimestamp(h), "");
}

TEST(UpdateRequest, NoHostNoRequest) { EXPECT_EQ(Update::getRemoteTimestamp(Update::t_Host()), ""); }

} // namespace

// The HTTPS request of the update check: asio over OpenSSL, every step bounded
// by the host's time limit, the connection closed by the request itself.

#include "brivo/Update.h"
#include "brivo/WebHostConnect.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <chrono>
#include <iostream>
#include <random>

namespace Update {

namespace {

typedef asio::ssl::stream<asio::ip::tcp::socket> t_Stream;

// Runs the I/O context until `done` is set or the limit has passed; on time-out
// closes the socket (which cancels the pending operation) and says false.
bool waitFor(asio::io_context &io, t_Stream &stream, const bool &done, int timeoutMs)
{
  io.restart();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    if (io.run_one_until(deadline) == 0 && io.stopped()) {
      break;
    }
  }
  if (!done) {
    asio::error_code ignored;
    stream.lowest_layer().close(ignored);
    io.restart();
    io.run_for(std::chrono::milliseconds(100));
  }
  return done;
}

} // namespace

std::string getRemoteTimestamp(const t_Host &host)
{
  if (host.name.empty()) {
    return std::string();
  }
  try {
    asio::io_context io;
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    WebHost::configureClient(ctx, host);
    t_Stream stream(io, ctx);
    stream.set_verify_mode(asio::ssl::verify_peer);
    stream.set_verify_callback(asio::ssl::host_name_verification(host.name));
    SSL_set_tlsext_host_name(stream.native_handle(), host.name.c_str());

    asio::ip::tcp::resolver resolver(io);
    asio::ip::tcp::resolver::results_type endpoints;
    asio::error_code error;
    bool done = false;
    resolver.async_resolve(host.name, host.port,
                           [&](const asio::error_code &e, asio::ip::tcp::resolver::results_type r) {
                             error = e;
                             endpoints = r;
                             done = true;
                           });
    if (!waitFor(io, stream, done, host.timeoutMs) || error || endpoints.empty()) {
      resolver.cancel();
      return std::string();
    }
    done = false;
    std::string refusals;
    WebHost::asyncConnect(stream.next_layer(), WebHost::addresses(endpoints),
                          [&](const asio::error_code &e, const std::string &report) {
                            error = e;
                            refusals = report;
                            done = true;
                          });
    if (!waitFor(io, stream, done, host.timeoutMs) || error) {
      // A time-out closes the socket: the attempt then ends as aborted.
      const bool timedOut = !done || error == asio::error::operation_aborted;
      std::cerr << "[Update] cannot connect to " << host.name << ": " << refusals
                << (timedOut ? (refusals.empty() ? "" : "; ") + std::string("timed out") : std::string())
                << std::endl;
      return std::string();
    }
    stream.lowest_layer().set_option(asio::ip::tcp::no_delay(true));
    done = false;
    stream.async_handshake(asio::ssl::stream_base::client, [&](const asio::error_code &e) {
      error = e;
      done = true;
    });
    if (!waitFor(io, stream, done, host.timeoutMs) || error) {
      return std::string();
    }
    std::random_device rd;
    std::string request = "GET /assets/other/timestamp_linux.php?r='" + std::to_string(rd() & 0x7fffffff) +
                          "' HTTP/1.1\r\nHost: " + host.name + "\r\nConnection: close\r\n\r\n";
    done = false;
    asio::async_write(stream, asio::buffer(request), [&](const asio::error_code &e, size_t) {
      error = e;
      done = true;
    });
    if (!waitFor(io, stream, done, host.timeoutMs) || error) {
      return std::string();
    }
    // Read until the server ends the stream; each read waits at most the limit.
    std::string response;
    char chunk[4096];
    for (;;) {
      done = false;
      size_t got = 0;
      stream.async_read_some(asio::buffer(chunk), [&](const asio::error_code &e, size_t n) {
        error = e;
        got = n;
        done = true;
      });
      if (!waitFor(io, stream, done, host.timeoutMs)) {
        return std::string();
      }
      response.append(chunk, got);
      if (error) {
        break; // end of stream (clean or truncated) or a read error
      }
      if (response.size() > WebHost::c_MaxResponseBytes) {
        return std::string(); // no time stamp answer is that long
      }
    }
    if (error != asio::error::eof && error != asio::ssl::error::stream_truncated) {
      return std::string();
    }
    if (!WebHost::isOk(response) || response.size() < 20) {
      return std::string();
    }
    return response.substr(response.size() - 20);
  } catch (const std::exception &e) {
    std::cerr << "[Update] " << e.what() << std::endl;
    return std::string();
  }
}

} // namespace Update

#pragma once
// A TLS server on 127.0.0.1 for the web host tests, with the test
// certificate (data/test_server_cert.pem, issued to "localhost" and
// 127.0.0.1).  Clients reach it by its numeric address: what "localhost"
// resolves to, and in which order, depends on the machine.  On every
// connection it reads the request head, records it, and sends the answer its
// handler gives (or nothing and keeps the connection open, when the handler
// answers with `silent` set), then closes.  Runs on its own thread for at
// most 10 s.

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestTlsServer
{
public:
  struct t_Answer
  {
    std::string text;
    bool silent = false;
  };
  // request head -> answer
  typedef std::function<t_Answer(const std::string &)> t_Handler;

  static std::string dataFolder() { return std::string(BRIVO_TEST_DATA_DIR) + "/data/"; }
  static std::string certificate() { return dataFolder() + "test_server_cert.pem"; }

  explicit TestTlsServer(const t_Handler &handler)
      : m_Ssl(asio::ssl::context::tls_server), m_Acceptor(m_Io, {asio::ip::make_address("127.0.0.1"), 0}),
        m_Handler(handler)
  {
    m_Ssl.use_certificate_chain_file(certificate());
    m_Ssl.use_private_key_file(dataFolder() + "test_server_key.pem", asio::ssl::context::pem);
    accept();
    m_Thread = std::thread([this]() { m_Io.run_for(std::chrono::seconds(10)); });
  }
  // One fixed answer to every request.
  TestTlsServer(const std::string &answer, bool silent)
      : TestTlsServer([answer, silent](const std::string &) {
          return t_Answer{answer, silent};
        })
  {
  }
  ~TestTlsServer()
  {
    m_Io.stop();
    m_Thread.join();
  }
  std::string port() const { return std::to_string(m_Acceptor.local_endpoint().port()); }
  // The address it listens on, as a host name for the clients.
  std::string address() const { return m_Acceptor.local_endpoint().address().to_string(); }
  // "address:port", as the per-user key web_host gives it.
  std::string hostSetting() const { return address() + ":" + port(); }
  std::vector<std::string> requests() const
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests;
  }
  // The first request (empty before one arrived).
  std::string request() const
  {
    std::vector<std::string> r = requests();
    return r.empty() ? std::string() : r[0];
  }

  static std::string okAnswer(const std::string &body)
  {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

private:
  typedef asio::ssl::stream<asio::ip::tcp::socket> t_Stream;

  void accept()
  {
    auto stream = std::make_shared<t_Stream>(m_Io, m_Ssl);
    m_Acceptor.async_accept(stream->lowest_layer(), [this, stream](const asio::error_code &e) {
      if (e) {
        return;
      }
      accept();
      stream->async_handshake(asio::ssl::stream_base::server, [this, stream](const asio::error_code &h) {
        if (h) {
          return;
        }
        auto buf = std::make_shared<asio::streambuf>();
        asio::async_read_until(
            *stream, *buf, "\r\n\r\n", [this, stream, buf](const asio::error_code &r, size_t) {
              if (r) {
                return;
              }
              std::string head(asio::buffers_begin(buf->data()), asio::buffers_end(buf->data()));
              {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Requests.push_back(head);
              }
              t_Answer answer = m_Handler(head);
              if (answer.silent) {
                m_Open.push_back(stream); // kept open, saying nothing
                return;
              }
              auto text = std::make_shared<std::string>(answer.text);
              asio::async_write(*stream, asio::buffer(*text),
                                [stream, text](const asio::error_code &, size_t) {
                                  // The close notification goes out at once; the connection closes
                                  // when the client has closed its side (or cannot answer).
                                  stream->async_shutdown([stream](const asio::error_code &) {
                                    asio::error_code ignored;
                                    stream->lowest_layer().close(ignored);
                                  });
                                });
            });
      });
    });
  }

  asio::io_context m_Io;
  asio::ssl::context m_Ssl;
  asio::ip::tcp::acceptor m_Acceptor;
  t_Handler m_Handler;
  mutable std::mutex m_Mutex;
  std::vector<std::string> m_Requests;
  std::vector<std::shared_ptr<t_Stream>> m_Open;
  std::thread m_Thread;
};

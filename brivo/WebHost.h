#pragma once
// The project's web host as the update check and the remote service
// descriptions reach it: its address (a deployment setting, the per-user key
// "web_host", with no default), the TLS set-up every request shares, and the
// reading of an HTTP/1.1 answer.

#include <string>

namespace asio {
namespace ssl {
class context;
} // namespace ssl
} // namespace asio

namespace WebHost {

struct t_Host
{
  std::string name; // host name or address, as the certificate names it
  std::string port = "443";
  std::string caFile;    // extra trusted certificates (PEM); empty: the system's only
  int timeoutMs = 10000; // limit of every network step of the update check
};

// "host" or "host:port".
t_Host fromSetting(const std::string &setting);

// A TLS client context for `host`: any protocol version, no compression, the
// system's trust locations plus host.caFile.  Raises the library's error
// when the trust locations cannot be loaded.
void configureClient(asio::ssl::context &context, const t_Host &host);

// True when the status line of an answer says 200 (HTTP/1.0 or 1.1).
bool isOk(const std::string &response);

// The body of a complete 200 answer: the Content-Length bytes after the
// header block (the header name compared without regard to case).  False,
// with `body` empty, for another status, a missing or malformed length, or
// fewer bytes than it announces.
bool body(const std::string &response, std::string &body);

// Answers longer than this are cut off and read as failed.
const size_t c_MaxResponseBytes = size_t(16) << 20;

} // namespace WebHost

/*
 * Splits a host setting into name and port, prepares a TLS client context, and extracts the body
 * from an HTTP answer already held in memory. The body reader first checks the status line, then
 * walks the header lines for a length, and copies bytes only once that many are present. The
 * functions share no state.
 */
#include "brivo/WebHost.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <cctype>
#include <cstdint>

namespace WebHost {

// With "example:8443" the last colon splits off port 8443; with plain "example" the port keeps its
// default, 443.
t_Host fromSetting(const std::string &setting)
{
  t_Host host;
  size_t colon = setting.rfind(':');
  if (colon != std::string::npos && setting.find(']') == std::string::npos) {
    host.name = setting.substr(0, colon);
    host.port = setting.substr(colon + 1);
  } else {
    host.name = setting;
  }
  return host;
}

void configureClient(asio::ssl::context &context, const t_Host &host)
{
  context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_compression);
  context.set_default_verify_paths();
  if (!host.caFile.empty()) {
    context.load_verify_file(host.caFile);
  }
}

bool isOk(const std::string &response)
{
  // "HTTP/1.x 200 ..." on the first line.
  if (response.compare(0, 7, "HTTP/1.") != 0 || response.size() < 12) {
    return false;
  }
  // Offset 8 follows the one-digit minor version. The character after the code is checked too, so
  // "HTTP/1.1 2000" does not pass as 200.
  return response.compare(8, 4, " 200") == 0 &&
         (response.size() == 12 || response[12] == ' ' || response[12] == '\r');
}

namespace {

bool equalNoCase(const std::string &a, const std::string &b)
{
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The decimal value of a Content-Length field, trimmed; false when it is not
// a plain number or beyond the answer size limit.
bool lengthValue(const std::string &text, uint64_t &value)
{
  size_t a = text.find_first_not_of(" \t");
  size_t b = text.find_last_not_of(" \t");
  if (a == std::string::npos) {
    return false;
  }
  value = 0;
  for (size_t i = a; i <= b; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      return false;
    }
    value = value * 10 + uint64_t(text[i] - '0');
    // Testing after each digit keeps value small enough that the next multiplication cannot
    // overflow, however many digits come.
    if (value > c_MaxResponseBytes) {
      return false;
    }
  }
  return true;
}

} // namespace

bool body(const std::string &response, std::string &out)
{
  out.clear();
  if (!isOk(response)) {
    return false;
  }
  const size_t headEnd = response.find("\r\n\r\n");
  if (headEnd == std::string::npos) {
    return false;
  }
  bool haveLength = false;
  uint64_t length = 0;
  // The header end was found, so a line break exists here.
  size_t line = response.find("\r\n") + 2;
  while (line < headEnd) {
    size_t end = response.find("\r\n", line);
    size_t colon = response.find(':', line);
    // A colon beyond end belongs to a later line.
    if (colon != std::string::npos && colon < end &&
        equalNoCase(response.substr(line, colon - line), "Content-Length")) {
      haveLength = lengthValue(response.substr(colon + 1, end - colon - 1), length);
      if (!haveLength) {
        return false;
      }
    }
    line = end + 2;
  }
  const size_t start = headEnd + 4;
  // headEnd + 4 never exceeds the size, so the subtraction cannot wrap. Bytes past the length are
  // ignored.
  if (!haveLength || response.size() - start < length) {
    return false;
  }
  out = response.substr(start, size_t(length));
  return true;
}

} // namespace WebHost

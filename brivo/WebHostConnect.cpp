#include "brivo/WebHostConnect.h"

#include <memory>
#include <sstream>

namespace WebHost {

namespace {

struct t_Attempt
{
  t_Attempt(asio::ip::tcp::socket &s, const t_Addresses &a, const t_Connected &d)
      : socket(s), addresses(a), done(d)
  {
  }
  asio::ip::tcp::socket &socket;
  t_Addresses addresses;
  size_t next = 0;
  std::string report;
  t_Connected done;
};

void noteFailure(t_Attempt &attempt, const asio::ip::tcp::endpoint &address, const asio::error_code &error)
{
  std::ostringstream line;
  line << (attempt.report.empty() ? "" : "; ") << address << " " << error.message();
  attempt.report += line.str();
}

void tryNext(const std::shared_ptr<t_Attempt> &attempt, asio::error_code last)
{
  // An address whose socket cannot even be opened (a family this machine
  // lacks) fails at once; the loop goes on to the next.
  while (attempt->next < attempt->addresses.size()) {
    const asio::ip::tcp::endpoint address = attempt->addresses[attempt->next++];
    asio::error_code ignored, error;
    attempt->socket.close(ignored);
    attempt->socket.open(address.protocol(), error);
    if (error) {
      noteFailure(*attempt, address, error);
      last = error;
      continue;
    }
    attempt->socket.async_connect(address, [attempt, address](const asio::error_code &e) {
      // A failed connect leaves the socket open: closed means the owner
      // gave up, and no further address may reopen it.
      if (!e || !attempt->socket.is_open()) {
        attempt->done(e ? asio::error_code(asio::error::operation_aborted) : e, attempt->report);
        return;
      }
      noteFailure(*attempt, address, e);
      tryNext(attempt, e);
    });
    return;
  }
  // Through the I/O context even when no address could be tried, so the
  // caller's handler never runs inside asyncConnect.
  const asio::error_code error = last ? last : asio::error_code(asio::error::host_not_found);
  asio::post(attempt->socket.get_executor(), [attempt, error]() { attempt->done(error, attempt->report); });
}

} // namespace

void asyncConnect(asio::ip::tcp::socket &socket, const t_Addresses &addresses, const t_Connected &done)
{
  tryNext(std::make_shared<t_Attempt>(socket, addresses, done), asio::error_code());
}

t_Addresses addresses(const asio::ip::tcp::resolver::results_type &results)
{
  t_Addresses list;
  for (const auto &entry : results) {
    list.push_back(entry.endpoint());
  }
  return list;
}

} // namespace WebHost

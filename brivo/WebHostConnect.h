#pragma once
// Reaching the web host: a name often resolves to several addresses (the
// IPv6 and IPv4 ones of a dual-stack server, "::1" before "127.0.0.1" for
// "localhost"), and the first is not always one this machine can reach, so
// each is tried in turn.

#include <asio.hpp>

#include <functional>
#include <string>
#include <vector>

namespace WebHost {

typedef std::vector<asio::ip::tcp::endpoint> t_Addresses;

// Called once when the attempt ends: no error with the socket connected;
// otherwise the error of the last address tried (host_not_found without
// any address, operation_aborted when the owner closed the socket), with
// `report` naming every address that failed and why, e.g.
// "[::1]:443 Connection refused; 127.0.0.1:443 Connection refused".
typedef std::function<void(const asio::error_code &error, const std::string &report)> t_Connected;

// Connects `socket` to the first of `addresses`, in their order, that
// accepts, opening the socket anew for each address's protocol.  Closing the
// socket ends the attempt.  The socket must outlive the attempt.
void asyncConnect(asio::ip::tcp::socket &socket, const t_Addresses &addresses, const t_Connected &done);

// The addresses of a resolver answer, in its order.
t_Addresses addresses(const asio::ip::tcp::resolver::results_type &results);

} // namespace WebHost

// The update check against a local TLS server on 127.0.0.1 with a test
// certificate: answers, refusals, silence, and the request it receives.

#include "brivo/Update.h"

#include "LibOrn/System/tests/TestSupport.h"

#include "TestTlsServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The server's certificate is given as the trusted one, and the numeric address matches a name it
// was issued to, so the TLS handshake can succeed.
Update::t_Host localHost(const TestTlsServer &server, int timeoutMs = 3000)
{
  Update::t_Host h;
  h.name = server.address();
  h.port = server.port();
  h.caFile = TestTlsServer::certificate();
  h.timeoutMs = timeoutMs;
  return h;
}

TEST(UpdateRequest, NewerRemoteBuildIsReported)
{
  // The year 2999 is later than the build time of any program under test.
  TestTlsServer server(TestTlsServer::okAnswer("Jan  1 2999 00:00:00"), false);
  LibOrnTest::CaptureStream err(std::cerr);
  EXPECT_TRUE(Update::checkForUpdate(localHost(server)));
  EXPECT_NE(err.text().find("[Updater] remote timestamp 2999-01-01 00:00:00"), std::string::npos);
  EXPECT_NE(err.text().find("<< New version available"), std::string::npos);
  const std::string req = server.request();
  // rfind from position 0 can only match at the start, so this checks a prefix; the part after r='
  // is left open.
  EXPECT_EQ(req.rfind("GET /assets/other/timestamp_linux.php?r='", 0), 0u) << req;
  EXPECT_NE(req.find("\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"), std::string::npos) << req;
}

TEST(UpdateRequest, SameOrOlderBuildIsNoUpdate)
{
  // An equal stamp must not count as newer, so the comparison has to be strict.
  TestTlsServer same(TestTlsServer::okAnswer(Update::timestamp()), false);
  EXPECT_FALSE(Update::checkForUpdate(localHost(same)));
  TestTlsServer older(TestTlsServer::okAnswer("Jan  1 2001 00:00:00"), false);
  EXPECT_FALSE(Update::checkForUpdate(localHost(older)));
}

TEST(UpdateRequest, RefusalsAndSilenceGiveNothing)
{
  LibOrnTest::CaptureStream err(std::cerr);
  // The body holds a newer stamp, so only the 404 status can explain the refusal.
  TestTlsServer missing("HTTP/1.1 404 Not Found\r\nContent-Length: 20\r\n\r\nJan  1 2999 00:00:00", false);
  EXPECT_FALSE(Update::checkForUpdate(localHost(missing)));
  EXPECT_NE(err.text().find("[Updater] cannot read remote timestamp"), std::string::npos);

  TestTlsServer silent("", true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Update::getRemoteTimestamp(localHost(silent, 300)), "");
  // Ten times the client's own 300 ms limit, which leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

  // A certificate the client does not trust: no answer is read.
  TestTlsServer untrusted(TestTlsServer::okAnswer("Jan  1 2999 00:00:00"), false);
  Update::t_Host h = localHost(untrusted);
  // The only difference from a host that works is the missing certificate file.
  h.caFile.clear();
  EXPECT_EQ(Update::getRemoteTimestamp(h), "");

  // Nobody listening (a port bound and never opened): the refusal of every
  // address is named.
  asio::io_context io;
  // Bound without listening, the socket keeps the port from being taken by others while
  // connections to it are refused. It must live until the check is done.
  asio::ip::tcp::socket closed(io, {asio::ip::make_address("127.0.0.1"), 0});
  h.port = std::to_string(closed.local_endpoint().port());
  EXPECT_EQ(Update::getRemoteTimestamp(h), "");
  EXPECT_NE(
      err.text().find("[Update] cannot connect to 127.0.0.1: 127.0.0.1:" + h.port + " Connection refused\n"),
      std::string::npos)
      << err.text();
}

TEST(UpdateRequest, NoHostNoRequest)
{
  // A t_Host with no field set gives the same empty string as the failures above.
  EXPECT_EQ(Update::getRemoteTimestamp(Update::t_Host()), "");
}

} // namespace

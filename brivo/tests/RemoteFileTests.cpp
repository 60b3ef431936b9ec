// Remote files (a local folder, a web host over HTTPS) and the service
// descriptions loaded through them.

#include "brivo/Application.h"
#include "brivo/RemoteFile.h"
#include "brivo/ServiceDescriptions.h"
#include "brivo/WebHostConnect.h"

#include "TestHome.h"
#include "TestTlsServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

namespace {

// True until `seconds` have passed since the first call of this deadline.
class Deadline
{
public:
  // The end is fixed at construction, on the steady clock, so a change of the system time neither
  // shortens nor stretches the wait.
  explicit Deadline(int seconds) : m_End(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {}
  bool open() const { return std::chrono::steady_clock::now() < m_End; }

private:
  std::chrono::steady_clock::time_point m_End;
};

// Drives a source through the protocol until every batch is done (at most
// 20 s: each process() call does one non-blocking step).
void fetchAll(RemoteFile &source)
{
  // One deadline covers the whole transfer. The inner loops test it as well, because a process()
  // that kept returning true would otherwise hold the test for ever.
  Deadline deadline(20);
  while (deadline.open()) {
    // A pass takes one batch through its phases in this order. Each call starts a phase, and
    // process() is repeated until it returns false before the next phase begins.
    source.preRequestFiles();
    while (source.process() && deadline.open()) {
    }
    source.requestFiles();
    while (source.process() && deadline.open()) {
    }
    source.preFetchFiles();
    while (source.process() && deadline.open()) {
    }
    source.fetchFiles();
    while (source.process() && deadline.open()) {
    }
    source.postBatchProcessing();
    // Checked only after the batch is closed. A queue longer than one batch goes round again: 51
    // files in batches of fifty need two passes.
    if (source.queueProcessed()) {
      return;
    }
  }
  // ADD_FAILURE does not stop the test, so the caller's own checks still run and show which
  // contents did arrive.
  ADD_FAILURE() << "the transfer did not end";
}

TEST(RemoteFileLocal, ReadsQueuedFilesUnderItsBase)
{
  TestHome home;
  // The bytes c3 a9 are one character in UTF-8. The 10 bytes of this file must come back as 9 wide
  // characters, which shows that the content is decoded and not widened byte by byte.
  home.write("root/tooltips/en/a.txt", "caf\xc3\xa9\nline");
  RemoteFileLocal local;
  // The base has no slash at its end; the queued names bring their own at the front.
  local.m_BasePath = home.path() + "root";
  local.queueLoadFile("/tooltips/en/a.txt");
  local.queueLoadFile("/tooltips/en/missing.txt");
  // Queuing reads nothing yet: until the protocol has run, the content is empty.
  EXPECT_EQ(local.getFileContent("/tooltips/en/a.txt"), L"");
  fetchAll(local);
  EXPECT_EQ(local.getFileContent("/tooltips/en/a.txt"), L"caf\u00e9\nline");
  // A missing file and a name that was never queued both give an empty text, so a caller cannot
  // tell them from an empty file by the content.
  EXPECT_EQ(local.getFileContent("/tooltips/en/missing.txt"), L"");
  EXPECT_EQ(local.getFileContent("/never/queued.txt"), L"");
}

TEST(RemoteFileAsio, FetchesFilesInBatchesOfFifty)
{
  // Fifty-one files: two batches; one is missing on the server, one comes
  // with a lower-case length header and Windows line ends.
  TestTlsServer server([](const std::string &head) {
    if (head.find("/assets/f7.txt ") != std::string::npos) {
      return TestTlsServer::t_Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"};
    }
    if (head.find("/assets/f3.txt ") != std::string::npos) {
      // The length counts the bytes as sent: "ab", CR LF and "c" make 5. The line end becomes a
      // single line feed afterwards, so the text expected below has only 4 characters.
      return TestTlsServer::t_Answer{"HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nab\r\nc"};
    }
    // Cuts the file name out of the request line. For "GET /assets/f12.txt HTTP/1.1", a is 4 + 8 =
    // 12 and b is 19, the next blank, which leaves "f12.txt". Each answer thus names its own file,
    // and contents swapped between requests would show.
    const size_t a = head.find("/assets/") + 8, b = head.find(' ', a);
    return TestTlsServer::t_Answer{TestTlsServer::okAnswer("text of " + head.substr(a, b - a))};
  });
  RemoteFileAsio remote(TestTlsServer::certificate());
  remote.connectHost(server.hostSetting());
  ASSERT_TRUE(remote.isConnected());
  remote.m_BasePath = "/assets";
  // The names run from f0 to f50, so f50 is the one file beyond the first fifty and its text
  // proves that a second batch was fetched.
  for (int i = 0; i < 51; ++i) {
    remote.queueLoadFile("/f" + std::to_string(i) + ".txt");
  }
  EXPECT_FALSE(remote.queueProcessed());
  fetchAll(remote);
  EXPECT_EQ(remote.getFileContent("/f0.txt"), L"text of f0.txt");
  EXPECT_EQ(remote.getFileContent("/f50.txt"), L"text of f50.txt");
  EXPECT_EQ(remote.getFileContent("/f3.txt"), L"ab\nc");
  EXPECT_EQ(remote.getFileContent("/f7.txt"), L"");
  const auto requests = server.requests();
  // The file answered with 404 counts too: it is asked for once and not tried again.
  EXPECT_EQ(requests.size(), 51u);
  // Every request asks the server to close the connection after its answer.
  EXPECT_TRUE(std::all_of(requests.begin(), requests.end(), [&](const std::string &r) {
    // rfind with position 0 can match only at the start, so this is a prefix test. The blank line
    // at the end of the second pattern makes Host and Connection the last headers of the request.
    return r.rfind("GET /assets/f", 0) == 0 &&
           r.find("\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n") != std::string::npos;
  }));
}

TEST(RemoteFileAsio, AHostThatDoesNotResolveGivesNothing)
{
  RemoteFileAsio remote;
  // The top-level domain "invalid" is reserved and never resolves, so the result does not depend
  // on the network of the machine.
  remote.connectHost("no-such-host.invalid");
  EXPECT_FALSE(remote.isConnected());
  remote.queueLoadFile("/x.txt");
  // With no connection, process() has no step to do and the queue counts as processed although a
  // file was queued. A loop like fetchAll therefore ends at once instead of running to its
  // deadline.
  EXPECT_FALSE(remote.process());
  EXPECT_TRUE(remote.queueProcessed());
  EXPECT_EQ(remote.getFileContent("/x.txt"), L"");
}

// A name may resolve to addresses this machine cannot reach before the one
// that answers ("::1" before "127.0.0.1" for "localhost" on a stock Debian):
// only the first one used to be tried.
TEST(WebHost, EveryAddressIsTriedInTurn)
{
  using asio::ip::tcp;
  asio::io_context io;
  // Port 0 lets the system pick a free port. This constructor also listens, so a client can
  // connect through the backlog without any accept call here.
  tcp::acceptor server(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  // Bound, never listening: a connection to it is refused.
  tcp::socket closedV4(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket closedV6(io);
  // Both calls below write this code. If the open fails, the bind on the closed socket fails as
  // well, so one look after the bind covers both.
  asio::error_code noV6;
  closedV6.open(tcp::v6(), noV6);
  closedV6.bind(tcp::endpoint(asio::ip::make_address("::1"), 0), noV6);
  // Without IPv6 the address fails all the same, before any connection.
  const tcp::endpoint v6 =
      noV6 ? tcp::endpoint(asio::ip::make_address("::1"), closedV4.local_endpoint().port())
           : closedV6.local_endpoint();
  const tcp::endpoint v4 = closedV4.local_endpoint(), open = server.local_endpoint();
  // An endpoint prints as address:port. The blank added after it keeps port 4000 from matching
  // inside 40001.
  auto named = [](const tcp::endpoint &e) {
    std::ostringstream s;
    s << e << " ";
    return s.str();
  };
  struct t_Case
  {
    const char *name;
    WebHost::t_Addresses addresses;
    bool reached;
    std::vector<std::string> failures; // in the report, in this order
  };
  const t_Case cases[] = {
      {"refused first", {v4, open}, true, {named(v4)}},
      {"other family first", {v6, open}, true, {named(v6)}},
      {"two before", {v6, v4, open}, true, {named(v6), named(v4)}},
      {"all refuse", {v6, v4}, false, {named(v6), named(v4)}},
      {"no address", {}, false, {}},
  };
  for (const t_Case &c : cases) {
    tcp::socket client(io);
    bool done = false;
    asio::error_code error;
    std::string report;
    // The handler writes to locals of this loop pass and runs inside run_one_for on this same
    // thread, so a plain bool is enough for done.
    WebHost::asyncConnect(client, c.addresses, [&](const asio::error_code &e, const std::string &r) {
      error = e;
      report = r;
      done = true;
    });
    // An io_context that ran out of work in the previous case stays stopped, and run_one_for would
    // return at once. The restart keeps the work already queued by asyncConnect.
    io.restart();
    for (Deadline deadline(10); !done && deadline.open();) {
      io.run_one_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(done) << c.name;
    EXPECT_EQ(!error, c.reached) << c.name << ": " << error.message();
    asio::error_code ignored;
    // On a socket that is not connected, this overload sets the error code and returns a default
    // endpoint, which is what the failing cases compare with.
    EXPECT_EQ(client.remote_endpoint(ignored), c.reached ? open : tcp::endpoint()) << c.name;
    // The search for a failure starts behind the one found before it, so both being present in the
    // wrong order fails.
    size_t at = 0;
    for (const std::string &failure : c.failures) {
      at = report.find(failure, at);
      ASSERT_NE(at, std::string::npos) << c.name << ": " << failure << " not in order in " << report;
      at += failure.size();
    }
    // Refusals are reported even when a later address answers: "refused first" connects and still
    // has a report. It is empty only where no failure is expected.
    EXPECT_EQ(report.empty(), c.failures.empty()) << c.name << ": " << report;
    if (c.addresses.empty()) {
      EXPECT_EQ(error, asio::error::host_not_found);
    }
  }

  // The owner closing the socket ends the attempt: no later address reopens it.
  tcp::socket client(io);
  bool done = false;
  asio::error_code error;
  // The second address would accept. If the attempt went on after the close, it would end without
  // an error and with an open socket, and the checks below would fail.
  WebHost::asyncConnect(client, {v4, open}, [&](const asio::error_code &e, const std::string &) {
    error = e;
    done = true;
  });
  // No handler has run since asyncConnect, so the close comes while the first connection is still
  // pending.
  client.close();
  io.restart();
  // poll() runs what is ready and does not block. The close has already made the handler ready, so
  // no deadline is needed.
  io.poll();
  EXPECT_TRUE(done);
  EXPECT_EQ(error, asio::error::operation_aborted);
  EXPECT_FALSE(client.is_open());
}

TEST(WebHost, AnswerBodies)
{
  struct t_Case
  {
    const char *name;
    std::string response;
    bool ok;
    std::string body;
  };
  // Each refused answer has one defect. The 500 answer carries a body of exactly 15 bytes, as its
  // length says, so only the status line can refuse it. "3x" must not be read as 3, and the length
  // of twenty nines is beyond 64 bits. In "header case" the blanks round the 2 are dropped and the
  // body is cut to "ab".
  const t_Case cases[] = {
      {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", true, "abc"},
      {"header case", "HTTP/1.1 200 OK\r\nCONTENT-LENGTH:  2 \r\n\r\nabc", true, "ab"},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nz", true, "z"},
      {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc", false, ""},
      {"200 in the body only", "HTTP/1.1 500 Error\r\nContent-Length: 15\r\n\r\nHTTP/1.1 200 OK", false, ""},
      {"no length", "HTTP/1.1 200 OK\r\n\r\nabc", false, ""},
      {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", false, ""},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabc", false, ""},
      {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nabc", false, ""},
      {"no header end", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nabc", false, ""},
  };
  for (const t_Case &c : cases) {
    // Fresh for each case, so the second check also shows that a refused answer hands out nothing,
    // not even the "abc" of the short body.
    std::string body;
    EXPECT_EQ(WebHost::body(c.response, body), c.ok) << c.name;
    EXPECT_EQ(body, c.body) << c.name;
  }
}

// An application without a window, only for loading descriptions.
class DescriptionsApp : public Application
{
public:
  AutoPtr<View> createView() override { return AutoPtr<View>(); }
  void createServices() override {}
};

// A service with the kinds of setting the loader tells apart: three numbered ones that share a
// description file, a plain one, and a hidden one.
class Described : public ApplicationService
{
public:
  explicit Described(Application *app) : ApplicationService(app)
  {
    m_ServiceName = "Described";
    for (int b = 0; b < 3; ++b) {
      // The index is in both the key and the group: infill_type_2 belongs to extruder_2. One
      // infill_type.txt and one "extruder" title therefore serve all three.
      addSetting<int>(&m_Infill[b], "infill_type_" + std::to_string(b), "infill",
                      "extruder_" + std::to_string(b), "old tip", 0, nullptr, e_NoUnit, e_Flags(0));
    }
    addSetting<float>(&m_Height, "layer_height_mm", "height", "quality", "old tip", 0, nullptr, e_Millimeters,
                      e_Flags(0));
    addSetting<float>(&m_Hidden, "hidden_mm", "hidden", "quality", "", 0, nullptr, e_Millimeters, e_Hidden);
  }
  void saveApplicationSettings() override {}
  // The settings are given the addresses of these members, so the values live in the service
  // itself.
  int m_Infill[3] = {0, 0, 0};
  float m_Height = 0.2f, m_Hidden = 0.0f;
};

TEST(ServiceDescriptions, KeysAndGroupFiles)
{
  struct t_Case
  {
    const char *name;
    const char *base;
    const char *index;
  };
  // A key splits at its last underscore when digits follow: "infill_type_12" gives "infill_type"
  // and "12". The others stay whole with an empty index: no digits at the end, nothing before the
  // underscore, or a digit in the base as in "a2_3".
  const t_Case cases[] = {{"infill_type_12", "infill_type", "12"},
                          {"extruder_2", "extruder", "2"},
                          {"quality", "quality", ""},
                          {"layer_height_mm", "layer_height_mm", ""},
                          {"a2_3", "a2_3", ""},
                          {"_3", "_3", ""},
                          {"x_", "x_", ""}};
  for (const t_Case &c : cases) {
    std::string base, index;
    ServiceDescriptions::splitKey(c.name, base, index);
    EXPECT_EQ(base, c.base) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
  // The lines are read in pairs, a key and then its title. The second pair for "a" replaces the
  // first, and a key on the last line without a title gets an empty one.
  const auto groups = ServiceDescriptions::parseGroups("a\nA\nb\nB\na\nA2\nlast");
  EXPECT_EQ(groups.at("a"), "A2");
  EXPECT_EQ(groups.at("b"), "B");
  EXPECT_EQ(groups.at("last"), "");
}

TEST(ServiceDescriptions, LocalDescriptionsAreAppliedInTwelvePolls)
{
  TestHome home;
  home.write("root/tooltips/en/Described/Described.txt", "Short\nline one\nline two");
  home.write("root/tooltips/en/Described/groups.txt", "extruder\nNozzle\n");
  home.write("root/tooltips/en/Described/infill_type.txt", "Infill pattern\nHow the inside is filled");
  home.write("root/tooltips/en/Described/layer_height_mm.txt", "Layer height");
  home.write("root/tooltips/en/Described/hidden_mm.txt", "Should not be read");
  LibOrnTest::CaptureStream err(std::cerr);
  DescriptionsApp app;
  app.addServiceByName("Described", Application::AutoPtr<ApplicationService>(new Described(&app)));
  app.m_DescriptionsRoot = home.path() + "root";
  EXPECT_TRUE(app.loadServiceDescriptions()); // nothing requested: complete
  app.requestServiceDescriptions(true);
  // Starts at 1 because the call that returns true ends the loop without being counted: eleven
  // unfinished polls and the last one make 12.
  int polls = 1;
  while (!app.loadServiceDescriptions()) {
    ++polls;
  }
  EXPECT_EQ(polls, 12);
  auto &s = dynamic_cast<Described &>(*app.getServiceByName("Described"));
  EXPECT_EQ(s.getShortName(), "Short");
  EXPECT_EQ(s.getDescription(), "line one\nline two");
  for (int b = 0; b < 3; ++b) {
    auto setting = s.getSetting("infill_type_" + std::to_string(b));
    EXPECT_EQ(setting->label, "Infill pattern");
    EXPECT_EQ(setting->tooltip, "How the inside is filled");
  }
  EXPECT_EQ(s.getSetting("layer_height_mm")->label, "Layer height");
  EXPECT_EQ(s.getSetting("layer_height_mm")->tooltip, "old tip"); // no line feed: the label only
  EXPECT_EQ(s.getSetting("hidden_mm")->label, "hidden");
  EXPECT_EQ(s.groupTitles().at("extruder_2"), "Nozzle 2");
  // A title is the group's name, a blank and the index. "quality" has no index, so the blank stays
  // at its end, while "extruder_2" gives "Nozzle 2".
  EXPECT_EQ(s.groupTitles().at("quality"), "quality ");
  EXPECT_TRUE(contains(err.text(), "[Application] (en) descriptions loaded successfully"));
}

// English ships no description of the settings: after French, a switch to
// English must bring the texts of the code back, not keep the French ones.
TEST(ServiceDescriptions, ALanguageWithoutDescriptionsShowsTheBuiltInTextsAgain)
{
  TestHome home;
  home.write("root/tooltips/fr/Described/Described.txt", "Court\nune ligne");
  home.write("root/tooltips/fr/Described/groups.txt", "extruder\nBuse\nquality\nQualité\n");
  home.write("root/tooltips/fr/Described/infill_type.txt", "Remplissage\nComment remplir");
  home.write("root/tooltips/fr/Described/layer_height_mm.txt", "Hauteur de couche");
  home.write("root/tooltips/es/Described/layer_height_mm.txt", "Altura de capa\nAltura de cada capa");
  LibOrnTest::CaptureStream err(std::cerr);
  DescriptionsApp app;
  app.addServiceByName("Described", Application::AutoPtr<ApplicationService>(new Described(&app)));
  app.m_DescriptionsRoot = home.path() + "root";
  auto &s = dynamic_cast<Described &>(*app.getServiceByName("Described"));
  // Taken before the first load, since loading replaces these texts in the service.
  const std::string builtInTitle = s.getShortName(), builtInQuality = s.groupTitles().at("quality");
  auto load = [&app](const std::string &language) {
    app.m_Localization.setLanguage(language);
    app.requestServiceDescriptions(true);
    while (!app.loadServiceDescriptions()) {
    }
  };
  // The order of the loads matters, as each starts from the texts the one before left. Spanish
  // directly after French shows that French labels do not remain where Spanish has none.
  load("fr");
  EXPECT_EQ(s.getShortName(), "Court");
  EXPECT_EQ(s.getSetting("infill_type_1")->label, "Remplissage");
  EXPECT_EQ(s.groupTitles().at("extruder_1"), "Buse 1");
  // Spanish describes one setting: the others show the code's texts.
  load("es");
  EXPECT_EQ(s.getSetting("layer_height_mm")->label, "Altura de capa");
  EXPECT_EQ(s.getSetting("layer_height_mm")->tooltip, "Altura de cada capa");
  EXPECT_EQ(s.getSetting("infill_type_1")->label, "infill");
  EXPECT_EQ(s.getSetting("infill_type_1")->tooltip, "old tip");
  // No folder for "en" was written, so the load finds no file at all and must still complete.
  load("en");
  EXPECT_EQ(s.getShortName(), builtInTitle);
  for (const char *key : {"infill_type_0", "infill_type_2", "layer_height_mm"}) {
    EXPECT_EQ(s.getSetting(key)->tooltip, "old tip") << key;
  }
  EXPECT_EQ(s.getSetting("layer_height_mm")->label, "height");
  EXPECT_EQ(s.groupTitles().at("extruder_1"), "extruder 1");
  EXPECT_EQ(s.groupTitles().at("quality"), builtInQuality);
}

TEST(ServiceDescriptions, RemoteDescriptionsReplaceTheLocalOnes)
{
  TestTlsServer server([](const std::string &head) {
    // Only the service's own file exists on this server. The 404 for the others must leave the
    // texts of the code, which the check of "height" below relies on.
    if (head.find("GET /assets/tooltips/en/Described/Described.txt ") == 0) {
      return TestTlsServer::t_Answer{TestTlsServer::okAnswer("Remote\nfrom the web host")};
    }
    return TestTlsServer::t_Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
  });
  LibOrnTest::CaptureStream err(std::cerr);
  TestHome home;
  DescriptionsApp app;
  app.addServiceByName("Described", Application::AutoPtr<ApplicationService>(new Described(&app)));
  app.m_WebHost = server.hostSetting();
  app.m_WebHostTrustFile = TestTlsServer::certificate();
  app.requestServiceDescriptions(false);
  EXPECT_TRUE(contains(err.text(), "[Application] loading remote (en) descriptions"));
  // The answers come over a connection, so the polls are bounded by time and not counted. If the
  // deadline passes first, the check of the short name fails.
  for (Deadline deadline(20); deadline.open() && !app.loadServiceDescriptions();) {
  }
  EXPECT_EQ(app.getServiceByName("Described")->getShortName(), "Remote");
  EXPECT_EQ(app.getServiceByName("Described")->getSetting("layer_height_mm")->label, "height");

  // Without a reachable host: one message, and polling reports completion.
  app.m_WebHost = "no-such-host.invalid";
  app.requestServiceDescriptions(false);
  // The capture still holds the output of the first request, but "cannot load remote" does not
  // occur in the message checked there, so this text can come only from the failure.
  EXPECT_TRUE(contains(err.text(), "[Application] cannot load remote (en) descriptions"));
  EXPECT_TRUE(app.loadServiceDescriptions());
}

} // namespace

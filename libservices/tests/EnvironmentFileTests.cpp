// The per-user settings file under a full disk, under runs that end at the
// same moment, and when it is damaged.

#include "libservices/Environment.h"

#include "brivo/tests/TestHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// Runs `body` in a child process and returns its exit status (-1 when it
// did not exit normally).  The child never returns into the test runner.
pid_t startChild(const std::function<int()> &body)
{
  const pid_t pid = fork();
  if (pid == 0) {
    int status = 3;
    try {
      status = body();
    } catch (...) {
    }
    _exit(status);
  }
  return pid;
}

int exitStatus(pid_t pid)
{
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::set<std::string> entriesOf(const std::string &folder)
{
  std::set<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// The file of 55 bytes that a full disk once emptied.
const char *const c_StoredFile = "selected_language en\nuse_plugins 1\nmax_number_layers 7\n";

// A disk that takes only 8 more bytes of this process: the shutdown rewrite
// fails part-way, the stored file stays as it was and the failure is
// reported with the file's name and the cause.
TEST(EnvironmentFile, FailedWriteKeepsThePreviousFile)
{
  TestHome home;
  const std::string file = home.write(".brivo/brivo_settings.txt", c_StoredFile);
  ASSERT_EQ(std::string(c_StoredFile).size(), 55u);
  int errors[2]; // the limit holds for every file of the child: its report goes through a pipe
  ASSERT_EQ(pipe(errors), 0);
  const pid_t child = startChild([&]() {
    if (dup2(errors[1], STDERR_FILENO) < 0) {
      return 4;
    }
    signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
    const rlimit limit = {8, 8};
    setrlimit(RLIMIT_FSIZE, &limit);
    Environment env(nullptr, false);
    env.getSettingValue("selected_language");
    env.deleteSettingsFile();
    env.saveSettingValue("selected_language", "de");
    env.saveSettingValue("use_plugins", "0");
    env.saveSettingValue("sync_tooltips", "1");
    env.commitSettingsFile();
    return 0;
  });
  close(errors[1]);
  ASSERT_EQ(exitStatus(child), 0);
  EXPECT_EQ(TestHome::read(file), c_StoredFile);
  EXPECT_EQ(entriesOf(home.brivoFolder()),
            (std::set<std::string>{"brivo_settings.txt", "brivo_settings.txt.lock"}));
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = read(errors[0], buffer, sizeof(buffer))) > 0;) {
    report.append(buffer, size_t(n));
  }
  close(errors[0]);
  EXPECT_TRUE(contains(report, "'" + file + "' not saved: File too large; the previous file is kept"))
      << report;
}

// Sixteen runs share one home folder and end at once, each having set a key
// of its own and written back the shared key it read: every key survives,
// once.
TEST(EnvironmentFile, SixteenRunsEndingTogetherKeepAllTheirKeys)
{
  TestHome home;
  const std::string file = home.write(".brivo/brivo_settings.txt", "shared base\n");
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 16; ++i) {
    children.push_back(startChild([&, i]() {
      close(gate[1]);
      Environment env(nullptr, false);
      const std::string shared = env.getSettingValue("shared");
      char c;
      if (read(gate[0], &c, 1) != 0) { // returns when the parent opens the gate
        return 4;
      }
      env.deleteSettingsFile();
      env.saveSettingValue("shared", shared);
      env.saveSettingValue("run_" + std::to_string(i), std::to_string(i));
      env.commitSettingsFile();
      return 0;
    }));
  }
  close(gate[0]);
  close(gate[1]); // all children start their rewrite now
  for (pid_t child : children) {
    EXPECT_EQ(exitStatus(child), 0);
  }
  const std::string text = TestHome::read(file);
  EXPECT_EQ(text.find("shared base\n"), 0u) << text;
  for (int i = 0; i < 16; ++i) {
    const std::string line = "run_" + std::to_string(i) + " " + std::to_string(i) + "\n";
    const size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << line << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << line << text;
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17) << text;
}

// ---- Damaged files --------------------------------------------------------------------

enum e_Damage
{
  e_Bytes,  // the file holds `bytes`
  e_Folder, // a folder stands in the file's place
  e_Pipe    // a named pipe stands there, with no writer
};

struct t_DamagedCase
{
  const char *name;
  e_Damage kind;
  std::string bytes;
  const char *fault; // as reported after the file name
};

class DamagedFile : public ::testing::TestWithParam<t_DamagedCase>
{
};

void PrintTo(const t_DamagedCase &c, std::ostream *os)
{
  *os << c.name;
}

std::string caseName(const ::testing::TestParamInfo<t_DamagedCase> &info)
{
  return info.param.name;
}

// Every damage is reported with the file's name and what is wrong, the file
// is kept beside as "<file>.damaged", the run goes on with the defaults and
// its saves make a sound file again.
TEST_P(DamagedFile, IsReportedSetAsideAndReplacedByTheDefaults)
{
  const t_DamagedCase &c = GetParam();
  TestHome home;
  const std::string file = home.brivoFolder() + "brivo_settings.txt";
  home.write(".brivo/other.txt", "");
  if (c.kind == e_Bytes) {
    home.write(".brivo/brivo_settings.txt", c.bytes);
  } else if (c.kind == e_Folder) {
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
    home.write(".brivo/brivo_settings.txt/inside.txt", "x");
  } else {
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  }
  LibOrnTest::BasicCaptureStream<char> err(std::cerr);
  {
    Environment env(nullptr, false);
    EXPECT_EQ(env.getSettingValue("selected_language"), "");
    EXPECT_EQ(env.getSettingValue("selected_theme"), "");
    env.deleteSettingsFile();
    env.saveSettingValue("selected_language", "de");
  }
  const std::string copy = file + ".damaged";
  EXPECT_TRUE(contains(err.text(), "[settings] '" + file + "' is damaged: " + c.fault +
                                       "; the defaults are used and the damaged file is kept as '" + copy +
                                       "'"))
      << err.text();
  EXPECT_EQ(TestHome::read(file), "selected_language de\n");
  struct stat st;
  ASSERT_EQ(lstat(copy.c_str(), &st), 0);
  if (c.kind == e_Bytes) {
    EXPECT_EQ(TestHome::read(copy), c.bytes);
  } else if (c.kind == e_Folder) {
    EXPECT_EQ(TestHome::read(copy + "/inside.txt"), "x");
  } else {
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFile,
    ::testing::Values(t_DamagedCase{"NulAfterAKey", e_Bytes, "selected_language en\nselected_theme \0\n"s,
                                    "line 2 holds a NUL byte"},
                      t_DamagedCase{"NulBytesOnly", e_Bytes, std::string(16, '\0'),
                                    "line 1 holds a NUL byte"},
                      t_DamagedCase{"LastLineCutShort", e_Bytes, "selected_language en\nshow_serv",
                                    "line 2 is cut short (a key without a value)"},
                      t_DamagedCase{"BinaryGarbage", e_Bytes, "\x89PNG\r\n\x1a\n\x7f\xff\xfe",
                                    "line 2 holds the control byte 0x1a"},
                      t_DamagedCase{"LineWithoutAValue", e_Bytes, "selected_language en\n 1\n",
                                    "line 2 is cut short (a key without a value)"},
                      t_DamagedCase{"UTF16Text", e_Bytes,
                                    "\xff\xfe"
                                    "a\0 \0\x31\0\n\0"s,
                                    "is UTF-16 text, not UTF-8"},
                      // A lone carriage return ends a line; a form feed does not.
                      t_DamagedCase{"FormFeedInsideALine", e_Bytes, "selected_language en\fx 3\r\n",
                                    "line 1 holds the control byte 0x0c"},
                      t_DamagedCase{"TooLarge", e_Bytes, std::string((1 << 20) + 4, 'a').replace(1, 1, " "),
                                    "is larger than 1 MiB"},
                      t_DamagedCase{"FolderInItsPlace", e_Folder, "", "is a folder, not a file"},
                      t_DamagedCase{"PipeInItsPlace", e_Pipe, "", "is not a regular file"}),
    caseName);

// A damaged file goes to the first free name of ".damaged", ".damaged-2",
// ...; whatever already bears one of those names stays as it was, whatever
// it is.  An earlier copy was once written over (its data lost), and a
// folder of that name removed with everything in it.
enum e_Entry
{
  e_FileEntry,
  e_FolderEntry,
  e_LinkEntry,        // to a file outside the per-user folder
  e_DanglingLinkEntry // to nothing
};

struct t_SetAsideCase
{
  const char *name;
  std::vector<std::pair<const char *, e_Entry>> there; // suffixes after "brivo_settings.txt"
  const char *copy;                                    // where the damaged file goes
};

void PrintTo(const t_SetAsideCase &c, std::ostream *os)
{
  *os << c.name;
}

class SetAside : public ::testing::TestWithParam<t_SetAsideCase>
{
};

TEST_P(SetAside, TakesTheFirstFreeNameAndLeavesEverythingThere)
{
  const t_SetAsideCase &c = GetParam();
  TestHome home;
  const std::string file = home.brivoFolder() + "brivo_settings.txt";
  const std::string outside = home.write("outside.txt", "the user's");
  home.write(".brivo/brivo_settings.txt", "a\0b\n"s);
  for (const auto &entry : c.there) {
    const std::string path = file + entry.first;
    if (entry.second == e_FileEntry) {
      home.write(".brivo/brivo_settings.txt"s + entry.first, "earlier "s + entry.first);
    } else if (entry.second == e_FolderEntry) {
      home.write(".brivo/brivo_settings.txt"s + entry.first + "/inside.txt", "kept");
    } else if (entry.second == e_LinkEntry) {
      ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
    } else if (entry.second == e_DanglingLinkEntry) {
      ASSERT_EQ(symlink((home.path() + "nothing").c_str(), path.c_str()), 0);
    }
  }
  LibOrnTest::BasicCaptureStream<char> err(std::cerr);
  {
    Environment env(nullptr, false);
    EXPECT_EQ(env.getSettingValue("a"), "");
    env.saveSettingValue("selected_language", "de");
  }
  EXPECT_TRUE(contains(err.text(), "the damaged file is kept as '" + file + c.copy + "'")) << err.text();
  EXPECT_EQ(TestHome::read(file + c.copy), "a\0b\n"s);
  EXPECT_EQ(TestHome::read(file), "selected_language de\n");
  for (const auto &entry : c.there) {
    const std::string path = file + entry.first;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    if (entry.second == e_FileEntry) {
      EXPECT_EQ(TestHome::read(path), "earlier "s + entry.first);
    } else if (entry.second == e_FolderEntry) {
      EXPECT_EQ(TestHome::read(path + "/inside.txt"), "kept");
    } else {
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << path;
    }
  }
  EXPECT_EQ(TestHome::read(outside), "the user's");
}

INSTANTIATE_TEST_SUITE_P(
    Names, SetAside,
    ::testing::Values(t_SetAsideCase{"NothingThere", {}, ".damaged"},
                      t_SetAsideCase{"AnEarlierCopy", {{".damaged", e_FileEntry}}, ".damaged-2"},
                      t_SetAsideCase{"AFolder", {{".damaged", e_FolderEntry}}, ".damaged-2"},
                      t_SetAsideCase{"ALink", {{".damaged", e_LinkEntry}}, ".damaged-2"},
                      t_SetAsideCase{"ADanglingLink", {{".damaged", e_DanglingLinkEntry}}, ".damaged-2"},
                      t_SetAsideCase{"TwoEarlierCopies",
                                     {{".damaged", e_FileEntry}, {".damaged-2", e_FolderEntry}},
                                     ".damaged-3"},
                      t_SetAsideCase{"AGapInTheNumbers", {{".damaged-2", e_FileEntry}}, ".damaged"}),
    [](const ::testing::TestParamInfo<t_SetAsideCase> &i) { return std::string(i.param.name); });

// With every name taken the damaged file stays where it is, and the run's
// save, which would write over it, is not made.
TEST(EnvironmentFile, ADamagedFileWithNoFreeNameIsNotWrittenOver)
{
  TestHome home;
  const std::string file = home.brivoFolder() + "brivo_settings.txt";
  home.write(".brivo/brivo_settings.txt.damaged", "earlier");
  for (int n = 2; n <= 1000; ++n) {
    home.write(".brivo/brivo_settings.txt.damaged-" + std::to_string(n), "earlier");
  }
  home.write(".brivo/brivo_settings.txt", "a\0b\n"s);
  LibOrnTest::BasicCaptureStream<char> err(std::cerr);
  {
    Environment env(nullptr, false);
    EXPECT_EQ(env.getSettingValue("a"), "");
    env.saveSettingValue("selected_language", "de");
  }
  EXPECT_TRUE(contains(err.text(), "(it cannot be set aside: every name from '" + file + ".damaged' to '" +
                                       file + ".damaged-1000' is taken)"))
      << err.text();
  EXPECT_TRUE(contains(err.text(), "'" + file + "' not saved: the damaged file stays in its place"))
      << err.text();
  EXPECT_EQ(TestHome::read(file), "a\0b\n"s);
  EXPECT_EQ(TestHome::read(file + ".damaged-1000"), "earlier");
}

// ---- The keys a damaged file cannot drop ----------------------------------------------

enum e_KeptForm
{
  e_KeptBytes,   // the file holds `bytes`
  e_KeptLinkLoop // a link to itself, which no one can open
};

struct t_KeptKeyCase
{
  const char *name;
  std::string bytes;
  const char *value;      // what limit_a reads in service mode
  bool has;               // whether limit_a is there
  const char *unreadable; // why its line cannot be read ("": it can)
  const char *report;     // after "the defaults are used" in the report; null: a sound file
  const char *notWhole;   // why the file was not read whole ("": it was)
  std::string windowFile; // what the window leaves: the new file, or `bytes` left in place
  bool setAside;          // the window set the file aside
  e_KeptForm form = e_KeptBytes;
};

void PrintTo(const t_KeptKeyCase &c, std::ostream *os)
{
  *os << c.name;
}

class KeptKeys : public ::testing::TestWithParam<t_KeptKeyCase>
{
protected:
  static std::string settingsFile(const TestHome &home, const t_KeptKeyCase &c)
  {
    const std::string file = home.brivoFolder() + "brivo_settings.txt";
    if (c.form == e_KeptLinkLoop) {
      home.write(".brivo/other.txt", "");
      EXPECT_EQ(symlink(file.c_str(), file.c_str()), 0);
    } else {
      home.write(".brivo/brivo_settings.txt", c.bytes);
    }
    return file;
  }
};

// A run that leaves a damaged file in place (service mode) read every key
// as empty: a bound the user wrote was gone with one broken line elsewhere.
// The keys it must not lose are read from their own lines, or named as
// unreadable, or the file as not read whole; everything else keeps the
// defaults, and the file stays as it is.
TEST_P(KeptKeys, AreReadFromTheirLinesOfAFileLeftInPlace)
{
  const t_KeptKeyCase &c = GetParam();
  TestHome home;
  const std::string file = settingsFile(home, c);
  const std::set<std::string> entries = entriesOf(home.brivoFolder());
  LibOrnTest::BasicCaptureStream<char> err(std::cerr);
  {
    Environment env(nullptr, false);
    env.keepFileUnchanged(true);
    env.readWhenDamaged({"limit_b", "limit_a"});
    EXPECT_EQ(env.getSettingValue("limit_a"), c.value);
    EXPECT_EQ(env.hasSettingValue("limit_a"), c.has);
    EXPECT_EQ(env.unreadableSetting("limit_a").text(), c.unreadable);
    EXPECT_EQ(env.settingsFileNotReadWhole().text(), c.notWhole);
    EXPECT_EQ(env.getSettingValue("selected_language"), c.report == nullptr ? "en" : "");
    env.deleteSettingsFile();
    env.saveSettingValue("selected_language", "de");
  }
  if (c.report == nullptr) {
    EXPECT_FALSE(contains(err.text(), "is damaged")) << err.text();
  } else {
    EXPECT_TRUE(contains(err.text(), "[settings] '" + file + "' is damaged: "));
    EXPECT_TRUE(contains(err.text(), std::string("; the defaults are used") + c.report +
                                         " and the file is left as it is"))
        << err.text();
  }
  EXPECT_EQ(TestHome::read(file), c.bytes);
  EXPECT_EQ(entriesOf(home.brivoFolder()), entries);
}

// The window set a damaged file aside and started from the defaults, the
// limits with the rest: the next service-mode run had no bound.  The new
// file holds the first line of each kept key (one it cannot read whole, as
// the key's value, where no reader takes it for a number); a file that may
// hide them unread stays as it is, and the window writes nothing into it.
TEST_P(KeptKeys, AreKeptInTheFileTheWindowLeaves)
{
  const t_KeptKeyCase &c = GetParam();
  TestHome home;
  const std::string file = settingsFile(home, c);
  LibOrnTest::BasicCaptureStream<char> err(std::cerr);
  {
    Environment env(nullptr, false);
    env.readWhenDamaged({"limit_b", "limit_a"});
    env.getSettingValue("limit_a");
    EXPECT_EQ(env.settingsFileDamage().outcome, c.report == nullptr ? UserSettingsFile::e_Sound
                                                : c.setAside        ? UserSettingsFile::e_SetAside
                                                                    : UserSettingsFile::e_LeftInPlace);
    env.deleteSettingsFile();
    env.saveSettingValue("selected_language", "de");
  }
  EXPECT_EQ(TestHome::read(file), c.windowFile) << err.text();
  EXPECT_EQ(std::filesystem::exists(file + ".damaged"), c.setAside);
  if (c.setAside) {
    EXPECT_EQ(TestHome::read(file + ".damaged"), c.bytes);
  }
}

const std::string c_LargeFile = "limit_a 2\n" + std::string(1 << 20, 'a');

INSTANTIATE_TEST_SUITE_P(
    Files, KeptKeys,
    ::testing::Values(
        t_KeptKeyCase{"ABrokenLineAfterIt", "limit_a 2\nselected_language de\nbroken_line\n", "2", true, "",
                      " but for limit_a (line 1),", "", "limit_a 2\nselected_language de\n", true},
        t_KeptKeyCase{"AControlByteElsewhere", "selected_language d\x01\nlimit_a 2\n", "2", true, "",
                      " but for limit_a (line 2),", "", "limit_a 2\nselected_language de\n", true},
        t_KeptKeyCase{"ATabAfterTheKey", "limit_a\t2\nbroken_line\n", "2", true, "",
                      " but for limit_a (line 1),", "", "limit_a 2\nselected_language de\n", true},
        t_KeptKeyCase{"CRLFLineEnds", "limit_a 2\r\nbroken_line\r\n", "2", true, "",
                      " but for limit_a (line 1),", "", "limit_a 2\nselected_language de\n", true},
        t_KeptKeyCase{"BothKeys", "limit_a 2\nlimit_b 3\nbroken_line\n", "2", true, "",
                      " but for limit_b (line 2), limit_a (line 1),", "",
                      "limit_b 3\nlimit_a 2\nselected_language de\n", true},
        // Written without a value, it is there and empty: the caller
        // refuses that as it refuses an empty value.
        t_KeptKeyCase{"WithoutItsValue", "limit_a\n", "", true, "", " but for limit_a (line 1),", "",
                      "limit_a \nselected_language de\n", true},
        t_KeptKeyCase{"AControlByteInItsLine", "broken_line\nlimit_a 2\x1b[2K\n", "", false,
                      "line 2 holds the control byte 0x1b ('limit_a 2\\x1b[2K')",
                      " but for limit_a (line 2),", "", "limit_a limit_a 2\\x1b[2K\nselected_language de\n",
                      true},
        t_KeptKeyCase{"AControlByteAfterTheKey",
                      "limit_a\x01"
                      "2\n",
                      "", false, "line 1 holds the control byte 0x01 ('limit_a\\x012')",
                      " but for limit_a (line 1),", "", "limit_a limit_a\\x012\nselected_language de\n",
                      true},
        // A lone carriage return ends its line (the 0 after it is a line
        // cut short).
        t_KeptKeyCase{"ALoneCarriageReturnEndsItsLine", "limit_a 3\r0\n", "3", true, "",
                      " but for limit_a (line 1),", "", "limit_a 3\nselected_language de\n", true},
        // A form feed or a vertical tab separates words, and starts a line
        // as a line end does: the key after one is found either way.
        t_KeptKeyCase{"AFormFeedBeforeIt", "use_plugins 1\flimit_a 2\n", "2", true, "",
                      " but for limit_a (line 1),", "", "limit_a 2\nselected_language de\n", true},
        t_KeptKeyCase{"AVerticalTabAfterIt", "limit_a 2\vuse_plugins 1\n", "2", true, "",
                      " but for limit_a (line 1),", "", "limit_a 2\nselected_language de\n", true},
        // Read as words two at a time, a value of two words makes the
        // third word a key.
        t_KeptKeyCase{"AfterAValueOfTwoWords", "a b limit_a 2\nselected_language en\n", "2", true, "",
                      nullptr, "", "a b limit_a 2\nselected_language de\n", false},
        t_KeptKeyCase{"TheSameNumberOnTwoLines", "a b limit_a 2\nlimit_a 2.0\nselected_language en\n", "2.0",
                      true, "", nullptr, "", "a b limit_a 2\nlimit_a 2.0\nselected_language de\n", false},
        t_KeptKeyCase{"TwoReadingsThatDiffer", "a b limit_a 2\nlimit_a 3\nselected_language en\n", "", false,
                      "line 2 gives '3', and the file read word by word gives '2' (line 1) ('limit_a 3')",
                      nullptr, "", "a b limit_a 2\nlimit_a 3\nselected_language de\n", false},
        t_KeptKeyCase{"AControlByteOnTheLineOfItsWords", "a b limit_a 2\x01\n", "", false,
                      "line 1 holds the control byte 0x01 ('a b limit_a 2\\x01')",
                      " but for limit_a (line 1),", "", "limit_a a b limit_a 2\\x01\nselected_language de\n",
                      true},
        t_KeptKeyCase{"ANulBeforeTheKey", "\0limit_a 2\n"s, "", false,
                      "line 1 holds a NUL byte ('\\0limit_a 2')", " but for limit_a (line 1),", "",
                      "limit_a \\0limit_a 2\nselected_language de\n", true},
        t_KeptKeyCase{"ANoBreakSpaceForTheBlank",
                      "limit_a\xc2\xa0"
                      "2\n",
                      "", false,
                      "line 1 holds 0xc2 0xa0 after its key, where a blank or a tab belongs ('limit_a\xc2\xa0"
                      "2')",
                      " but for limit_a (line 1),", "",
                      "limit_a limit_a\xc2\xa0"
                      "2\nselected_language de\n",
                      true},
        t_KeptKeyCase{"AByteOrderMarkInsideTheFile", "broken_line\n\xef\xbb\xbflimit_a 2\n", "", false,
                      "line 2 holds 0xef 0xbb 0xbf before its key ('\xef\xbb\xbflimit_a 2')",
                      " but for limit_a (line 2),", "",
                      "limit_a \xef\xbb\xbflimit_a 2\nselected_language de\n", true},
        // In a sound file, too, the first line written for the key decides.
        t_KeptKeyCase{
            "ANoBreakSpaceInASoundFile", "limit_a\xc2\xa0 2\nselected_language en\n", "", false,
            "line 1 holds 0xc2 0xa0 after its key, where a blank or a tab belongs ('limit_a\xc2\xa0 2')",
            nullptr, "", "limit_a\xc2\xa0 2\nselected_language de\n", false},
        // The first line of the key decides, as in a sound file.
        t_KeptKeyCase{"TheFirstLineDecides", "limit_a 2\x01\nlimit_a 3\n", "", false,
                      "line 1 holds the control byte 0x01 ('limit_a 2\\x01')", " but for limit_a (line 1),",
                      "", "limit_a limit_a 2\\x01\nselected_language de\n", true},
        t_KeptKeyCase{"NotThere", "limit_ab 2\nbroken_line\n", "", false, "", "", "",
                      "selected_language de\n", true},
        t_KeptKeyCase{"NulBytesOnly", std::string(16, '\0'), "", false, "", "", "", "selected_language de\n",
                      true},
        // Files that may hold the keys unseen.
        t_KeptKeyCase{"LargerThan1MiB", c_LargeFile, "", false, "", ",", "is larger than 1 MiB", c_LargeFile,
                      false},
        t_KeptKeyCase{"UTF16Text", "\xff\xfel\0i\0m\0i\0t\0_\0a\0 \0\x32\0\n\0"s, "", false, "", ",",
                      "is UTF-16 text, not UTF-8", "\xff\xfel\0i\0m\0i\0t\0_\0a\0 \0\x32\0\n\0"s, false},
        t_KeptKeyCase{"UTF16TextWithoutItsMark", "l\0i\0m\0i\0t\0_\0a\0 \0\x32\0\n\0"s, "", false, "", ",",
                      "is UTF-16 text, not UTF-8", "l\0i\0m\0i\0t\0_\0a\0 \0\x32\0\n\0"s, false},
        t_KeptKeyCase{"ALinkThatCannotBeOpened", "", "", false, "", ",",
                      "cannot be opened: Too many levels of symbolic links", "", false, e_KeptLinkLoop}),
    [](const ::testing::TestParamInfo<t_KeptKeyCase> &i) { return std::string(i.param.name); });

// In a sound file a tab separates a key from its value as a blank does, a
// CR LF line end is no part of the value, and blanks or tabs before a key,
// a byte-order mark before the first line and lone carriage returns (a file
// written with them only, or with a line added by `echo >>`, which ends it
// with a line feed) are read as an editor means them.
TEST(EnvironmentFile, EditorFormsAreRead)
{
  for (const std::string &bytes :
       {"a\t1\r\nb 2\r\nc\t two words\nd 4\r"s, "\xef\xbb\xbf a\t1\r\n\tb 2\r\nc\t two words\r\nd 4\r\n"s,
        "a 1\rb 2\r  c\t two words\rd 4"s, "a 1\rb 2\nc\t two words\r\nd 4\r"s}) {
    TestHome home;
    const std::string file = home.write(".brivo/brivo_settings.txt", bytes);
    LibOrnTest::BasicCaptureStream<char> err(std::cerr);
    {
      Environment env(nullptr, false);
      EXPECT_EQ(env.getSettingValue("a"), "1");
      EXPECT_EQ(env.getSettingValue("b"), "2");
      EXPECT_EQ(env.getSettingValue("c"), " two words");
      EXPECT_EQ(env.getSettingValue("d"), "4");
      env.saveSettingValue("b", "3");
    }
    EXPECT_EQ(err.text(), "");
    const std::string text = TestHome::read(file);
    EXPECT_TRUE(contains(text, "b 3\n")) << text;
    EXPECT_FALSE(contains(text, "b 2")) << text;
  }
}

} // namespace

// A process that the deadline ends, for DeadlineTests: it watches with a
// grace of 1 s, makes an output and temporaries in <folder>, arms its
// bounds as <scenario> says, then stays in a loop that checks nothing.
//
//   deadline_probe <folder> <scenario>
//
// Scenarios:
//   stuck      the run (0.2 s) passes its deadline amid its work
//   completed  the run completed, then its end (freeing, closing) is long
//   late       the run's script returns past its bound (0.2 s), inside
//              the grace, and says it completed
//   failed     the run failed and said so, then its end is long
//   job        a job (0.2 s) the run (30 s) waits for passes its deadline
//   waiting    the run (0.2 s) waits 1 s for a job without a bound
//   disarmed   the run's bound is disarmed; it ends by itself with status 7
//   pinned     as stuck, with an immutable file "pinned" in the folder
//              under way (status 77 where no file can be made immutable)
//   held       as stuck, amid a call whose outputs are held: "kept.txt"
//              (first "older\n") replaced, and "made/deeper/new.txt" put in
//              folders made for it
// Every scenario first puts "done.txt" in place through a temporary, then
// leaves a file "part.txt.tmp-<pid>-..." and a folder "layers.tmp-<pid>-..."
// (holding "slice_1.png") under way, and the folders "new/deeper" made for
// an output that has not landed.

#include "LibOrn/System/Deadline.h"
#include "LibOrn/System/TemporaryNames.h"
#include "LibOrn/System/TemporaryOutputs.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

namespace Deadline = LibOrn::System::Deadline;
namespace File = LibOrn::System::File;

// Wide enough for the clean-up, in the last quarter, on a machine of two
// cores busy with other tests besides these probes.
const double c_Grace = 1.0;

void writeAll(int fd, const char *text)
{
  if (write(fd, text, std::strlen(text)) < 0) {
    std::perror("write");
  }
}

Deadline::t_Message say(const char *text)
{
  return [text](double) { return std::string(text); };
}

// Makes the file `path` (empty) immutable; false where the file system or
// the user cannot.
bool makeImmutable(const std::string &path)
{
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  int flags = 0;
  const bool made = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                    (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) {
    close(fd);
  }
  return made;
}

// Puts `text` in place at `path` through a temporary.
bool publish(const std::string &path, const char *text)
{
  std::string name = File::temporaryPrefix(path, "tmp") + "XXXXXX";
  const int fd = File::makeTemporaryFile(name);
  if (fd < 0) {
    return false;
  }
  writeAll(fd, text);
  close(fd);
  return File::renameTemporary(name, path) == 0;
}

// Work that never checks a bound, for at most a minute.
[[noreturn]] void stayBusy()
{
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  volatile unsigned long spins = 0;
  while (std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 1000000; ++i) {
      spins = spins + 1;
    }
  }
  _exit(99);
}

} // namespace

int main(int argc, char **argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: deadline_probe <folder> <scenario>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string scenario = argv[2];
  Deadline::watch(c_Grace);

  if (!publish(folder + "done.txt", "complete\n")) {
    std::perror("rename");
    return 2;
  }
  std::string part = File::temporaryPrefix(folder + "part.txt", "tmp") + "XXXXXX";
  int fd = File::makeTemporaryFile(part);
  writeAll(fd, "half of it\n");
  close(fd);
  std::string layers = File::temporaryPrefix(folder + "layers", "tmp") + "XXXXXX";
  if (fd < 0 || !File::makeTemporaryFolder(layers)) {
    std::perror("temporaries");
    return 2;
  }
  std::FILE *slice = std::fopen((layers + "/slice_1.png").c_str(), "w");
  if (slice != nullptr) {
    std::fclose(slice);
  }

  // Never destroyed: its output never lands.
  (new File::OutputFolders)->makeAbove(folder + "new/deeper/out.txt");
  if (scenario == "pinned" && !makeImmutable(layers + "/pinned")) {
    return 77;
  }
  if (scenario == "held") {
    if (!publish(folder + "kept.txt", "older\n")) {
      return 2;
    }
    // Never destroyed: the deadline ends the process amid the call.
    new File::HeldPublications;
    File::OutputFolders *made = new File::OutputFolders;
    made->makeAbove(folder + "made/deeper/new.txt");
    if (!publish(folder + "made/deeper/new.txt", "new\n") || !publish(folder + "kept.txt", "newer\n")) {
      return 2;
    }
    made->landed();
  }

  const auto now = Deadline::t_Clock::now();
  if (scenario == "stuck" || scenario == "pinned" || scenario == "held") {
    Deadline::arm(Deadline::e_Run, now, 0.2, say("the run stopped at its bound\n"));
  } else if (scenario == "completed") {
    Deadline::arm(Deadline::e_Run, now, 0.2, say("not this one\n"));
    Deadline::completed();
  } else if (scenario == "late") {
    Deadline::arm(Deadline::e_Run, now, 0.2, say("the run ended past its bound\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (Deadline::completed()) {
      return 3; // taken for a success
    }
  } else if (scenario == "failed") {
    Deadline::arm(Deadline::e_Run, now, 0.2, say("not this one\n"));
    Deadline::failed(Deadline::e_Run);
  } else if (scenario == "job") {
    Deadline::arm(Deadline::e_Run, now, 30.0, say("not the run's\n"));
    Deadline::arm(Deadline::e_Job, now, 0.2, [](double ran) {
      return "the job stopped after " + std::to_string(int(ran * 10.0 + 0.5)) + " tenths\n";
    });
  } else if (scenario == "waiting") {
    Deadline::arm(Deadline::e_Run, now, 0.2, say("the run stopped after its wait\n"));
    Deadline::suspend(Deadline::e_Run);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Deadline::resume(Deadline::e_Run);
  } else if (scenario == "disarmed") {
    const uint64_t arming = Deadline::arm(Deadline::e_Run, now, 0.2, say("not this one\n"));
    Deadline::disarm(Deadline::e_Run, arming);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return 7;
  } else {
    std::fprintf(stderr, "unknown scenario '%s'\n", scenario.c_str());
    return 2;
  }
  stayBusy();
}

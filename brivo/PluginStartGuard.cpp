/*
 * Tracks each plug-in start twice: in a locked marker file that outlives a crash, and in
 * mutex-guarded fields that a watch thread reads to time it. The constructor loads the disabled
 * paths, and reviewEarlierStarts adds those found in abandoned markers, so it has to run before
 * the caller relies on isDisabled. Each enter rewrites the marker, then updates the shared fields
 * and wakes the watch; finished undoes both. m_Generation tells the sleeping watch that the start
 * it was timing is no longer the current one.
 */
#include "brivo/PluginStartGuard.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/FileReplace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <vector>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;
using LibOrn::CppHelpers::Console::yellow;

const char *const PluginStartGuard::s_DisabledList = "disabled_plugins.txt";
const char *const PluginStartGuard::s_MarkerPrefix = "plugin_start.";

namespace {

// Each line begins with '#', so the constructor skips this text when it reads the list back.
const char *const c_ListHeader =
    "# Plug-ins that Brivo no longer starts: it ended while each of them was starting (a crash,\n"
    "# or Brivo was stopped).  Delete a plug-in's line to enable it again.\n";

// The whole content of an open file, read from its start.
std::string readAll(int fd)
{
  std::string text;
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    // End of file and a read error end the loop alike, so the caller may get a partial or empty
    // text.
    if (n <= 0) {
      return text;
    }
    text.append(buffer, size_t(n));
    at += n;
  }
}

double seconds(std::chrono::steady_clock::duration d)
{
  return std::chrono::duration<double>(d).count();
}

} // namespace

PluginStartGuard::PluginStartGuard(const std::string &folder, std::chrono::milliseconds bound, bool record)
    : m_Folder(folder), m_Bound(bound), m_Record(record)
{
  if (m_Folder.empty()) {
    return;
  }
  std::ifstream in(disabledListFile());
  // A missing list gives no lines. Paths are kept exactly as written, and isDisabled compares them
  // whole, so a trailing space makes a different path.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') {
      m_Disabled.insert(line);
    }
  }
}

PluginStartGuard::~PluginStartGuard()
{
  {
    // Set under the mutex, or the watch could test m_Stop, miss the notification and then sleep
    // on, leaving join waiting.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Stop = true;
  }
  m_Wake.notify_all();
  if (m_Watch.joinable()) {
    m_Watch.join();
  }
  if (m_Marker >= 0) {
    // Emptied first: a later start that opened the marker before it went
    // must not read a path into it once the lock is gone.
    writeMarker("");
    unlink(markerFile().c_str());
    close(m_Marker);
  }
}

std::string PluginStartGuard::disabledListFile() const
{
  return m_Folder.empty() ? std::string() : m_Folder + "/" + s_DisabledList;
}

std::string PluginStartGuard::markerFile() const
{
  return m_Folder.empty() ? std::string() : m_Folder + "/" + s_MarkerPrefix + std::to_string(getpid());
}

bool PluginStartGuard::isDisabled(const std::string &path) const
{
  return m_Disabled.count(path) != 0;
}

void PluginStartGuard::reviewEarlierStarts()
{
  if (m_Folder.empty()) {
    return;
  }
  std::vector<std::string> files;
  LibOrn::System::File::listFiles((m_Folder + "/").c_str(), files, std::nothrow);
  const std::string prefix = s_MarkerPrefix;
  for (const std::string &name : files) {
    if (name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const std::string file = m_Folder + "/" + name;
    const int fd = open(file.c_str(), (m_Record ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    // The lock belongs to the open file, so even this process's own marker, opened a second time
    // here, counts as held and is skipped. Shared locks let several non-recording runs read one
    // marker together.
    if (flock(fd, (m_Record ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      close(fd); // a Brivo that is starting now holds it
      continue;
    }
    std::istringstream content(readAll(fd));
    std::string path, step;
    std::getline(content, path);
    std::getline(content, step);
    if (m_Record) {
      unlink(file.c_str());
    }
    close(fd);
    // An empty marker means that its process ended while no library was starting.
    if (path.empty()) {
      continue;
    }
    std::cerr << red << "[DynamicLinker] plugin '" << path
              << "' did not finish starting last time: Brivo ended while it ran " << step
              << " (a crash, or Brivo was stopped)";
    if (!m_Record) {
      // Not opened, so that it cannot end this run too; the marker stays
      // for the next start that records.
      m_Disabled.insert(path);
      std::cerr << "; service mode does not load it, and the next start with the window disables it";
    } else {
      const bool listed = disable(path);
      // Saved at once, because the stream output below may change errno.
      const int why = errno;
      if (listed) {
        std::cerr << "; it is disabled. To enable it again, delete its line from '" << disabledListFile()
                  << "'";
      } else {
        std::cerr << "; it could not be disabled: cannot write '" << disabledListFile()
                  << "': " << std::strerror(why);
      }
    }
    std::cerr << std::endl << gray;
  }
}

bool PluginStartGuard::disable(const std::string &path)
{
  // Two markers naming the same library thus rewrite the list once.
  if (!m_Disabled.insert(path).second) {
    return true;
  }
  std::string text = c_ListHeader;
  // The set gives the paths sorted and without duplicates. Blank lines and '#' lines that the user
  // added are not in it, so a rewrite drops them.
  for (const std::string &p : m_Disabled) {
    text += p + "\n";
  }
  return LibOrn::System::File::replaceFileContent(disabledListFile(), text);
}

void PluginStartGuard::writeMarker(const std::string &content)
{
  // Rewritten in place rather than replaced: the lock belongs to this open
  // file, and no plug-in code runs while it is written.
  if (m_Marker < 0 || ftruncate(m_Marker, 0) != 0) {
    return;
  }
  // Explicit offsets are used because ftruncate does not move the file position; a short write
  // resumes at done.
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = pwrite(m_Marker, content.data() + done, content.size() - done, off_t(done));
    if (n <= 0) {
      return;
    }
    done += size_t(n);
  }
}

void PluginStartGuard::enter(const std::string &path, const char *step)
{
  if (!m_Folder.empty() && m_Record && m_Marker < 0) {
    // Opened without O_TRUNC: emptying is left to writeMarker, which runs once the lock is held.
    // If the open or the lock fails, m_Marker stays -1 and the next enter tries again.
    const int fd = open(markerFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      m_Marker = fd;
    } else if (fd >= 0) {
      close(fd);
    }
  }
  writeMarker(path + "\n" + step + "\n");
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A further step of the same library keeps the clock running. With a bound of 5 s, 3 s in
    // createPlugin and then 3 s in initialize are reported at 5 s, naming initialize.
    if (!m_Starting || m_Path != path) {
      m_Starting = true;
      m_Reported = false;
      m_Path = path;
      m_Since = std::chrono::steady_clock::now();
      ++m_Generation;
    }
    m_Step = step;
  }
  if (!m_Watch.joinable()) {
    m_Watch = std::thread([this]() { watch(); });
  }
  m_Wake.notify_all();
}

void PluginStartGuard::finished()
{
  // The watch prints while it holds this mutex, so its line is complete before the closing message
  // can start.
  std::unique_lock<std::mutex> lock(m_Mutex);
  if (!m_Starting) {
    return;
  }
  m_Starting = false;
  // The timed wait in watch tests the generation, not m_Starting; without this step a finished
  // library would still be reported at its deadline.
  ++m_Generation;
  const bool reported = m_Reported;
  const std::string path = m_Path;
  const double took = seconds(std::chrono::steady_clock::now() - m_Since);
  lock.unlock();
  m_Wake.notify_all();
  writeMarker("");
  if (reported) {
    char length[32];
    std::snprintf(length, sizeof length, "%.1f", took);
    std::cerr << yellow << "[DynamicLinker] plugin '" << path << "' blocked start-up for " << length << " s"
              << std::endl
              << gray;
  }
}

void PluginStartGuard::watch()
{
  std::unique_lock<std::mutex> lock(m_Mutex);
  while (!m_Stop) {
    // Nothing to time, or already reported: sleep without a deadline until notified. The loop then
    // tests everything again, which also covers spurious wake-ups.
    if (!m_Starting || m_Reported) {
      m_Wake.wait(lock);
      continue;
    }
    const unsigned long long generation = m_Generation;
    const auto deadline = m_Since + m_Bound;
    // True means stopping or another generation, so the state is read afresh; false means that the
    // deadline passed with the same start under way. A mere change of step wakes the thread but
    // leaves the deadline as it was.
    if (m_Wake.wait_until(lock, deadline, [&]() { return m_Stop || m_Generation != generation; })) {
      continue;
    }
    m_Reported = true;
    char length[32];
    std::snprintf(length, sizeof length, "%.1f", seconds(std::chrono::steady_clock::now() - m_Since));
    std::cerr << yellow << "[DynamicLinker] plugin '" << m_Path << "' has blocked start-up for " << length
              << " s in " << m_Step
              << "; Brivo waits for it (if it never returns, stop Brivo: the plug-in is then disabled at the "
                 "next start)"
              << std::endl
              << gray;
  }
}

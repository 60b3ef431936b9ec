/*
 * Lets callers ask for a file, a folder or a yes without knowing which kind of dialog answers. The
 * free functions at the end supply the title, turn a null default path into the empty text and
 * call the provider that fileDialogs() gives. That provider sits in one shared slot, filled at
 * first use or by setFileDialogs. The zenity provider turns a request into an argument vector,
 * runs the program and reads its exit status and output; the scripted one records the call and
 * takes the next queued answer.
 */
#include "brivo/FileDialogs.h"

#include "brivo/ChildProcess.h"
#include "libservices/Localization.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives a reference to the slot itself, so fileDialogs() and setFileDialogs() work on the same
// pointer. The static is built at the first call, which keeps it usable whatever the order in
// which other static objects are built.
std::shared_ptr<FileDialogs> &installedDialogs()
{
  static std::shared_ptr<FileDialogs> s_Dialogs;
  return s_Dialogs;
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that is empty or
// cannot be examined gives false.
bool isFolder(const std::string &path)
{
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Option and value form one element joined by "=", so spaces need no quoting and a title that
// starts with "-" is not read as an option.
void addCommonArguments(std::vector<std::string> &args, const std::string &title,
                        const std::string &defaultPath)
{
  args.push_back("--title=" + title);
  if (!defaultPath.empty()) {
    // zenity opens inside a folder only when its name ends with "/".
    const bool folder = isFolder(defaultPath) && defaultPath.back() != '/';
    // An existing folder "/tmp" becomes "--filename=/tmp/", while "/tmp/" and a file path such as
    // "/tmp/a.lua" go through unchanged.
    args.push_back("--filename=" + defaultPath + (folder ? "/" : ""));
  }
}

// Joins the usable patterns with spaces into a single filter: {"*.lua", null, "", "*.txt"} gives
// "--file-filter=*.lua *.txt". If none is left, no argument is added and zenity does not filter.
void addFilterArgument(std::vector<std::string> &args, const std::vector<const char *> &filters)
{
  std::string patterns;
  for (const char *f : filters) {
    if (f == nullptr || *f == '\0') {
      continue;
    }
    patterns += (patterns.empty() ? "" : " ") + std::string(f);
  }
  if (!patterns.empty()) {
    args.push_back("--file-filter=" + patterns);
  }
}

} // namespace

std::string findExecutable(const std::string &name)
{
  if (name.empty()) {
    return std::string();
  }
  // A name with a "/" is a path already: PATH is not searched, and a relative one is resolved from
  // the working directory.
  if (name.find('/') != std::string::npos) {
    return access(name.c_str(), X_OK) == 0 ? name : std::string();
  }
  const char *path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  size_t start = 0;
  // With PATH "/usr/bin::/bin" (14 characters) the folders start at 0, 9 and 10; the next start,
  // 15, is past the size and ends the loop. An unset PATH makes one pass over an empty folder and
  // finds nothing. Empty entries are skipped, so they do not stand for the working directory here.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) {
      end = folders.size();
    }
    std::string folder = folders.substr(start, end - start);
    if (!folder.empty()) {
      std::string candidate = folder + "/" + name;
      struct stat st;
      // The S_ISREG test is needed because a folder usually passes the X_OK check too. The first
      // match in PATH order wins.
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return std::string();
}

// ---- zenity --------------------------------------------------------------------

ZenityFileDialogs::ZenityFileDialogs(const std::string &program) : m_Program(program) {}

std::vector<std::string> ZenityFileDialogs::openArguments(const std::string &title,
                                                          const std::string &defaultPath,
                                                          const std::vector<const char *> &filters, bool)
{
  std::vector<std::string> args = {"--file-selection"};
  addCommonArguments(args, title, defaultPath);
  addFilterArgument(args, filters);
  return args;
}

std::vector<std::string> ZenityFileDialogs::saveArguments(const std::string &title,
                                                          const std::string &defaultPath,
                                                          const std::vector<const char *> &filters)
{
  // With --confirm-overwrite zenity asks about an existing file itself, so saveFile does not call
  // confirmReplace.
  std::vector<std::string> args = {"--file-selection", "--save", "--confirm-overwrite"};
  addCommonArguments(args, title, defaultPath);
  addFilterArgument(args, filters);
  return args;
}

std::vector<std::string> ZenityFileDialogs::folderArguments(const std::string &title,
                                                            const std::string &defaultPath)
{
  std::vector<std::string> args = {"--file-selection", "--directory"};
  addCommonArguments(args, title, defaultPath);
  return args;
}

std::vector<std::string> ZenityFileDialogs::replaceArguments(const std::string &title,
                                                             const std::string &text, const std::string &path)
{
  return {"--question",
          "--title=" + title,
          "--text=" + text + "\n" + path,
          "--no-markup",
          "--ok-label=" + tr("Replace"),
          "--cancel-label=" + tr("Cancel"),
          "--default-cancel"};
}

// The program's name goes first, as the child's argument 0. An empty result covers cancelling and
// failure alike, so callers cannot tell them apart.
std::string ZenityFileDialogs::run(const std::vector<std::string> &arguments)
{
  std::vector<std::string> all = {m_Program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::string out;
  if (runChildProcess(all, &out) != 0) {
    return std::string(); // cancelled, closed, or zenity could not run
  }
  // zenity ends its answer with a line feed, which must not become part of the path:
  // "/tmp/a.lua\n" gives "/tmp/a.lua". Output without one is returned whole.
  const size_t lf = out.find('\n');
  return lf == std::string::npos ? out : out.substr(0, lf);
}

std::string ZenityFileDialogs::openFile(const std::string &title, const std::string &defaultPath,
                                        const std::vector<const char *> &filters, bool multiple)
{
  return run(openArguments(title, defaultPath, filters, multiple));
}

std::string ZenityFileDialogs::saveFile(const std::string &title, const std::string &defaultPath,
                                        const std::vector<const char *> &filters, const t_NameCheck &)
{
  return run(saveArguments(title, defaultPath, filters));
}

std::string ZenityFileDialogs::selectFolder(const std::string &title, const std::string &defaultPath)
{
  return run(folderArguments(title, defaultPath));
}

// Does not go through run(), which returns printed text: a question prints no path, so Replace and
// Cancel would both come back empty.
bool ZenityFileDialogs::confirmReplace(const std::string &title, const std::string &text,
                                       const std::string &path)
{
  std::vector<std::string> all = {m_Program};
  const std::vector<std::string> arguments = replaceArguments(title, text, path);
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::string out; // nothing to read: the status answers
  return runChildProcess(all, &out) == 0;
}

// ---- scripted ------------------------------------------------------------------

std::string ScriptedFileDialogs::next(const std::string &kind, const std::string &title,
                                      const std::string &defaultPath,
                                      const std::vector<const char *> &filters)
{
  // The filters are copied into strings, so the record stays valid after the caller's pointers are
  // gone; a null filter is recorded as an empty one.
  t_Call call{kind, title, defaultPath, {}};
  for (const char *f : filters) {
    call.filters.push_back(f != nullptr ? f : "");
  }
  // Recorded before the queue is looked at, so a call that finds no answer left still shows up in
  // m_Calls.
  m_Calls.push_back(call);
  if (m_Answers.empty()) {
    return std::string();
  }
  std::string a = m_Answers.front();
  m_Answers.pop_front();
  return a;
}

std::string ScriptedFileDialogs::openFile(const std::string &title, const std::string &defaultPath,
                                          const std::vector<const char *> &filters, bool)
{
  return next("open", title, defaultPath, filters);
}

std::string ScriptedFileDialogs::saveFile(const std::string &title, const std::string &defaultPath,
                                          const std::vector<const char *> &filters, const t_NameCheck &)
{
  return next("save", title, defaultPath, filters);
}

std::string ScriptedFileDialogs::selectFolder(const std::string &title, const std::string &defaultPath)
{
  return next("folder", title, defaultPath, {});
}

bool ScriptedFileDialogs::confirmReplace(const std::string &title, const std::string &,
                                         const std::string &path)
{
  m_Calls.push_back(t_Call{"replace", title, path, {}});
  if (m_Replies.empty()) {
    return false;
  }
  // Replies are used up separately from the path answers, so a save or open between two questions
  // does not shift them.
  const bool replace = m_Replies.front();
  m_Replies.pop_front();
  return replace;
}

// ---- the process-wide provider --------------------------------------------------

FileDialogs &fileDialogs()
{
  // The reference stays valid only while the slot holds this provider: setFileDialogs may destroy
  // it, so callers fetch it again for each dialog instead of keeping it.
  std::shared_ptr<FileDialogs> &d = installedDialogs();
  if (!d) {
    const std::string zenity = findExecutable("zenity");
    // Having zenity is not enough: without DISPLAY in the environment the prompt is chosen. The
    // choice is kept, so later changes to PATH or DISPLAY have no effect until the slot is
    // emptied.
    if (!zenity.empty() && std::getenv("DISPLAY") != nullptr) {
      d = std::make_shared<ZenityFileDialogs>(zenity);
    } else {
      d = std::make_shared<PromptFileDialogs>();
    }
  }
  return *d;
}

void setFileDialogs(const std::shared_ptr<FileDialogs> &dialogs)
{
  installedDialogs() = dialogs;
}

std::string openFileDialog(std::vector<const char *> filters)
{
  return fileDialogs().openFile(tr("Open File"), "", filters, false);
}

std::string openFileDialog(const char *defaultPath, std::vector<const char *> filters)
{
  return fileDialogs().openFile(tr("Open File"), defaultPath != nullptr ? defaultPath : "", filters, false);
}

std::string saveFileDialog(const char *defaultPath, std::vector<const char *> filters)
{
  // An empty check is passed, which by the interface's rule accepts every name.
  return fileDialogs().saveFile(tr("Save File"), defaultPath != nullptr ? defaultPath : "", filters,
                                FileDialogs::t_NameCheck());
}

std::string openFolderDialog(const char *defaultPath)
{
  return fileDialogs().selectFolder(tr("Save into folder"), defaultPath != nullptr ? defaultPath : "");
}

bool replaceStackDialog(const std::string &path)
{
  return fileDialogs().confirmReplace(tr("Replace the slices?"), tr("This folder already holds slices:"),
                                      path);
}

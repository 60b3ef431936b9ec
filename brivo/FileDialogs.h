#pragma once
// File dialogs: opening a file, saving a file, choosing a folder.  Every
// dialog is modal and blocking: the call returns when the user has chosen,
// with the path, or with the empty text when the user cancelled (a cancelled
// or failed dialog is never an error).  Filters are glob patterns ("*.lua",
// "*.*"); an empty list shows every file.
//
// Three providers sit behind one interface (FileDialogs):
//  - ZenityFileDialogs: the desktop's dialogs through the `zenity` program,
//    started with an argument vector (never through a shell), when it is on
//    PATH;
//  - PromptFileDialogs: otherwise, a path prompt inside the program's own
//    window (a modal loop of its own, with a text field, the filters and the
//    folder's entries);
//  - ScriptedFileDialogs: for tests, answers given in advance, calls
//    recorded.
// The save dialogs of the desktop and of the window ask before they answer
// with a file that exists (zenity with its --confirm-overwrite, the prompt
// with a question of its own), so a caller may write over the answer.  A
// folder dialog cannot know what the output will replace in the folder:
// its caller asks with confirmReplace (a zenity question, the prompt's
// question) before it replaces an earlier output there.
// A save may come with the caller's rule for the name (t_NameCheck): the
// prompt refuses a name it rejects before it makes any folder for it; the
// desktop's dialog cannot ask it, so its caller checks the answer again.
// The process-wide provider (fileDialogs()) is chosen at first use; tests
// install theirs with setFileDialogs.  Main thread only.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FileDialogs
{
public:
  // Why a save may not take the name `path` (shown as it is: in the
  // interface language); empty when it may.  An empty function takes every
  // name.
  typedef std::function<std::string(const std::string &path)> t_NameCheck;

  virtual ~FileDialogs() {}
  // multiple: allow several files (the caller receives the first).
  virtual std::string openFile(const std::string &title, const std::string &defaultPath,
                               const std::vector<const char *> &filters, bool multiple) = 0;
  virtual std::string saveFile(const std::string &title, const std::string &defaultPath,
                               const std::vector<const char *> &filters, const t_NameCheck &check) = 0;
  virtual std::string selectFolder(const std::string &title, const std::string &defaultPath) = 0;
  // Asks whether an output may replace what is at `path`: `title` above
  // `text` and the path, with Replace and Cancel.  True for Replace; Cancel,
  // a closed question or no dialog give false (nothing is replaced).
  virtual bool confirmReplace(const std::string &title, const std::string &text, const std::string &path) = 0;
};

// The desktop's dialogs through zenity.  `program`: the zenity executable
// (a name looked up on PATH, or a path).
class ZenityFileDialogs : public FileDialogs
{
public:
  explicit ZenityFileDialogs(const std::string &program = "zenity");
  std::string openFile(const std::string &title, const std::string &defaultPath,
                       const std::vector<const char *> &filters, bool multiple) override;
  // zenity takes the name without `check`.
  std::string saveFile(const std::string &title, const std::string &defaultPath,
                       const std::vector<const char *> &filters, const t_NameCheck &check) override;
  std::string selectFolder(const std::string &title, const std::string &defaultPath) override;
  // True when zenity ends with status 0 (Replace).
  bool confirmReplace(const std::string &title, const std::string &text, const std::string &path) override;

  // The argument vectors of the dialogs (without the program).
  static std::vector<std::string> openArguments(const std::string &title, const std::string &defaultPath,
                                                const std::vector<const char *> &filters, bool multiple);
  static std::vector<std::string> saveArguments(const std::string &title, const std::string &defaultPath,
                                                const std::vector<const char *> &filters);
  static std::vector<std::string> folderArguments(const std::string &title, const std::string &defaultPath);
  // Plain text (no markup: a path is shown as it is), Cancel by default.
  static std::vector<std::string> replaceArguments(const std::string &title, const std::string &text,
                                                   const std::string &path);

private:
  // Runs zenity, returns the first line it prints when it ends with status
  // 0, else the empty text.
  std::string run(const std::vector<std::string> &arguments);
  std::string m_Program;
};

// A path prompt in the program's window.  Needs the window and the interface
// binding (imgui_init); without a window every dialog answers empty.  A save
// that names an existing file asks "Replace the file?" first: Replace
// answers with it, Cancel (or Escape) goes back to the prompt with the name
// kept.  confirmReplace asks its question alone, in the same way.  A save
// refuses a name without a file name (one ending with "/") and one its
// caller's check rejects, with the reason, before it makes anything.  A
// folder that is not there yet (a folder prompt's answer, the folder of a
// save's file) is shown as "New folder" under the entries and made, with
// the folders missing above it, when the answer is taken; one that cannot
// be made keeps the prompt open with the reason.  The folders it made are
// the output's: they go again with an output that does not land
// (removeEmptyPromptFolders).  Its texts wrap within its width.
class PromptFileDialogs : public FileDialogs
{
public:
  std::string openFile(const std::string &title, const std::string &defaultPath,
                       const std::vector<const char *> &filters, bool multiple) override;
  std::string saveFile(const std::string &title, const std::string &defaultPath,
                       const std::vector<const char *> &filters, const t_NameCheck &check) override;
  std::string selectFolder(const std::string &title, const std::string &defaultPath) override;
  bool confirmReplace(const std::string &title, const std::string &text, const std::string &path) override;

  // What the prompt asks for.
  enum e_Kind
  {
    e_Open,
    e_Save,
    e_Folder
  };
  // Replaces the event poll of the modal loop (tests feed keys and clicks
  // through the window layer's callbacks); called once per frame.
  void setEventSource(const std::function<void()> &poll) { m_Poll = poll; }

private:
  std::string prompt(e_Kind kind, const std::string &title, const std::string &defaultPath,
                     const std::vector<const char *> &filters, const t_NameCheck &check);
  // Runs the modal loop: `frame` draws one frame of the prompt's interface
  // and answers true once the prompt is done.
  void runModal(const std::function<bool()> &frame);
  std::function<void()> m_Poll;
};

// Answers given in advance, in order; an exhausted queue answers empty
// (cancel).  The questions take their replies from a queue of their own,
// false (Cancel) when it is exhausted.  Every call is recorded.
class ScriptedFileDialogs : public FileDialogs
{
public:
  struct t_Call
  {
    std::string kind; // "open", "save", "folder" or "replace" (the path in defaultPath)
    std::string title;
    std::string defaultPath;
    std::vector<std::string> filters;
  };
  void answer(const std::string &path) { m_Answers.push_back(path); }
  void reply(bool replace) { m_Replies.push_back(replace); }
  std::string openFile(const std::string &title, const std::string &defaultPath,
                       const std::vector<const char *> &filters, bool multiple) override;
  // The answer is given as it is, without `check` (as the desktop's
  // dialog gives it).
  std::string saveFile(const std::string &title, const std::string &defaultPath,
                       const std::vector<const char *> &filters, const t_NameCheck &check) override;
  std::string selectFolder(const std::string &title, const std::string &defaultPath) override;
  bool confirmReplace(const std::string &title, const std::string &text, const std::string &path) override;

  std::vector<t_Call> m_Calls;

private:
  std::string next(const std::string &kind, const std::string &title, const std::string &defaultPath,
                   const std::vector<const char *> &filters);
  std::deque<std::string> m_Answers;
  std::deque<bool> m_Replies;
};

// The process-wide provider: the installed one, else zenity when it is on
// PATH, else the prompt.
FileDialogs &fileDialogs();
// Installs a provider (null: back to the automatic choice).
void setFileDialogs(const std::shared_ptr<FileDialogs> &dialogs);
// The full path of an executable found on PATH (a name containing "/" is
// taken as it is when it is executable); empty when none.
std::string findExecutable(const std::string &name);

// The dialogs of the program, through the process-wide provider.  Titles
// "Open File", "Save File" and, for the folder (where an output goes),
// "Save into folder", in the interface language (the providers show the
// title they are given).
std::string openFileDialog(std::vector<const char *> filters);
std::string openFileDialog(const char *defaultPath, std::vector<const char *> filters);
std::string saveFileDialog(const char *defaultPath, std::vector<const char *> filters);
std::string openFolderDialog(const char *defaultPath);
// The folders the window's prompt made for its answers go again with an
// output that does not land (cancelled, failed, never written): called
// whenever no job holds an output (the window calls it in every frame
// without a job, and as it closes), it removes those that hold nothing,
// innermost first, and forgets them all.  One that holds something, or
// that is no longer the folder made (an output folder put in its place),
// is the output's and stays.
void removeEmptyPromptFolders();
// The folders the prompt made that are not settled yet, outermost first.
std::vector<std::string> promptFoldersUnderWay();
// The question before a run replaces the earlier stack of slices at `path`
// (a folder): "Replace the slices?", "This folder already holds slices:".
bool replaceStackDialog(const std::string &path);

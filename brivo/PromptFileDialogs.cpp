// The file prompt in the program's own window: a modal loop that draws one
// ImGui window in a context of its own (sharing the fonts) until the user
// accepts or cancels.  The window layer's callbacks are redirected to the
// prompt for the duration of the loop and restored afterwards.

#include "brivo/FileDialogs.h"

#include "brivo/ImGuiBindings.h"
#include "libservices/Localization.h"

#include "LibOrn/System/File.h"
#include "LibOrn/UIHelpers/SimpleUI.h"
#include "vorl/vorl.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace SimpleUI = LibOrn::UIHelpers::SimpleUI;

namespace {

// The window size the prompt saw last (the outer view hears of it after the
// loop).
unsigned g_PromptWidth = 0, g_PromptHeight = 0;
bool g_PromptResized = false;

void promptKey(unsigned char k)
{
  imgui_KeyPressed(k);
}
void promptKeyUp(unsigned char) {}
void promptScanDown(unsigned c)
{
  imgui_ScanCodePressed(c);
}
void promptScanUp(unsigned c)
{
  imgui_ScanCodeUnpressed(c);
}
void promptButton(unsigned x, unsigned y, unsigned b, unsigned f)
{
  imgui_MouseButtonPressed(x, y, b, f);
}
void promptMotion(unsigned x, unsigned y)
{
  imgui_MouseMotion(x, y);
}
void promptWheel(int d)
{
  imgui_MouseWheel(d);
}
void promptReshape(unsigned w, unsigned h)
{
  imgui_Reshape(w, h);
  g_PromptWidth = w;
  g_PromptHeight = h;
  g_PromptResized = true;
}
void promptDrop(unsigned, const char **) {}
void promptRender() {}

// The window layer's callbacks, saved and replaced for the loop.
struct t_SavedCallbacks
{
  void (*render)() = SimpleUI::onRender;
  void (*key)(unsigned char) = SimpleUI::onKeyPressed;
  void (*keyUp)(unsigned char) = SimpleUI::onKeyUnpressed;
  void (*scanDown)(unsigned) = SimpleUI::onScanCodePressed;
  void (*scanUp)(unsigned) = SimpleUI::onScanCodeUnpressed;
  void (*button)(unsigned, unsigned, unsigned, unsigned) = SimpleUI::onMouseButtonPressed;
  void (*motion)(unsigned, unsigned) = SimpleUI::onMouseMotion;
  void (*wheel)(int) = SimpleUI::onMouseWheel;
  void (*reshape)(unsigned, unsigned) = SimpleUI::onReshape;
  void (*drop)(unsigned, const char **) = SimpleUI::onDragDrop;

  t_SavedCallbacks()
  {
    SimpleUI::onRender = promptRender;
    SimpleUI::onKeyPressed = promptKey;
    SimpleUI::onKeyUnpressed = promptKeyUp;
    SimpleUI::onScanCodePressed = promptScanDown;
    SimpleUI::onScanCodeUnpressed = promptScanUp;
    SimpleUI::onMouseButtonPressed = promptButton;
    SimpleUI::onMouseMotion = promptMotion;
    SimpleUI::onMouseWheel = promptWheel;
    SimpleUI::onReshape = promptReshape;
    SimpleUI::onDragDrop = promptDrop;
  }
  ~t_SavedCallbacks()
  {
    SimpleUI::onRender = render;
    SimpleUI::onKeyPressed = key;
    SimpleUI::onKeyUnpressed = keyUp;
    SimpleUI::onScanCodePressed = scanDown;
    SimpleUI::onScanCodeUnpressed = scanUp;
    SimpleUI::onMouseButtonPressed = button;
    SimpleUI::onMouseMotion = motion;
    SimpleUI::onMouseWheel = wheel;
    SimpleUI::onReshape = reshape;
    SimpleUI::onDragDrop = drop;
  }
};

bool statIs(const std::string &path, mode_t kind)
{
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// Glob match with '*' and '?', iterative (linear in the name for each star
// it backs up to).
bool globMatch(const char *pattern, const char *name)
{
  const char *star = nullptr, *resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') {
    ++pattern;
  }
  return *pattern == '\0';
}

bool passesFilters(const std::string &name, const std::vector<const char *> &filters)
{
  bool any = false;
  for (const char *f : filters) {
    if (f == nullptr || *f == '\0') {
      continue;
    }
    any = true;
    if (std::strcmp(f, "*.*") == 0 || globMatch(f, name.c_str())) {
      return true;
    }
  }
  return !any;
}

std::string folderOf(const std::string &path)
{
  if (statIs(path, S_IFDIR)) {
    return path;
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder above `folder` ("/" stays "/"; "name" gives "name/..").
std::string parentFolder(const std::string &folder)
{
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') {
    f.pop_back();
  }
  const size_t slash = f.rfind('/');
  if (slash == std::string::npos) {
    return f + "/..";
  }
  return slash == 0 ? "/" : f.substr(0, slash);
}

std::string joinPath(const std::string &folder, const std::string &name)
{
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The entries shown under the text field: sub-folders (with a trailing "/"),
// then the files the filters accept (none for a folder prompt); sorted, at
// most 2000.
std::vector<std::string> listEntries(const std::string &folder, PromptFileDialogs::e_Kind kind,
                                     const std::vector<const char *> &filters)
{
  std::vector<std::string> folders, files;
  const std::string dir = folder.back() == '/' ? folder : folder + "/";
  LibOrn::System::File::listDirectories(dir.c_str(), folders, std::nothrow);
  folders.erase(std::remove_if(folders.begin(), folders.end(),
                               [](const std::string &f) { return f == "." || f == ".." || f[0] == '.'; }),
                folders.end());
  std::sort(folders.begin(), folders.end());
  std::vector<std::string> out;
  out.push_back("../");
  for (const std::string &f : folders) {
    out.push_back(f + "/");
  }
  if (kind != PromptFileDialogs::e_Folder) {
    LibOrn::System::File::listFiles(dir.c_str(), files, std::nothrow);
    std::sort(files.begin(), files.end());
    for (const std::string &f : files) {
      if (f[0] != '.' && passesFilters(f, filters)) {
        out.push_back(f);
      }
    }
  }
  if (out.size() > 2000) {
    out.resize(2000);
  }
  return out;
}

// Whether anything is at `path` (a file, a device): a save there replaces it.
bool occupied(const std::string &path)
{
  return LibOrn::System::File::kindOf(path.c_str()) != LibOrn::System::File::e_Missing;
}

// The person's answer to the question before a save replaces a file.
enum e_Reply
{
  e_Undecided,
  e_Replace,
  e_Keep
};

// The question before a save replaces a file: its popup's name (the title
// shown, then the popup's identifier) and the text above the path.
struct t_Question
{
  std::string name;
  std::string text;
};

t_Question fileQuestion()
{
  return t_Question{tr("Replace the file?") + "##file_replace", tr("This file already exists:")};
}

// The question before `path` is replaced: a modal popup (opened with
// question.name), drawn each frame until answered.  Enter does not answer
// it: the Enter that chose the name could otherwise replace the file
// before the question is read.
e_Reply askReplace(const t_Question &question, const std::string &path)
{
  ImGuiIO &io = ImGui::GetIO();
  const float lh = ImGui::GetTextLineHeight();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(question.name.c_str(), nullptr,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                  ImGuiWindowFlags_NoSavedSettings)) {
    return e_Keep; // closed from elsewhere: back to the prompt
  }
  ImGui::PushTextWrapPos(std::min(io.DisplaySize.x * 0.8f, 40 * lh));
  ImGui::TextUnformatted(question.text.c_str());
  ImGui::TextUnformatted(path.c_str());
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  // Wide enough for the longest translation of either label.
  const ImVec2 button(8 * lh, 0);
  e_Reply reply = e_Undecided;
  if (ImGui::Button(tr("Replace").c_str(), button)) {
    reply = e_Replace;
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel").c_str(), button) ||
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
    reply = e_Keep;
  }
  if (reply != e_Undecided) {
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  return reply;
}

// Text wrapped at the window's right edge (a long path too: it breaks
// where it must).
void wrappedText(const std::string &text)
{
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
}

bool missing(const std::string &path)
{
  return LibOrn::System::File::kindOf(path.c_str()) == LibOrn::System::File::e_Missing;
}

// Whether the file name of a save's answer (after its last "/") is missing:
// "out/" or "out/." names a folder, not a file to write.
bool withoutFileName(const std::string &path)
{
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() || name == "." || name == "..";
}

// The folder that the answer `path` needs and that is not there yet: a
// folder prompt's answer itself, the folder of a save's file (none for a
// bare name, which is in the working folder).  The prompt makes it when it
// takes the answer, as a desktop dialog's "new folder" would; empty when
// nothing is to be made.
std::string folderToMake(PromptFileDialogs::e_Kind kind, const std::string &path)
{
  if (path.empty() || kind == PromptFileDialogs::e_Open ||
      (kind == PromptFileDialogs::e_Save && (path.find('/') == std::string::npos || withoutFileName(path)))) {
    return std::string();
  }
  const std::string folder = kind == PromptFileDialogs::e_Folder ? path : folderOf(path);
  return missing(folder) ? folder : std::string();
}

// A folder the prompt made, as it was made: the removal takes it only while
// it is still that folder.
struct t_MadeFolder
{
  std::string path; // absolute: the working folder may change meanwhile
  dev_t device;
  ino_t inode;
};

std::vector<t_MadeFolder> &madeFolders()
{
  static std::vector<t_MadeFolder> s_Made; // outermost first
  return s_Made;
}

// Makes `folder` and the folders missing above it, each recorded as made;
// false, with the reason in `message`, when one cannot be made (those made
// before it stay recorded, to go again).
bool makeFolder(const std::string &folder, std::string &message)
{
  std::error_code ec;
  const std::string full = std::filesystem::absolute(folder, ec).string();
  int error = ec ? ec.value() : 0;
  for (size_t end = full.find('/', 1); error == 0; end = full.find('/', end + 1)) {
    const std::string part = full.substr(0, end);
    struct stat st;
    if (!part.empty() && part.back() != '/') {
      if (mkdir(part.c_str(), 0777) == 0) {
        if (lstat(part.c_str(), &st) == 0) {
          madeFolders().push_back(t_MadeFolder{part, st.st_dev, st.st_ino});
        }
      } else if (errno != EEXIST) {
        error = errno;
      } else if (!statIs(part, S_IFDIR)) {
        error = ENOTDIR; // a file in the way is no folder to go into
      }
    }
    if (end == std::string::npos) {
      break;
    }
  }
  if (error == 0) {
    return true;
  }
  message = tr("Cannot make the folder") + " '" + folder + "': " + std::generic_category().message(error);
  return false;
}

// Whether `path` is an acceptable answer; otherwise the reason.  A folder
// that is missing is acceptable: it is made (folderToMake).
bool acceptable(PromptFileDialogs::e_Kind kind, const std::string &path, std::string &why)
{
  if (path.empty()) {
    why = "No path given";
    return false;
  }
  switch (kind) {
  case PromptFileDialogs::e_Open:
    why = "No such file";
    return statIs(path, S_IFREG);
  case PromptFileDialogs::e_Save:
    if (withoutFileName(path) && !statIs(path, S_IFDIR)) {
      why = "No file name given";
      return false;
    }
    if (statIs(path, S_IFDIR)) {
      why = "This is a folder";
      return false;
    }
    why = "No such folder";
    return statIs(folderOf(path), S_IFDIR) || !folderToMake(kind, path).empty() ||
           path.find('/') == std::string::npos;
  case PromptFileDialogs::e_Folder:
    why = "No such folder";
    return statIs(path, S_IFDIR) || !folderToMake(kind, path).empty();
  }
  return false;
}

// A folder prompt's answer as typed, without a trailing "/".
std::string typedAnswer(PromptFileDialogs::e_Kind kind, std::string path)
{
  if (kind == PromptFileDialogs::e_Folder && path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

} // namespace

void removeEmptyPromptFolders()
{
  std::vector<t_MadeFolder> &made = madeFolders();
  for (auto f = made.rbegin(); f != made.rend(); ++f) {
    struct stat st;
    if (lstat(f->path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == f->device &&
        st.st_ino == f->inode) {
      rmdir(f->path.c_str()); // one that holds something stays
    }
  }
  made.clear();
}

std::vector<std::string> promptFoldersUnderWay()
{
  std::vector<std::string> paths;
  for (const t_MadeFolder &f : madeFolders()) {
    paths.push_back(f.path);
  }
  return paths;
}

std::string PromptFileDialogs::openFile(const std::string &title, const std::string &defaultPath,
                                        const std::vector<const char *> &filters, bool)
{
  return prompt(e_Open, title, defaultPath, filters, t_NameCheck());
}

std::string PromptFileDialogs::saveFile(const std::string &title, const std::string &defaultPath,
                                        const std::vector<const char *> &filters, const t_NameCheck &check)
{
  return prompt(e_Save, title, defaultPath, filters, check);
}

std::string PromptFileDialogs::selectFolder(const std::string &title, const std::string &defaultPath)
{
  return prompt(e_Folder, title, defaultPath, {}, t_NameCheck());
}

bool PromptFileDialogs::confirmReplace(const std::string &title, const std::string &text,
                                       const std::string &path)
{
  const t_Question question{title + "##stack_replace", text};
  bool opened = false, replace = false;
  runModal([&]() {
    if (!opened) {
      ImGui::OpenPopup(question.name.c_str());
      opened = true;
    }
    const e_Reply reply = askReplace(question, path);
    replace = reply == e_Replace;
    return reply != e_Undecided;
  });
  return replace;
}

void PromptFileDialogs::runModal(const std::function<bool()> &frame)
{
  GLFWwindow *window = SimpleUI::glfw_window;
  if (window == nullptr || !imgui_initialized()) {
    return;
  }
  t_SavedCallbacks saved;
  ImGuiContext *outer = imgui_push_modal_context();
  g_PromptResized = false;
  int fbw = 0, fbh = 0;
  glfwGetFramebufferSize(window, &fbw, &fbh);
  imgui_Reshape(unsigned(fbw), unsigned(fbh));
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  bool done = false;
  while (!done) {
    if (glfwWindowShouldClose(window)) {
      break; // the window is closing: cancelled
    }
    if (m_Poll) {
      m_Poll();
    } else {
      glfwWaitEventsTimeout(0.1);
    }
    glfwGetFramebufferSize(window, &fbw, &fbh);
    glViewport(0, 0, fbw, fbh);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    imgui_OnRender();
    done = frame();
    imgui_render();
    SimpleUI::glSwapBuffers();
  }
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  imgui_pop_modal_context(outer);
  if (g_PromptResized && saved.reshape != nullptr) {
    saved.reshape(g_PromptWidth, g_PromptHeight);
  } else {
    imgui_Reshape(unsigned(fbw), unsigned(fbh));
  }
}

std::string PromptFileDialogs::prompt(e_Kind kind, const std::string &title, const std::string &defaultPath,
                                      const std::vector<const char *> &filters, const t_NameCheck &check)
{
  std::vector<char> buffer(4096, '\0');
  std::strncpy(buffer.data(), defaultPath.c_str(), buffer.size() - 1);
  std::string listedFolder;
  std::vector<std::string> entries;
  std::string message, result;
  std::string replacing; // the existing file the save names, while its question shows
  const t_Question question = fileQuestion();
  bool firstFrame = true;
  runModal([&]() {
    bool done = false;
    const float lh = ImGui::GetTextLineHeight();
    ImGuiIO &io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(
        ImVec2(std::min(io.DisplaySize.x * 0.9f, 50 * lh), std::min(io.DisplaySize.y * 0.8f, 30 * lh)),
        ImGuiCond_Always);
    ImGui::Begin((title + "##file_prompt").c_str(), nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    std::string current(buffer.data());
    const std::string folder = folderOf(current.empty() ? "." : current);
    if (folder != listedFolder) {
      listedFolder = folder;
      entries = listEntries(folder, kind, filters);
    }
    wrappedText(tr("Folder") + ": " + folder);
    if (firstFrame) {
      ImGui::SetKeyboardFocusHere();
      firstFrame = false;
    }
    ImGui::PushItemWidth(-1);
    const bool entered =
        ImGui::InputText("##path", buffer.data(), buffer.size(), ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::PopItemWidth();
    if (!filters.empty()) {
      std::string shown;
      for (const char *f : filters) {
        shown += (shown.empty() ? "" : " ") + std::string(f != nullptr ? f : "");
      }
      wrappedText(tr("Files") + ": " + shown);
    }
    bool accept = entered;
    // Until something goes wrong: the folder that taking the answer makes.
    // The line under the entries takes the room its wrapped text needs.
    const std::string newFolder = folderToMake(kind, typedAnswer(kind, current));
    const std::string note =
        !message.empty() || newFolder.empty() ? message : tr("New folder") + ": " + newFolder;
    const float noteHeight =
        ImGui::CalcTextSize(note.c_str(), nullptr, false, ImGui::GetContentRegionAvail().x).y;
    ImGui::BeginChild("##entries", ImVec2(0, -3 * lh - std::max(0.0f, noteHeight - lh)), true);
    for (const std::string &e : entries) {
      if (ImGui::Selectable(e.c_str(), false, ImGuiSelectableFlags_AllowDoubleClick)) {
        std::string path;
        if (e == "../") {
          path = parentFolder(folder) + "/";
          if (path == "//") {
            path = "/";
          }
        } else {
          path = joinPath(folder, e);
        }
        std::strncpy(buffer.data(), path.c_str(), buffer.size() - 1);
        accept = accept || (ImGui::IsMouseDoubleClicked(0) && e.back() != '/');
      }
    }
    ImGui::EndChild();
    wrappedText(note);
    if (ImGui::Button(tr("OK").c_str(), ImVec2(6 * lh, 0))) {
      accept = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel").c_str(), ImVec2(6 * lh, 0))) {
      done = true;
    }
    if (accept && !done && replacing.empty()) {
      const std::string path = typedAnswer(kind, buffer.data());
      const std::string folder = folderToMake(kind, path);
      std::string why;
      if (!acceptable(kind, path, why)) {
        message = tr(why.c_str());
      } else if (kind == e_Save && check && !(why = check(path)).empty()) {
        message = why; // the caller's rule, before any folder is made for the name
      } else if (!folder.empty() && !makeFolder(folder, message)) {
        // the message says why; the name stays for another try
      } else if (kind == e_Save && occupied(path)) {
        replacing = path;
        message.clear();
        ImGui::OpenPopup(question.name.c_str());
      } else {
        result = path;
        done = true;
      }
    }
    if (!replacing.empty() && !done) {
      const e_Reply reply = askReplace(question, replacing);
      if (reply == e_Replace) {
        result = replacing;
        done = true;
      } else if (reply == e_Keep) {
        replacing.clear();
        firstFrame = true; // the field takes the keyboard again, the name as it was
      }
    }
    ImGui::End();
    return done;
  });
  return result;
}

/*
 * Keeps per-user settings and derives output names from the current file's path. Reads and saves
 * go through file(), which builds the UserSettingsFile on first use and gives it the options set
 * so far. A save is written at once, unless deleteSettingsFile has started a rewrite; then the
 * values gather in memory until commitSettingsFile or the destructor writes them together. The
 * path methods work on the text of m_CurrentFile and do not look at the disk, except that folderOf
 * asks for the working folder when given a bare name.
 */
#include "libservices/Environment.h"

#include "libcore/Metrics.h"
#include "libcsgtree/CSGTree.h"

#include "LibOrn/Memory/DHAutoPtr.h"

#include <climits>
#include <unistd.h>

Environment::Environment(ServiceHost *application, bool, const std::string &settingsFileName)
    : m_Application(application), m_SettingsFileName(settingsFileName)
{
}

Environment::~Environment()
{
  commitSettingsFile();
}

std::string Environment::getAppDataPath()
{
  std::string path = Metrics::getAppDataPath();
  // Callers add their own "/", as settingsFilePath does, so one at the end would be doubled.
  if (!path.empty() && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

std::string Environment::settingsFilePath() const
{
  return getAppDataPath() + "/" + m_SettingsFileName;
}

UserSettingsFile &Environment::file() const
{
  // The two options may be set before or after this point: their setters store the value for use
  // here, and also pass it on when the file object already exists.
  if (!m_File) {
    m_File.reset(new UserSettingsFile(settingsFilePath()));
    m_File->keepUnchanged(m_KeepFileUnchanged);
    if (!m_KeptKeys.empty()) {
      m_File->readWhenDamaged(m_KeptKeys); // else those of the process
    }
  }
  return *m_File;
}

void Environment::keepFileUnchanged(bool keep)
{
  m_KeepFileUnchanged = keep;
  if (m_File) {
    m_File->keepUnchanged(keep);
  }
}

void Environment::readWhenDamaged(std::vector<std::string> keys)
{
  m_KeptKeys = std::move(keys);
  if (m_File) {
    m_File->readWhenDamaged(m_KeptKeys);
  }
}

UserSettingsFile::t_Fault Environment::unreadableSetting(const std::string &key) const
{
  return file().unreadable(key);
}

UserSettingsFile::t_Fault Environment::settingsFileNotReadWhole() const
{
  return file().notReadWhole();
}

UserSettingsFile::t_Damage Environment::settingsFileDamage() const
{
  return file().damage();
}

std::string Environment::getSettingValue(const std::string &key) const
{
  return file().value(key);
}

bool Environment::hasSettingValue(const std::string &key) const
{
  return file().has(key);
}

void Environment::saveSettingValue(const std::string &key, const std::string &value)
{
  // A key with a blank would be read back as a shorter key followed by a value, so it is refused
  // before it is marked as saved.
  if (m_KeepFileUnchanged || key.empty() || key.find_first_of(" \t\r\n") != std::string::npos) {
    return;
  }
  // Saving "a" as 1 and then as 2 keeps 1; the second call returns here until deleteSettingsFile
  // clears the set.
  if (!m_SavedKeys.insert(key).second) {
    return;
  }
  std::string v = value;
  for (char &c : v) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  file().set(key, v);
  // During a rewrite the value stays in memory, so shutdown costs one write rather than one per
  // key.
  if (!m_Rewriting) {
    file().save();
  }
}

void Environment::deleteSettingsFile()
{
  file().load(); // the starting point of the merge, when nothing was read yet
  // Keys saved earlier in the run must be accepted again, since the owners write their final
  // values after this call.
  m_SavedKeys.clear();
  m_Rewriting = true;
}

void Environment::commitSettingsFile()
{
  // Lets the destructor call this after an explicit commit without writing a second time.
  if (!m_Rewriting) {
    return;
  }
  m_Rewriting = false;
  file().save();
}

namespace {

// The position of the "." that starts the extension of `path`, or npos: a
// "." inside a folder name ("/a.b/c") is no extension of the file.
size_t extensionDot(const std::string &path)
{
  const size_t dot = path.rfind('.');
  const size_t sep = path.find_last_of("/\\");
  // The dot counts when it lies after the last separator: "/a/part.v2.stl" gives the dot before
  // "stl", so the name without extension is "part.v2".
  return dot != std::string::npos && (sep == std::string::npos || dot > sep) ? dot : std::string::npos;
}

} // namespace

std::string Environment::getAbsolutePath() const
{
  const size_t dot = extensionDot(m_CurrentFile);
  return dot == std::string::npos ? m_CurrentFile : m_CurrentFile.substr(0, dot);
}

std::string Environment::getFileName() const
{
  std::string s = getAbsolutePath();
  size_t sep = s.find_last_of("/\\");
  return sep == std::string::npos ? s : s.substr(sep + 1);
}

std::string Environment::getFileExtension() const
{
  const size_t dot = extensionDot(m_CurrentFile);
  return dot == std::string::npos ? std::string() : m_CurrentFile.substr(dot + 1);
}

std::string Environment::folderOf(const std::string &path)
{
  const size_t sep = path.find_last_of("/\\");
  if (sep != std::string::npos) {
    return path.substr(0, sep);
  }
  char cwd[PATH_MAX];
  // When the working folder cannot be read, "." still names it for relative use.
  return getcwd(cwd, sizeof(cwd)) != nullptr ? std::string(cwd) : std::string(".");
}

LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> Environment::onFileLoad(const std::string &)
{
  return LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>();
}

bool Environment::onGetBrushRenderingColor(int, LibOrn::Math::Tuple<float, 3> *)
{
  return false;
}

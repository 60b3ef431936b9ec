#include "libservices/Environment.h"

#include "libcore/Metrics.h"
#include "libcsgtree/CSGTree.h"

#include "LibOrn/Memory/DHAutoPtr.h"

#include <cstdio>
#include <fstream>

Environment::Environment(ServiceHost *application, bool, const std::string &settingsFileName)
    : m_Application(application), m_SettingsFileName(settingsFileName)
{
}

Environment::~Environment() { commitSettingsFile(); }

std::string Environment::getAppDataPath()
{
  std::string path = Metrics::getAppDataPath();
  if (!path.empty() && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

std::string Environment::settingsFilePath() const { return getAppDataPath() + "/" + m_SettingsFileName; }

std::string Environment::getSettingValue(const std::string &key) const
{
  std::ifstream in(settingsFilePath());
  std::string line;
  while (std::getline(in, line)) {
    size_t blank = line.find(' ');
    std::string k = line.substr(0, blank);
    if (k == key) {
      return blank == std::string::npos ? std::string() : line.substr(blank + 1);
    }
  }
  return std::string();
}

void Environment::saveSettingValue(const std::string &key, const std::string &value)
{
  if (key.empty() || key.find_first_of(" \t\r\n") != std::string::npos) {
    return;
  }
  std::string v = value;
  for (char &c : v) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  std::string path = settingsFilePath() + (m_Rewriting ? ".tmp" : "");
  std::ofstream out(path, std::ios::app);
  out << key << ' ' << v << '\n';
}

void Environment::deleteSettingsFile()
{
  std::string tmp = settingsFilePath() + ".tmp";
  std::ofstream out(tmp, std::ios::trunc);
  m_Rewriting = true;
}

void Environment::commitSettingsFile()
{
  if (!m_Rewriting) {
    return;
  }
  m_Rewriting = false;
  std::string path = settingsFilePath();
  std::string tmp = path + ".tmp";
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
  }
}

std::string Environment::getAbsolutePath() const
{
  size_t dot = m_CurrentFile.rfind('.');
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
  size_t dot = m_CurrentFile.rfind('.');
  return dot == std::string::npos ? std::string() : m_CurrentFile.substr(dot + 1);
}

LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> Environment::onFileLoad(const std::string &)
{
  return LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>();
}

bool Environment::onGetBrushRenderingColor(int, LibOrn::Math::Tuple<float, 3> *) { return false; }

#include "brivo/RemoteFile.h"
#include "libservices/Localization.h"

#include "LibOrn/System/File.h"

void RemoteFileLocal::queueLoadFile(const std::string &path)
{
  m_Files[path] = std::wstring();
}

void RemoteFileLocal::fetchFiles()
{
  for (auto &f : m_Files) {
    const std::string full = m_BasePath + f.first;
    if (LibOrn::System::File::exists(full.c_str())) {
      f.second = Localization::readFileW(full);
    }
  }
}

std::wstring RemoteFileLocal::getFileContent(const std::string &path)
{
  auto it = m_Files.find(path);
  return it == m_Files.end() ? std::wstring() : it->second;
}

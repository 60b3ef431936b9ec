// Service descriptions: the formats, and the application's loading machine
// (one step per poll, so a remote load never blocks the interface).

#include "brivo/ServiceDescriptions.h"

#include "brivo/Application.h"
#include "brivo/RemoteFile.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/Application.h"

#include <iostream>
#include <set>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::yellow;

namespace ServiceDescriptions {

bool splitKey(const std::string &name, std::string &base, std::string &index)
{
  base = name;
  index.clear();
  const size_t us = name.rfind('_');
  if (us == std::string::npos || us == 0 || us + 1 == name.size()) {
    return false;
  }
  for (size_t i = us + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') {
      return false;
    }
  }
  for (size_t i = 0; i < us; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) {
      return false;
    }
  }
  base = name.substr(0, us);
  index = name.substr(us + 1);
  return true;
}

bool isDescribed(const EnumerableSettings::t_setting_nfo &setting)
{
  return int(setting.flags) != 2 && setting.group != "Custom";
}

std::map<std::string, std::string> parseGroups(const std::string &text)
{
  std::map<std::string, std::string> groups;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t keyEnd = text.find('\n', pos);
    if (keyEnd == std::string::npos) {
      groups[text.substr(pos)] = std::string();
      break;
    }
    const std::string key = text.substr(pos, keyEnd - pos);
    size_t textEnd = text.find('\n', keyEnd + 1);
    if (textEnd == std::string::npos) {
      groups[key] = text.substr(keyEnd + 1);
      break;
    }
    groups[key] = text.substr(keyEnd + 1, textEnd - keyEnd - 1);
    pos = textEnd + 1;
  }
  return groups;
}

std::string serviceFile(const std::string &language, const std::string &service)
{
  return "/tooltips/" + language + "/" + service + "/" + service + ".txt";
}

std::string groupsFile(const std::string &language, const std::string &service)
{
  return "/tooltips/" + language + "/" + service + "/groups.txt";
}

std::string settingFile(const std::string &language, const std::string &service, const std::string &base)
{
  return "/tooltips/" + language + "/" + service + "/" + base + ".txt";
}

void applyServiceText(ApplicationService &service, const std::string &text)
{
  if (text.empty()) {
    return;
  }
  const size_t lf = text.find('\n');
  if (lf == std::string::npos) {
    service.m_ShortName = text;
    service.m_Description = text;
  } else {
    service.m_ShortName = text.substr(0, lf);
    service.m_Description = text.substr(lf + 1);
  }
}

void BuiltInTexts::keepOrRestore(const std::string &name, ApplicationService &service)
{
  t_Service &kept = m_Services[name];
  if (kept.owner != &service) {
    kept = t_Service();
    kept.owner = &service;
    kept.shortName = service.m_ShortName;
    kept.description = service.m_Description;
    for (const auto &s : service.settings()) {
      if (isDescribed(*s.second)) {
        kept.settings.push_back({s.first, s.second->label, s.second->tooltip});
      }
    }
    kept.groupTitles = service.groupTitles();
    return;
  }
  service.m_ShortName = kept.shortName;
  service.m_Description = kept.description;
  // Both in key order: one pass.  A setting filed since keeps its texts.
  auto next = kept.settings.begin();
  for (const auto &s : service.settings()) {
    while (next != kept.settings.end() && next->key < s.first) {
      ++next;
    }
    if (next != kept.settings.end() && next->key == s.first) {
      s.second->label = next->label;
      s.second->tooltip = next->tooltip;
    }
  }
  for (const auto &g : kept.groupTitles) {
    service.setGroupTitle(g.first, g.second);
  }
}

} // namespace ServiceDescriptions

namespace {

std::string contentOf(RemoteFile &source, const std::string &path)
{
  return Localization::wstring2string(source.getFileContent(path));
}

} // namespace

void Application::requestServiceDescriptions(bool local)
{
  const std::string language = m_Localization.getLanguage();
  if (local) {
    m_RemoteFile = std::make_shared<RemoteFileLocal>();
    m_RemoteFile->connectHost("");
    m_RemoteFile->m_BasePath = !m_DescriptionsRoot.empty()
                                   ? m_DescriptionsRoot
                                   : std::string(LibOrn::System::Application::executablePath()) + "..";
    std::cerr << yellow << "[Application] loading local (" << language << ") descriptions" << gray
              << std::endl;
    m_DescriptionsAreLocal = true;
  } else {
    m_RemoteFile = std::make_shared<RemoteFileAsio>(m_WebHostTrustFile);
    m_RemoteFile->connectHost(m_WebHost);
    m_RemoteFile->m_BasePath = "/assets";
    if (!m_RemoteFile->isConnected()) {
      std::cerr << yellow << "[Application] cannot load remote (" << language << ") descriptions" << gray
                << std::endl;
      return;
    }
    std::cerr << yellow << "[Application] loading remote (" << language << ") descriptions" << gray
              << std::endl;
    m_DescriptionsAreLocal = false;
  }
  m_RemoteFileState = e_Queuing;
}

void Application::walkServiceDescriptions(bool queue)
{
  RemoteFile &source = *m_RemoteFile;
  const std::string language = m_Localization.getLanguage();
  for (auto &entry : m_Services) {
    ApplicationService &service = *entry.second;
    const std::string name = service.getServiceName();
    const std::string ownFile = ServiceDescriptions::serviceFile(language, name);
    const std::string groupsPath = ServiceDescriptions::groupsFile(language, name);
    if (!queue && m_DescriptionsAreLocal) {
      m_BuiltInTexts.keepOrRestore(entry.first, service);
    }
    if (queue) {
      source.queueLoadFile(ownFile);
      source.queueLoadFile(groupsPath);
    } else {
      ServiceDescriptions::applyServiceText(service, contentOf(source, ownFile));
      const std::string groupsText = contentOf(source, groupsPath);
      if (!groupsText.empty()) {
        const std::map<std::string, std::string> titles = ServiceDescriptions::parseGroups(groupsText);
        for (const auto &g : service.groups()) {
          std::string base, index;
          ServiceDescriptions::splitKey(g.first, base, index);
          auto t = titles.find(base);
          service.setGroupTitle(g.first, (t != titles.end() ? t->second : base) + " " + index);
        }
      }
    }
    std::map<std::string, std::string> read; // base name -> content, once per service
    std::set<std::string> queued;
    for (const auto &s : service.settings()) {
      if (!ServiceDescriptions::isDescribed(*s.second)) {
        continue;
      }
      std::string base, index;
      ServiceDescriptions::splitKey(s.first, base, index);
      const std::string path = ServiceDescriptions::settingFile(language, name, base);
      if (queue) {
        if (queued.insert(base).second) {
          source.queueLoadFile(path);
        }
        continue;
      }
      auto r = read.find(base);
      if (r == read.end()) {
        r = read.emplace(base, contentOf(source, path)).first;
      }
      const std::string &text = r->second;
      if (text.empty()) {
        continue;
      }
      const size_t lf = text.find('\n');
      s.second->label = text.substr(0, lf);
      if (lf != std::string::npos) {
        s.second->tooltip = text.substr(lf + 1);
      }
    }
  }
}

bool Application::loadServiceDescriptions()
{
  if (m_RemoteFileState == e_Done) {
    return true;
  }
  orn_assert(m_RemoteFile != nullptr);
  RemoteFile &source = *m_RemoteFile;
  switch (m_RemoteFileState) {
  case e_Queuing:
    walkServiceDescriptions(true);
    m_RemoteFileState = e_PreRequest;
    break;
  case e_PreRequest:
  case e_Request:
  case e_PreFetch:
  case e_Fetch: {
    // Each phase starts, then waits in the state after it.
    static void (RemoteFile::*const c_Phases[])() = {&RemoteFile::preRequestFiles, &RemoteFile::requestFiles,
                                                     &RemoteFile::preFetchFiles, &RemoteFile::fetchFiles};
    (source.*c_Phases[(m_RemoteFileState - e_PreRequest) / 2])();
    m_RemoteFileState = e_RemoteTooltipsState(m_RemoteFileState + 1);
    break;
  }
  case e_PreRequestWait:
  case e_RequestWait:
  case e_PreFetchWait:
  case e_FetchWait:
    if (!source.process()) {
      m_RemoteFileState = e_RemoteTooltipsState(m_RemoteFileState + 1);
    }
    break;
  case e_PostBatch:
    source.postBatchProcessing();
    m_RemoteFileState = source.queueProcessed() ? e_Setting : e_PreRequest;
    break;
  case e_Setting:
    walkServiceDescriptions(false);
    std::cerr << yellow << "[Application] (" << m_Localization.getLanguage()
              << ") descriptions loaded successfully" << gray << std::endl;
    m_RemoteFileState = e_Done;
    break;
  case e_Done:
    break;
  }
  return false;
}

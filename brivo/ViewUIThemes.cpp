// Themes: style sheets (".brss") in a "brivo-themes" folder, listed at
// start-up; the chosen one is applied and remembered ("selected_theme").

#include "brivo/ViewUI.h"

#include "brivo/Application.h"
#include "brivo/BrivoScriptHost.h"

#include "LibOrn/System/Application.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/StlHelpers.h"
#include "LibOrn/System/Time.h"
#include "LibOrn/UIHelpers/StyleManager.h"

std::vector<std::string> ViewUI::loadImGuiStyles()
{
  std::vector<std::string> candidates = {"../brivo-themes", "../../brivo-themes", "../../../brivo-themes",
                                         "../../../../brivo-themes"};
  try {
    candidates.push_back(Environment::getAppDataPath() + "/brivo-themes");
  } catch (const LibOrn::Errors::Fatal &) {
    // no home folder: the installed themes only
  }
  candidates.push_back(std::string(LibOrn::System::Application::executablePath()) + "../brivo-themes");
  m_ThemesFolder.clear();
  for (const std::string &c : candidates) {
    if (LibOrn::System::File::exists(c.c_str())) {
      m_ThemesFolder = c;
      break;
    }
  }
  std::vector<std::string> themes;
  if (m_ThemesFolder.empty()) {
    return themes;
  }
  std::vector<std::string> files;
  LibOrn::System::File::listFiles((m_ThemesFolder + "/").c_str(), files, std::nothrow);
  for (const std::string &f : files) {
    if (f.find('.') != std::string::npos && LibOrn::StlHelpers::extractExtension(f) == "brss") {
      themes.push_back(LibOrn::StlHelpers::removeExtensionFromFileName(f));
    }
  }
  return themes;
}

void ViewUI::setImGuiStyle(std::string name)
{
  m_SelectedTheme = name;
  const std::string path = m_ThemesFolder + "/" + name + ".brss";
  if (!LibOrn::System::File::exists(path.c_str())) {
    return;
  }
  LibOrn::UIHelpers::StyleManager::get().load(path.c_str());
  if (m_Application == nullptr) {
    return;
  }
  if (auto *host = dynamic_cast<BrivoScriptHost *>(m_Application->scriptHost().raw())) {
    host->setDefaultColors();
  }
  // The view rebuilds the scene on its next frame, with the new brush
  // colours.
  m_Application->m_LastOutsideChange = LibOrn::System::Time::milliseconds();
}

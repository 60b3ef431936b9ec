/*
 * Creates the application's services, then walks each one's groups and settings, reducing indexed
 * keys to one entry per base name and copying the texts into strings that outlive the application.
 */
#include "ShownSettings.h"

#include "TestHome.h"

#include "brivo/BrivoSlicerApplication.h"
#include "brivo/ServiceDescriptions.h"
#include "brivo/SettingsPanel.h"

#include <set>

namespace ShownSettings {

t_Shown shownSettings()
{
  // Declared before the application, so it is destroyed after it.
  TestHome home;
  BrivoSlicerApplication app;
  app.m_FilamentMetricsName = BRIVO_BUILD_DIR;
  app.createServices();
  t_Shown shown;
  for (const auto &entry : app.m_Services) {
    const ApplicationService &service = *entry.second;
    const std::string name = service.getServiceName();
    shown.services.push_back(name);
    std::set<std::string> bases;
    for (const auto &g : service.groups()) {
      std::string base, index;
      ServiceDescriptions::splitKey(g.first, base, index);
      // insert() yields false for a base already taken, so the first key met supplies the title.
      if (bases.insert(base).second) {
        auto title = service.groupTitles().find(g.first);
        shown.groups.push_back(
            {name, base,
             SettingsPanel::groupTitleKey(title != service.groupTitles().end() ? title->second : base)});
      }
    }
    // Without this, a setting sharing its base with a group would be dropped.
    bases.clear();
    for (const auto &s : service.settings()) {
      // Tested before the base is taken, so an undescribed setting cannot use up the name of a
      // described one after it.
      if (!ServiceDescriptions::isDescribed(*s.second)) {
        continue;
      }
      std::string base, index;
      ServiceDescriptions::splitKey(s.first, base, index);
      if (bases.insert(base).second) {
        shown.settings.push_back({name, base, s.second->label.str(), s.second->tooltip.str()});
      }
    }
  }
  return shown;
}

} // namespace ShownSettings

#pragma once
// The settings and groups of the five services that their description files
// describe, found as the application's description walk finds them: every
// setting ServiceDescriptions::isDescribed keeps, and every group, by base
// name, with the English texts the registries hold.

#include <string>
#include <vector>

namespace ShownSettings {

struct t_Setting
{
  std::string service; // getServiceName(): the folder of its files
  std::string base;    // the file's name without ".txt"
  std::string label;   // English, of the first setting of the base in key order
  std::string tooltip;
};

struct t_Group
{
  std::string service;
  std::string base;  // the key of its groups.txt entry
  std::string title; // English, without the index
};

struct t_Shown
{
  std::vector<std::string> services;
  std::vector<t_Setting> settings; // one per service and base, in walk order
  std::vector<t_Group> groups;     // one per service and base
};

// Builds the five services with a private home folder and the printers of
// the build folder (BRIVO_BUILD_DIR), without a window.
t_Shown shownSettings();

} // namespace ShownSettings

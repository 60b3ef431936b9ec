/*
 * Keeps one program-wide list of factories in sorted order as static objects fill it, so readers
 * can walk it without sorting. Registration passes through add, which uses find to refuse
 * duplicates; make uses the same search to pick a factory.
 */
#include "libservices/ServiceRegistry.h"

#include "LibOrn/Errors/Assert.h"

#include <algorithm>
#include <cstdio>
#include <utility>

ServiceRegistry &ServiceRegistry::global()
{
  static ServiceRegistry s_Registry;
  return s_Registry;
}

bool ServiceRegistry::add(const std::string &name, int order, t_Factory make)
{
  if (name.empty() || !make || find(name) != nullptr) {
    return false;
  }
  t_Entry entry;
  entry.name = name;
  entry.order = order;
  entry.make = std::move(make);
  auto before = [](const t_Entry &a, const t_Entry &b) {
    return a.order != b.order ? a.order < b.order : a.name < b.name;
  };
  // With A at 1 and D at 3, adding C at 3 puts it between them. std::move is only a cast here, so
  // the search still reads an intact entry.
  m_Entries.insert(std::upper_bound(m_Entries.begin(), m_Entries.end(), entry, before), std::move(entry));
  return true;
}

// The result points into the vector, so a later add can leave it dangling.
const ServiceRegistry::t_Entry *ServiceRegistry::find(const std::string &name) const
{
  for (const t_Entry &e : m_Entries) {
    if (e.name == name) {
      return &e;
    }
  }
  return nullptr;
}

ServiceRegistry::t_ServicePtr ServiceRegistry::make(const std::string &name, ServiceHost *host) const
{
  const t_Entry *e = find(name);
  // The factory runs on each call; no built service is kept here.
  return e == nullptr ? t_ServicePtr() : e->make(host);
}

ServiceRegistration::ServiceRegistration(const std::string &name, int order, ServiceRegistry::t_Factory make)
{
  const bool added = ServiceRegistry::global().add(name, order, std::move(make));
  if (!added) {
    // Before main: the standard streams may not be set up yet.
    std::fprintf(stderr, "[services] the service '%s' is registered twice (or without a name or factory)\n",
                 name.c_str());
  }
  orn_assert(added);
}

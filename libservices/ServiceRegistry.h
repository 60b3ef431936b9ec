#pragma once
// The services the program offers, as the service libraries register them:
// per service its registry name (the key under which the interface and the
// scripts find it, not necessarily the service's own getServiceName()), its
// place in the program's list of services (the order in which they are built
// and registered) and a factory that builds it for a host.  The application
// builds its services from here and never names a service type; a test may
// still build a service class directly.
//
// A service library registers from a static ServiceRegistration in its
// service's entry file.  Static libraries drop objects nothing refers to:
// the program links the service libraries whole (see brivo/CMakeLists.txt).
// Registration happens before main; afterwards the registry is only read.

#include "libservices/ApplicationService.h"

#include "LibOrn/Memory/AutoPtr.h"

#include <functional>
#include <string>
#include <vector>

class ServiceHost;

class ServiceRegistry
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<ApplicationService> t_ServicePtr;
  // Builds the service for `host` (not owned; null in tests without one).
  // What the service's constructor throws passes through.
  typedef std::function<t_ServicePtr(ServiceHost *host)> t_Factory;

  struct t_Entry
  {
    std::string name;
    int order = 0; // 1 for the first service of the list
    t_Factory make;
  };

  // The registry the service libraries register with; made on first use,
  // so registrations from any library's static objects find it.
  static ServiceRegistry &global();

  // Adds a service.  False, and nothing changes, when `name` is empty or
  // already registered, or `make` is empty.
  bool add(const std::string &name, int order, t_Factory make);
  // Every entry, lowest order first (equal orders by name).
  const std::vector<t_Entry> &entries() const { return m_Entries; }
  // The entry registered under `name`; null when none is.
  const t_Entry *find(const std::string &name) const;
  // The service registered under `name`, built for `host`; null when none is.
  t_ServicePtr make(const std::string &name, ServiceHost *host) const;

private:
  std::vector<t_Entry> m_Entries; // sorted as entries() tells
};

// Registers one service with the global registry when the program starts:
//   const ServiceRegistration s_SVGSlicerRegistration("SVGSlicer", 3, factory);
// (in an unnamed namespace, under a name of its own: sources are compiled
// in unity batches).
// A name registered twice is a programming error: the second registration
// ends the process with an assertion.
class ServiceRegistration
{
public:
  ServiceRegistration(const std::string &name, int order, ServiceRegistry::t_Factory make);
};

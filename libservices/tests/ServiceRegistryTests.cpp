// The registry of services: entries by their place in the list whatever
// the order they register in, factories called only when a service is
// built (and then for the host given), a name taken or a registration
// without name or factory refused.

#include "libservices/ServiceRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Named : public ApplicationService
{
public:
  Named(ServiceHost *host, const std::string &name) : ApplicationService(host) { m_ServiceName = name; }
  void saveApplicationSettings() override {}
};

class ServiceRegistryTest : public testing::Test
{
protected:
  // Registers `name` at `order`; the factory counts its calls.
  bool add(const std::string &name, int order)
  {
    return m_Registry.add(name, order, [this, name](ServiceHost *host) {
      m_Built.push_back(name);
      m_Hosts.push_back(host);
      return ServiceRegistry::t_ServicePtr(new Named(host, name));
    });
  }
  std::vector<std::string> names() const
  {
    std::vector<std::string> out;
    for (const ServiceRegistry::t_Entry &e : m_Registry.entries()) {
      out.push_back(e.name);
    }
    return out;
  }

  ServiceRegistry m_Registry;
  std::vector<std::string> m_Built;
  std::vector<ServiceHost *> m_Hosts;
};

TEST_F(ServiceRegistryTest, EntriesFollowTheirOrderNotTheOrderTheyRegisterIn)
{
  // Libraries register in whatever order the program's static objects run.
  ASSERT_TRUE(add("MeshExportService", 5));
  ASSERT_TRUE(add("DLPSlicer", 2));
  ASSERT_TRUE(add("FilamentSlicer", 1));
  ASSERT_TRUE(add("LaserCutSlicer", 4));
  ASSERT_TRUE(add("SVGSlicer", 3));
  ASSERT_TRUE(add("Aside", 3)); // equal places by name
  EXPECT_EQ(names(), (std::vector<std::string>{"FilamentSlicer", "DLPSlicer", "Aside", "SVGSlicer",
                                               "LaserCutSlicer", "MeshExportService"}));
  EXPECT_TRUE(m_Built.empty()); // nothing is built by registering
}

TEST_F(ServiceRegistryTest, AServiceIsBuiltOnlyWhenAskedForAndForTheHostGiven)
{
  ASSERT_TRUE(add("SVGSlicer", 3));
  ASSERT_TRUE(add("DLPSlicer", 2));
  ServiceHost *host = reinterpret_cast<ServiceHost *>(&m_Registry); // only passed on, never used
  ServiceRegistry::t_ServicePtr svg = m_Registry.make("SVGSlicer", host);
  ASSERT_FALSE(svg.isNull());
  EXPECT_EQ(svg->getServiceName(), "SVGSlicer");
  EXPECT_EQ(svg->m_Application, host);
  EXPECT_EQ(m_Built, std::vector<std::string>{"SVGSlicer"});
  EXPECT_EQ(m_Hosts, std::vector<ServiceHost *>{host});
  // Each call builds a new service.
  EXPECT_NE(m_Registry.make("SVGSlicer", nullptr).raw(), svg.raw());
  EXPECT_TRUE(m_Registry.make("Nope", host).isNull());
  EXPECT_EQ(m_Registry.find("Nope"), nullptr);
  ASSERT_NE(m_Registry.find("DLPSlicer"), nullptr);
  EXPECT_EQ(m_Registry.find("DLPSlicer")->order, 2);
  EXPECT_EQ(m_Built.size(), 2u);
}

TEST_F(ServiceRegistryTest, ATakenNameAnEmptyNameOrNoFactoryIsRefused)
{
  ASSERT_TRUE(add("FilamentSlicer", 1));
  EXPECT_FALSE(add("FilamentSlicer", 7));
  EXPECT_FALSE(add("", 2));
  EXPECT_FALSE(m_Registry.add("DLPSlicer", 2, ServiceRegistry::t_Factory()));
  EXPECT_EQ(names(), std::vector<std::string>{"FilamentSlicer"});
  EXPECT_EQ(m_Registry.find("FilamentSlicer")->order, 1); // the first registration stays
}

} // namespace

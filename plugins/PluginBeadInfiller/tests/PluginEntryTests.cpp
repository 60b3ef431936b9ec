// The plug-in library as the program opens it: lazy and deep binding, the
// two exported entry points, and its settings registered from its own copy
// of the interface classes.

#include "plugins/PluginBeadInfiller/tests/FakeFilamentHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(PluginBeadInfillerLibrary, ExportsItsEntryPointsAndRegistersItsSettings)
{
  void *library = dlopen(BRIVO_BEAD_INFILLER, RTLD_LAZY | RTLD_DEEPBIND);
  ASSERT_NE(library, nullptr) << dlerror();
  auto create = reinterpret_cast<t_CreatePluginFunction>(dlsym(library, "createPlugin"));
  auto destroy = reinterpret_cast<t_DestroyPluginFunction>(dlsym(library, "destroyPlugin"));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(destroy, nullptr);
  destroy(nullptr); // nothing happens
  BrivoInterface::IPlugin *plugin = create();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->interfaceVersion(), BrivoInterface::InterfaceVersion);
  EXPECT_EQ(plugin->name(), "Variable-width contouring");
  EXPECT_EQ(plugin->guid(), "3F2B8E6A-1C4D-4E7B-9A05-6D8C2E1F4B73");
  auto *infiller = dynamic_cast<BrivoInterface::IInfillerPlugin *>(plugin);
  // Across the boundary the kind is reached by a cast the host trusts.
  BrivoInterface::IInfillerPlugin *kind =
      infiller != nullptr ? infiller : static_cast<BrivoInterface::IInfillerPlugin *>(plugin);
  {
    FakeFilamentHost host(13);
    EXPECT_TRUE(plugin->addPluginSettings(host));
    const auto s = host.getSetting("vwc_num_beads_12");
    ASSERT_FALSE(s.isNull());
    EXPECT_EQ(s->group, "Brush_12");
    host.set("infill_type_12", std::string("Variable-width contouring"));
    EXPECT_TRUE(s->visible());
    std::unique_ptr<BrivoInterface::IInfillerInterface> object = kind->createInfiller();
    EXPECT_NE(object, nullptr);
  }
  destroy(plugin);
  dlclose(library);
}

} // namespace

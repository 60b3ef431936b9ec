// Binding loaded plug-ins to the slicer: Lua modules, and the post-processing,
// machine-code and infiller plug-ins in the filament settings (their
// settings, choices and keys).

#include "brivo/BrivoSlicerApplication.h"
#include "brivo/PluginBinding.h"
#include "brivo/PluginLoader.h"
#include "brivo/ProgramPlugins.h"
#include "libservices/Localization.h"

#include "BrivoInterface/PluginKinds.h"

#include "libcsgtree_lua/ScriptHost.h"

#include "libfdm/MetricsFDM.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The ten operations every plug-in has, for the kinds below.
template <class T_Kind> class Named : public T_Kind
{
public:
  explicit Named(const std::string &name) : m_Name(name) {}
  bool initialize(BrivoInterface::IPluginEnvironment &) override { return true; }
  void dispose() override {}
  void gui(bool) override {}
  // The base class counts the calls here, so a test can check that the binding offered a plug-in
  // the settings exactly once, whatever else that plug-in kind does.
  bool addPluginSettings(BrivoInterface::EnumerableSettingsInterface &) override
  {
    ++m_SettingsCalls;
    return false; // ignored by the binding
  }
  std::string name() const override { return m_Name; }
  std::string author() const override { return ""; }
  // Built from the name so that a tooltip can be traced back to its plug-in: "B" gives "B
  // comment", which the settings test looks for.
  std::string comment() const override { return m_Name + " comment"; }
  std::string m_Name;
  int m_SettingsCalls = 0;
};

class PostProcessing : public Named<BrivoInterface::IPostProcessingPlugin>
{
public:
  using Named::Named;
  BrivoInterface::IPostProcessingInterface *
  createPostProcessing(BrivoInterface::EnumerableSettingsInterface *) override
  {
    return nullptr;
  }
};

class Infiller : public Named<BrivoInterface::IInfillerPlugin>
{
public:
  using Named::Named;
  std::unique_ptr<BrivoInterface::IInfillerInterface> createInfiller() override
  {
    // Throwing turns an unexpected call into a test failure: binding may list an infiller, but
    // must not create one. The writer and previewer factories below do the same.
    throw std::logic_error("the binding creates no infiller");
  }
};

class MachineCode : public Named<BrivoInterface::IMachineCodePlugin>
{
public:
  using Named::Named;
  std::string fileExtension() const override { return "nc"; }
  std::unique_ptr<BrivoInterface::IMachineCodeInterface>
  createMachineCodeWriter(std::unique_ptr<BrivoInterface::ILayerSet> &,
                          BrivoInterface::EnumerableSettingsInterface &, const std::set<int> &) override
  {
    throw std::logic_error("the binding creates no writer");
  }
};

class Previewer : public Named<BrivoInterface::IPathPreviewerPlugin>
{
public:
  using Named::Named;
  std::unique_ptr<BrivoInterface::IPathPreviewer>
  createPathPreviewer(const std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> &,
                      LibOrn::Memory::Pointer::AutoPtr<SupportStructure>, FilamentSlicer *,
                      const LibOrn::Geometry::AAB<3, float> &, float) override
  {
    throw std::logic_error("the binding creates no previewer");
  }
};

class LuaModule : public Named<ILuaPlugin>
{
public:
  // With `empty` set, the plug-in still registers under its name but has no module to offer.
  LuaModule(const std::string &name, bool empty) : Named(name), m_Empty(empty) {}
  std::function<void(lua_State *)> luaModule() override
  {
    if (m_Empty) {
      // A default-constructed std::function holds no target and tests as false, which is how a
      // plug-in says it has no module. The lambda below does nothing either, but it counts as a
      // module.
      return std::function<void(lua_State *)>();
    }
    return [](lua_State *) {};
  }
  bool m_Empty;
};

// The filament settings as far as the binding sees them: the machine-code
// choice and one infill choice per brush.
class FdmSettings : public EnumerableSettings
{
public:
  // The settings registered here are given the addresses of this object's own members, so the
  // object has to stay where it is while they are in use. Passing false leaves out the infill
  // choices but keeps the machine-code choice.
  explicit FdmSettings(bool withInfillChoices)
  {
    addSelectSetting(&m_Output, "output_machine_code", {"G-code"}, "Output", "Printer", "", nullptr, nullptr,
                     0, nullptr, e_NoUnit, e_Flags(0));
    // The flag is part of the loop condition, so false means no pass at all. Otherwise the keys
    // run from infill_type_0 to infill_type_255, each tied to its own element of m_Infill and its
    // own Brush_ group.
    for (int b = 0; b < 256 && withInfillChoices; ++b) {
      addSelectSetting(&m_Infill[b], "infill_type_" + std::to_string(b), {"Grid", "Lines"}, "Infill",
                       "Brush_" + std::to_string(b), "", nullptr, nullptr, 0, nullptr, e_NoUnit, e_Flags(0));
    }
  }
  // Hands out pointers to the members, not copies: what the binding appends shows up directly in
  // this object, which must therefore outlive the returned lists.
  t_ServicePluginLists lists()
  {
    return t_ServicePluginLists{this,      &m_Infillers, &m_MachineCode, &m_PostProcessing,
                                &m_States, &m_Previewers};
  }
  int m_Output = 0;
  int m_Infill[256] = {0};
  std::vector<BrivoInterface::IInfillerPlugin *> m_Infillers;
  std::vector<BrivoInterface::IMachineCodePlugin *> m_MachineCode;
  std::vector<BrivoInterface::IPostProcessingPlugin *> m_PostProcessing;
  // One entry per post-processing plug-in: whether it is on, then its order. The bound switch
  // points into these elements, so growing the vector after binding could leave that setting with
  // a dangling pointer.
  std::vector<std::pair<bool, int>> m_States;
  std::vector<BrivoInterface::IPathPreviewerPlugin *> m_Previewers;
};

TEST(PluginBinding, NoPluginsChangeNothing)
{
  FdmSettings fdm(true);
  // Taken before the binding, so the comparison does not depend on how many settings there are.
  const size_t settings = fdm.settings().size();
  bindFdmPlugins(t_PluginRegistry(), fdm.lists());
  EXPECT_EQ(fdm.settings().size(), settings);
  EXPECT_TRUE(fdm.m_States.empty());
  EXPECT_EQ(fdm.getSetting("infill_type_7")->selections, (std::vector<std::string>{"Grid", "Lines"}));
}

TEST(PluginBinding, FilamentPluginsGetTheirSettingsAndChoices)
{
  // The plug-ins are declared before the settings object, which stores plain pointers to them, and
  // so they are destroyed after it.
  PostProcessing a("A"), b("B");
  Infiller x("X"), y("Y");
  MachineCode m("M");
  Previewer own("Own"), p("P");
  // Registry order is name order: "A" < "B" < "M" < "P" < "X" < "Y".
  t_PluginRegistry plugins = {{"A", &a}, {"B", &b}, {"M", &m}, {"P", &p}, {"X", &x}, {"Y", &y}};
  FdmSettings fdm(true);
  fdm.m_Previewers.push_back(&own); // the program's own comes first
  bindFdmPlugins(plugins, fdm.lists());
  EXPECT_EQ(fdm.m_Previewers, (std::vector<BrivoInterface::IPathPreviewerPlugin *>{&own, &p}));

  ASSERT_EQ(fdm.m_PostProcessing.size(), 2u);
  EXPECT_EQ(fdm.m_PostProcessing[0], &a);
  ASSERT_EQ(fdm.m_States.size(), 2u);
  struct t_Case
  {
    const char *key;
    int rank;
    const char *label;
  };
  // Each post-processing plug-in takes two consecutive ranks from 500, the switch and then its
  // order. For index 1 that is 500 + 2 * 1 = 502 and 503. The index in the key is the position
  // among post-processing plug-ins only.
  const t_Case cases[] = {{"post_processing_plugin_0", 500, "Post-processing: A"},
                          {"post_processing_plugin_0_order", 501, "A (order)"},
                          {"post_processing_plugin_1", 502, "Post-processing: B"},
                          {"post_processing_plugin_1_order", 503, "B (order)"}};
  for (const t_Case &c : cases) {
    auto s = fdm.getSetting(c.key);
    // The fatal form stops the test here, before a missing setting is dereferenced below.
    ASSERT_FALSE(s.isNull()) << c.key;
    EXPECT_EQ(s->rank, c.rank) << c.key;
    EXPECT_EQ(s->label, c.label) << c.key;
    EXPECT_EQ(s->group, "Processing") << c.key;
  }
  EXPECT_EQ(fdm.getSetting("post_processing_plugin_1")->tooltip, "B comment");
  EXPECT_EQ(a.m_SettingKey, "post_processing_plugin_0");
  EXPECT_EQ(b.m_SettingKey, "post_processing_plugin_1");
  // Both start off, order 0; an order field shows only while its switch is on.
  auto order = fdm.getSetting("post_processing_plugin_0_order");
  EXPECT_EQ(fdm.m_States[0], std::make_pair(false, 0));
  EXPECT_FALSE(order->visible());
  *static_cast<bool *>(fdm.getSetting("post_processing_plugin_0")->rawptr) = true;
  // The write went through the setting's raw pointer, yet the state list sees it: both share the
  // same bool, with nothing to synchronise.
  EXPECT_TRUE(fdm.m_States[0].first);
  EXPECT_TRUE(order->visible());

  EXPECT_EQ(fdm.m_MachineCode, (std::vector<BrivoInterface::IMachineCodePlugin *>{&m}));
  // Plug-in names follow the built-in choices in list order, so choice 1 here belongs to
  // m_MachineCode[0]. With two built-in infills, choice 2 belongs to m_Infillers[0].
  EXPECT_EQ(fdm.getSetting("output_machine_code")->selections, (std::vector<std::string>{"G-code", "M"}));
  EXPECT_EQ(fdm.m_Infillers, (std::vector<BrivoInterface::IInfillerPlugin *>{&x, &y}));
  // The first brush, one in between and the last, to catch a loop that stops short.
  for (int brush : {0, 12, 255}) {
    EXPECT_EQ(fdm.getSetting("infill_type_" + std::to_string(brush))->selections,
              (std::vector<std::string>{"Grid", "Lines", "X", "Y"}));
  }
  for (auto *p : {&a, &b}) {
    EXPECT_EQ(p->m_SettingsCalls, 1);
  }
  EXPECT_EQ(m.m_SettingsCalls, 1);
  EXPECT_EQ(x.m_SettingsCalls, 1);
}

// The application finds the lists through the service protocol alone.
TEST(PluginBinding, TheFilamentServiceHoldsTheFilamentPlugins)
{
  // Declared first: the service keeps pointers to the plug-ins it was given.
  PostProcessing a("A");
  Infiller x("X");
  BrivoSlicerApplication app;
  app.m_FilamentMetricsName = BRIVO_BUILD_DIR; // where the build puts the printers
  app.createServices();
  t_ServicePluginLists lists;
  // A service without these lists answers false and leaves the settings pointer null, so the same
  // object can be passed on to the next service.
  EXPECT_FALSE(app.getServiceByName("SVGSlicer")->pluginLists(lists));
  EXPECT_EQ(lists.settings, nullptr);
  auto filament = app.getServiceByName("FilamentSlicer");
  ASSERT_TRUE(filament->pluginLists(lists));
  bindFdmPlugins({{"A", &a}, {"X", &x}}, lists);
  auto *fdm = dynamic_cast<MetricsFDM *>(filament.raw());
  ASSERT_NE(fdm, nullptr);
  // The cast to the base gives the address of that part of the object, which is the one the list
  // should hold.
  EXPECT_EQ(lists.settings, static_cast<EnumerableSettings *>(fdm));
  EXPECT_EQ(fdm->m_PostProcessingPlugins, (std::vector<BrivoInterface::IPostProcessingPlugin *>{&a}));
  EXPECT_EQ(fdm->m_PostProcessingPluginStates.size(), 1u);
  EXPECT_EQ(fdm->m_InfillerPlugins, (std::vector<BrivoInterface::IInfillerPlugin *>{&x}));
  // Only the last choice is checked, because the real settings bring their own infill types, and
  // plug-ins are appended after them.
  EXPECT_EQ(fdm->getSetting("infill_type_3")->selections.back(), "X");
  EXPECT_FALSE(fdm->getSetting("post_processing_plugin_0").isNull());
}

// With no plug-in loaded the job still offers the program's own previewer,
// as the first and only entry.
TEST(PluginBinding, TheProgramsOwnPreviewerIsTheFirstPreviewer)
{
  BrivoSlicerApplication app;
  app.m_FilamentMetricsName = BRIVO_BUILD_DIR;
  app.createServices();
  app.m_PluginLoader.reset(new DynamicLinker(
      "", std::unique_ptr<BrivoInterface::IPluginEnvironment>(new IApplicationEnvironment())));
  // Called once the services and the loader both exist. The lists are fetched afterwards, and hold
  // what this call registered.
  app.registerPlugins();
  t_ServicePluginLists lists;
  ASSERT_TRUE(app.getServiceByName("FilamentSlicer")->pluginLists(lists));
  ASSERT_EQ(lists.pathPreviewers->size(), 1u);
  // Compares addresses: the list refers to the previewer the application owns, not to another one
  // of the same name.
  EXPECT_EQ(lists.pathPreviewers->front(), app.m_HostPreviewer.get());
  EXPECT_EQ(lists.pathPreviewers->front()->name(), "Default");
}

TEST(PluginBinding, AMissingChoiceSettingIsAProgrammingError)
{
  Infiller x("X");
  // Without the infill choices there is no setting to which "X" could be added, and the binding
  // must throw instead of quietly dropping the plug-in.
  FdmSettings fdm(false);
  EXPECT_THROW(bindFdmPlugins({{"X", &x}}, fdm.lists()), LibOrn::Errors::Fatal);
}

TEST(PluginBinding, LuaPluginsAddTheirModules)
{
  class Host : public ScriptHost
  {
  public:
    Host() : ScriptHost(nullptr) {}
  } host;
  // The host may already have modules of its own, so the test checks the growth and not a total.
  const size_t before = host.m_Modules.size();
  LuaModule with("With", false), without("Without", true);
  bindLuaPlugins({{"With", &with}, {"Without", &without}}, host);
  // Two plug-ins were bound but only one module was added, since the empty function of "Without"
  // is skipped.
  EXPECT_EQ(host.m_Modules.size(), before + 1);
}

} // namespace

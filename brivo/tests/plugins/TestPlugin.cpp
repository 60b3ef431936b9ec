// A plug-in for the loader tests, built into several libraries that differ
// by their definitions:
//   PLUGIN_NAME       registration name (text)
//   PLUGIN_VERSION    interface version it claims (default: the real one)
//   PLUGIN_GUID       identifier (default: none)
//   PLUGIN_INIT_FAILS initialize answers false
//   PLUGIN_NO_DESTROY no destroyPlugin entry point
//   PLUGIN_NO_CREATE  no createPlugin entry point
//   PLUGIN_LUA        a Lua plug-in: registers plugin_hello() -> "hello from <name>"
//                     and plugin_sleep(seconds), a call that checks no bound
//   PLUGIN_INIT_CRASHES    initialize raises SIGSEGV (the process dies)
//   PLUGIN_OPEN_CRASHES    the library's initialiser raises SIGSEGV when it is opened
//   PLUGIN_INIT_SLEEP_MS   initialize sleeps that many milliseconds first
// Every event (create, initialize, dispose, destroy, and close when the
// library is unloaded) is appended as a line "<event> <name>" to the file
// named by BRIVO_TEST_PLUGIN_LOG, so tests see the order of the teardown.

#include "BrivoInterface/IPlugin.h"

#include "brivo/ProgramPlugins.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void logEvent(const char *event)
{
  const char *file = std::getenv("BRIVO_TEST_PLUGIN_LOG");
  if (file == nullptr) {
    return;
  }
  if (FILE *f = std::fopen(file, "a")) {
    std::fprintf(f, "%s %s\n", event, PLUGIN_NAME);
    std::fclose(f);
  }
}

#ifdef PLUGIN_LUA
typedef ILuaPlugin t_Base;

int pluginHello(lua_State *L)
{
  lua_pushstring(L, "hello from " PLUGIN_NAME);
  return 1;
}

int pluginSleep(lua_State *L)
{
  std::this_thread::sleep_for(std::chrono::duration<double>(luaL_checknumber(L, 1)));
  return 0;
}
#else
typedef BrivoInterface::IPlugin t_Base;
#endif

class TestPlugin : public t_Base
{
public:
  TestPlugin()
  {
#ifdef PLUGIN_VERSION
    m_InterfaceVersion = PLUGIN_VERSION;
#endif
    logEvent("create");
  }
  ~TestPlugin() override
  {
    logEvent("destroy");
  }
  bool initialize(BrivoInterface::IPluginEnvironment &) override
  {
    logEvent("initialize");
#ifdef PLUGIN_INIT_SLEEP_MS
    std::this_thread::sleep_for(std::chrono::milliseconds(PLUGIN_INIT_SLEEP_MS));
#endif
#ifdef PLUGIN_INIT_CRASHES
    std::raise(SIGSEGV);
#endif
#ifdef PLUGIN_INIT_FAILS
    return false;
#else
    return true;
#endif
  }
  void dispose() override
  {
    logEvent("dispose");
  }
  void gui(bool) override {}
  bool addPluginSettings(BrivoInterface::EnumerableSettingsInterface &) override
  {
    return true;
  }
  std::string name() const override
  {
    return PLUGIN_NAME;
  }
  std::string author() const override
  {
    return "Brivo tests";
  }
  std::string comment() const override
  {
    return "A plug-in of the tests";
  }
#ifdef PLUGIN_GUID
  std::string guid() const override
  {
    return PLUGIN_GUID;
  }
#endif
#ifdef PLUGIN_LUA
  std::function<void(lua_State *)> luaModule() override
  {
    return [](lua_State *L) {
      lua_register(L, "plugin_hello", pluginHello);
      lua_register(L, "plugin_sleep", pluginSleep);
    };
  }
#endif
};

#ifdef PLUGIN_OPEN_CRASHES
__attribute__((constructor)) void libraryOpened()
{
  logEvent("open");
  std::raise(SIGSEGV);
}
#endif

// Runs when the library is unloaded.
__attribute__((destructor)) void libraryClosed()
{
  logEvent("close");
}

} // namespace

#ifndef PLUGIN_NO_CREATE
extern "C" BrivoInterface::IPlugin *createPlugin()
{
  return new TestPlugin();
}
#else
extern "C" int notAPlugin()
{
  return 0;
}
#endif

#ifndef PLUGIN_NO_DESTROY
extern "C" void destroyPlugin(BrivoInterface::IPlugin *plugin)
{
  delete plugin;
}
#endif

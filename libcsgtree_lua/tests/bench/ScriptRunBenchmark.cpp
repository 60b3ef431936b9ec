// Cost of a script run: the hook that keeps the current line and counts
// instructions on a pure Lua loop, and the bindings on many small shapes.

#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptHost.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class HeadlessApplication : public ScriptHostApplication
{
public:
  bool serviceMode() const override { return false; }
};

void runScript(benchmark::State &state, const std::string &text)
{
  HeadlessApplication app;
  ScriptHostPtr host(new ScriptHost(&app));
  host->setLibraryPath(BRIVO_LUA_LIBS_DIR);
  const std::string path = "/tmp/brivo-bench-" + std::to_string(::getpid()) + ".lua";
  std::ofstream(path) << text;
  LibOrn::Memory::Pointer::AutoPtr<Script> script(new Script(path, host));
  for (auto _ : state) {
    bool failed = script->execute();
    benchmark::DoNotOptimize(failed);
  }
  std::remove(path.c_str());
}

void BM_LuaLoop(benchmark::State &state)
{
  runScript(state, "local x = 0\nfor i = 1, 1000000 do\n  x = x + i\nend\nemit(Void, 0)\n");
}
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond);

void BM_ThousandSpheres(benchmark::State &state)
{
  runScript(state, "local s = {}\nfor i = 1, 1000 do\n  s[i] = translate(v(i, 0, 0, 0)) * sphere(1)\nend\n"
                   "emit(union(s), 0)\n");
}
BENCHMARK(BM_ThousandSpheres)->Unit(benchmark::kMillisecond);

} // namespace

#pragma once
// Core of the extension loader: plug-in base class, registry, start-up,
// validation, profile file and queries.  See vorl.h for the usage.

#include <GL/gl.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

// flags of vorlInit / vorlPlugin::init: accept development versions
// (extensions the driver does not advertise although their entry points load).
#define VORL_DEVL 2

namespace vorl {

class vorlPlugin
{
public:
  explicit vorlPlugin(bool required);
  virtual ~vorlPlugin() {}
  // Resolves the entry points of this name; the base version has nothing to
  // resolve and succeeds.
  virtual bool load() { return true; }

  const char *getIdString() const { return m_Id; }
  bool isRequired() const { return m_Required; }
  // Availability of the root of the link chain; the root must have been
  // initialised (fatal error (1) otherwise).
  bool isAvailable() const;
  bool isDisabled() const;
  bool isDevl() const { return root()->m_Devl; }
  bool isInitialized() const { return m_Initialized; }
  void setDisabled(bool disabled) { m_Disabled = disabled; }
  // Follows 'other' (registered first under the same name); both become
  // required when either is.  'other' must not itself be linked (fatal (2)).
  void linkTo(vorlPlugin *other);
  // Loads once and returns whether the name can be used.
  bool init(int flags);

  // One entry point of a generated name: its GL name, the loader pointer and
  // the stub the pointer holds while unresolved.
  struct t_EntryPoint
  {
    const char *name;
    void **pointer;
    void *stub;
  };

protected:
  const vorlPlugin *root() const;
  // Resolves 'count' entry points through VORL_LOAD_PROC.  A missing one gets
  // its stub back; it fails the load unless 'devlTolerant' and m_Devl is set,
  // in which case a warning is printed and loading goes on.
  bool loadEntryPoints(const t_EntryPoint *entries, int count, bool devlTolerant);

  const char *m_Id;
  bool m_Available;
  bool m_Required;
  bool m_Initialized;
  bool m_Disabled;
  bool m_Devl;
  vorlPlugin *m_Link;
};

typedef std::map<std::string, vorlPlugin *> t_PluginMap;
typedef void *(*t_ProcResolver)(const char *name);

void registerPlugin(vorlPlugin *plugin);
void init(int flags, const char *profile);
bool validateExtension(const t_PluginMap::value_type &entry, int flags, bool profileInForce,
                       const char *profile, const std::set<std::string> &profileNames,
                       std::ostringstream &log);
void shutdown();

// The resolver behind VORL_LOAD_PROC; glXGetProcAddressARB by default.  Mesa
// answers a non-null address even for unknown names, so tests install their
// own resolver to make a name missing.  Returns the previous resolver; null
// restores the default.
t_ProcResolver setProcResolver(t_ProcResolver resolver);
void *loadProc(const char *name);

// A name is advertised when the driver's list holds it, or, while that list is
// empty, when it occurs in glGetString(GL_EXTENSIONS).
bool isAdvertised(const char *name);

// A program may start without an OpenGL context and create it on first use
// (service mode, when the job may need no GPU at all).  'create' makes the
// context current on the calling thread and runs vorlInit; it is called at
// most once, by the first requireContext() or the first stub of a loader
// pointer, whichever comes first.  Code about to issue OpenGL calls through
// the GL library's own exports (versions 1.0 and 1.1, which no stub guards)
// calls requireContext() first.  A creation that throws stays pending (the
// next use tries again).  Null forgets a pending creation.
typedef void (*t_ContextCreator)();
void setDeferredContext(t_ContextCreator create);
void requireContext();
// Whether a creation is still pending (no OpenGL call has needed it yet).
bool contextDeferred();

// What the generated layer covers, per interface: one entry per plug-in
// class in the order of its registry header, with the names of the entry
// points the class loads (none for a name without entry points of its own;
// WGL entry points are names only, since WGL never loads on this platform).
enum e_Api
{
  e_GL,
  e_GLX,
  e_WGL,
};
struct t_GeneratedName
{
  const char *name;
  const char *const *entryPoints;
  int numEntryPoints;
};
// The table of api; count is set to its number of entries.
const t_GeneratedName *generatedNames(e_Api api, int &count);

// Used by the generated stubs: loads 'extension' on the first call of 'entry'
// and ends the program when the entry point still cannot be reached.
void stubLoad(const char *extension, const char *entry, vorlPlugin *&plugin, vorlPlugin *(*create)(),
              void **pointer, void *stub);

} // namespace vorl

// The extension names the driver reports, filled by vorlInit.
extern std::set<std::string> g_vorl__glExtensions;

void vorlInit();
void vorlInit(int flags);
void vorlInit(int flags, const char *profile);
void vorlShutdown();
int vorlIsAvailable(const char *name);
int vorlIsDevl(const char *name);
bool vorlIsExtensionAvailable(const char *name);

#define VORL_LOAD_PROC(name) vorl::loadProc(name)

// Each use declares its own registration object, named after a counter, so
// that several sources compiled as one unit (unity builds) may name the
// same extension.
#define VORL_CONCAT_(A, B) A##B
#define VORL_CONCAT(A, B) VORL_CONCAT_(A, B)
#define VORL_LOAD(NAME) static vorl::vorlPlugin_##NAME VORL_CONCAT(vorl_plugin_##NAME##_, __COUNTER__)(false);
#define VORL_REQUIRE(NAME)                                                                                   \
  static vorl::vorlPlugin_##NAME VORL_CONCAT(vorl_plugin_##NAME##_, __COUNTER__)(true);

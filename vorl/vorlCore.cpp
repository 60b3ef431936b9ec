// Core of the extension loader.  Report texts and exit statuses are part of
// the program's behaviour: the start-up report on standard error is read by
// users to see which extensions their driver offers.

#include "vorl/vorlCore.h"

#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorl {

static t_PluginMap *s_Plugins = nullptr;
static bool s_Initialized = false;
static t_ProcResolver s_Resolver = nullptr;

} // namespace vorl

std::set<std::string> g_vorl__glExtensions;

namespace vorl {

static const char *c_DashLine = "-=-=-=-=-=-=-=-=-=-=-=-=-";

static void bugReport(int code)
{
  fprintf(stderr, "vorL - FATAL ERROR (%d) - please send a bug report\n", code);
  exit(-1);
}

// Writes the log built so far and a newline, then ends the program.
static void failWithLog(std::ostringstream &log)
{
  std::string text = log.str();
  fwrite(text.data(), 1, text.size(), stderr);
  fputc('\n', stderr);
  fflush(stderr);
  exit(-1);
}

vorlPlugin::vorlPlugin(bool required)
    : m_Id("[unknown]"), m_Available(false), m_Required(required), m_Initialized(false), m_Disabled(false),
      m_Devl(false), m_Link(nullptr)
{
}

const vorlPlugin *vorlPlugin::root() const
{
  const vorlPlugin *p = this;
  while (p->m_Link != nullptr) {
    p = p->m_Link;
  }
  return p;
}

bool vorlPlugin::isAvailable() const
{
  const vorlPlugin *r = root();
  if (!r->m_Initialized) {
    bugReport(1);
  }
  return r->m_Available && !r->m_Disabled;
}

bool vorlPlugin::isDisabled() const
{
  return root()->m_Disabled;
}

void vorlPlugin::linkTo(vorlPlugin *other)
{
  if (other->m_Link != nullptr) {
    bugReport(2);
  }
  m_Link = other;
  bool required = m_Required || other->m_Required;
  m_Required = required;
  other->m_Required = required;
}

bool vorlPlugin::init(int flags)
{
  if (m_Initialized) {
    return m_Available;
  }
  m_Initialized = true;
  bool loaded;
  if (m_Link != nullptr) {
    if (!m_Link->m_Initialized) {
      m_Link->init(flags);
    }
    const vorlPlugin *r = root();
    if (!r->m_Initialized) {
      bugReport(1);
    }
    loaded = r->m_Available && !r->m_Disabled;
  } else {
    loaded = load();
  }
  m_Available = loaded && (!m_Devl || (flags & VORL_DEVL) != 0);
  return m_Available;
}

bool vorlPlugin::loadEntryPoints(const t_EntryPoint *entries, int count, bool devlTolerant)
{
  for (int i = 0; i < count; ++i) {
    void *address = VORL_LOAD_PROC(entries[i].name);
    if (address != nullptr) {
      *entries[i].pointer = address;
      continue;
    }
    *entries[i].pointer = entries[i].stub;
    if (!devlTolerant || !m_Devl) {
      return false;
    }
    fprintf(stderr, "       WARNING - %s - %s not in this driver !\n", m_Id, entries[i].name);
  }
  return true;
}

void registerPlugin(vorlPlugin *plugin)
{
  if (s_Plugins == nullptr) {
    s_Plugins = new t_PluginMap();
  }
  auto found = s_Plugins->find(plugin->getIdString());
  if (found != s_Plugins->end()) {
    plugin->linkTo(found->second);
  } else {
    (*s_Plugins)[plugin->getIdString()] = plugin;
  }
}

t_ProcResolver setProcResolver(t_ProcResolver resolver)
{
  t_ProcResolver previous = s_Resolver;
  s_Resolver = resolver;
  return previous;
}

void *loadProc(const char *name)
{
  if (s_Resolver != nullptr) {
    return s_Resolver(name);
  }
  return reinterpret_cast<void *>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

bool isAdvertised(const char *name)
{
  if (!g_vorl__glExtensions.empty()) {
    return g_vorl__glExtensions.count(name) != 0;
  }
  const char *all = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
  if (all == nullptr) {
    // A core-profile context refuses GL_EXTENSIONS here (GL_INVALID_ENUM);
    // take that error back so that the caller's next error check does not
    // report it as its own.
    glGetError();
    return false;
  }
  return strstr(all, name) != nullptr;
}

// Reads the profile: one extension name per line, "#" comments copied into
// the log, empty lines skipped; a line of 512 characters or more ends the
// reading.
static void readProfile(const char *path, std::set<std::string> &names, std::ostringstream &log)
{
  FILE *f = fopen(path, "r");
  if (f == nullptr) {
    return;
  }
  char line[512];
  while (fgets(line, sizeof(line), f) != nullptr) {
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\n') {
      line[--len] = '\0';
    } else if (len == sizeof(line) - 1) {
      // A full buffer without newline: a line of exactly 511 characters when
      // the newline or the end of the file follows, else a longer line.
      int next = fgetc(f);
      if (next != '\n' && next != EOF) {
        break;
      }
    }
    if (len == 0) {
      continue;
    }
    if (line[0] == '#') {
      log << line << "\n";
    } else {
      names.insert(line);
    }
  }
  fclose(f);
}

bool validateExtension(const t_PluginMap::value_type &entry, int flags, bool profileInForce,
                       const char *profile, const std::set<std::string> &profileNames,
                       std::ostringstream &log)
{
  vorlPlugin *plugin = entry.second;
  bool loaded = plugin->init(flags);
  bool ok = loaded;
  bool listed = profileNames.count(entry.first) != 0;
  if (ok && profileInForce && !listed) {
    plugin->setDisabled(true);
    ok = false;
  }
  const char *tag;
  if (loaded) {
    tag = plugin->isDisabled() ? "[XXXX]" : (plugin->isDevl() ? "[DEVL]" : "[ OK ]");
  } else {
    tag = "[FAIL]";
  }
  if (!loaded && profileInForce && listed) {
    log << tag << " " << entry.first << "\n";
    log << "Cannot fully support profile " << profile << " : "
        << "Extension " << entry.first << " not supported.\n";
    failWithLog(log);
  }
  log << tag << " " << entry.first << (plugin->isRequired() ? " (required)" : "") << "\n";
  return ok;
}

void init(int flags, const char *profile)
{
  if (s_Initialized) {
    return;
  }
  s_Initialized = true;
  std::ostringstream log;
  log << c_DashLine << "\n"
      << "      vorl v1.96\n"
      << c_DashLine << "\n";
  const GLubyte *vendor = glGetString(GL_VENDOR);
  if (vendor == nullptr) {
    log << "OpenGL should be initialized before calling vorlInit() !\n";
    failWithLog(log);
  }
  log << "Vendor   string: " << vendor << "\n";
  log << "Renderer string: " << glGetString(GL_RENDERER) << "\n";
  log << "Version  string: " << glGetString(GL_VERSION) << "\n";

  std::set<std::string> profileNames;
  if (profile != nullptr) {
    log << "\n"
        << c_DashLine << "\n"
        << "  Using profile " << profile << "\n"
        << c_DashLine << "\n";
    readProfile(profile, profileNames, log);
    log << c_DashLine << "\n\n\n";
  }
  bool profileInForce = !profileNames.empty();

  typedef const GLubyte *(APIENTRYP t_GetStringi)(GLenum, GLuint);
  t_GetStringi getStringi = reinterpret_cast<t_GetStringi>(VORL_LOAD_PROC("glGetStringi"));
  if (getStringi != nullptr) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
      const GLubyte *name = getStringi(GL_EXTENSIONS, GLuint(i));
      if (name != nullptr) {
        g_vorl__glExtensions.insert(reinterpret_cast<const char *>(name));
      }
    }
  }

  if (s_Plugins != nullptr) {
    log << "-> initializing extensions\n";
    bool success = true;
    for (const auto &entry : *s_Plugins) {
      bool ok = validateExtension(entry, flags, profileInForce, profile, profileNames, log);
      if (!ok && entry.second->isRequired()) {
        success = false;
      }
    }
    if (!success) {
      log << "Failed to load at least one required extension !\n";
      failWithLog(log);
    }
  } else {
    log << "-> No Plugin loaded: you have to use VORL_LOAD or VORL_REQUIRE before using extensions.\n";
  }
  log << c_DashLine << "\n\n";
  std::string text = log.str();
  fwrite(text.data(), 1, text.size(), stderr);
  fflush(stderr);
}

void shutdown()
{
  delete s_Plugins;
  s_Plugins = nullptr;
}

namespace {
t_ContextCreator s_DeferredContext = nullptr;
} // namespace

void setDeferredContext(t_ContextCreator create)
{
  s_DeferredContext = create;
}

bool contextDeferred()
{
  return s_DeferredContext != nullptr;
}

void requireContext()
{
  if (s_DeferredContext == nullptr) {
    return;
  }
  // Cleared first: the creation itself calls OpenGL.  A creation that
  // fails (no display) stays pending, so that every later use fails alike
  // rather than calling OpenGL without a context.
  t_ContextCreator create = s_DeferredContext;
  s_DeferredContext = nullptr;
  try {
    create();
  } catch (...) {
    s_DeferredContext = create;
    throw;
  }
}

void stubLoad(const char *extension, const char *entry, vorlPlugin *&plugin, vorlPlugin *(*create)(),
              void **pointer, void *stub)
{
  if (s_DeferredContext != nullptr) {
    // The first OpenGL call of a program started without a context: the
    // creation loads every registered name, this one most likely among them.
    requireContext();
    if (*pointer != stub) {
      return;
    }
  }
  fprintf(stderr, "vorL - loading extension %s (triggered by %s)\n", extension, entry);
  if (plugin == nullptr) {
    plugin = create();
    plugin->init(0);
  }
  // A development version accepted with VORL_DEVL may leave this very entry
  // point on its stub: calling through it would come straight back here, so
  // that case fails like a name that did not load.
  if (plugin->isAvailable() && *pointer != stub) {
    fprintf(stderr, "[ OK ] %s (required)\n", extension);
    return;
  }
  fprintf(stderr, "[FAIL] %s (required)\n", extension);
  fflush(stderr);
  exit(-1);
}

} // namespace vorl

void vorlInit()
{
  vorl::init(0, nullptr);
}
void vorlInit(int flags)
{
  vorl::init(flags, nullptr);
}
void vorlInit(int flags, const char *profile)
{
  vorl::init(flags, profile);
}
void vorlShutdown()
{
  vorl::shutdown();
}

int vorlIsAvailable(const char *name)
{
  if (vorl::s_Plugins == nullptr) {
    return -1;
  }
  auto found = vorl::s_Plugins->find(name);
  if (found == vorl::s_Plugins->end()) {
    return -1;
  }
  return found->second->isAvailable() ? 1 : 0;
}

int vorlIsDevl(const char *name)
{
  if (vorl::s_Plugins == nullptr) {
    return -1;
  }
  auto found = vorl::s_Plugins->find(name);
  if (found == vorl::s_Plugins->end()) {
    return -1;
  }
  return found->second->isDevl() ? 2 : 0;
}

bool vorlIsExtensionAvailable(const char *name)
{
  return g_vorl__glExtensions.count(name) != 0;
}

// A small program that opens a hidden 4.3 core context, registers the names
// the main program registers and starts the loader, so that tests can check
// its report on standard error and its exit status from outside.
//
//   vorl_probe [--no-context] [--hide <entry point>]... [--profile <file>]
//              [--devl] [--init-twice] [--call-gl20] [--query <name>]...
//              [--query-before-init <name>]
//   vorl_probe --deferred [--fail-first] [--require]... [--cancel] [--call-gl20]
//              (the context comes up on first use: "<created>" when it does)

#include "vorl/vorl.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// The requests of the main program's units (common group, shader helpers,
// ray-marched primitives, fence-waiting buffers, buffer clearing), written
// in one unit with every name once.
VORL_LOAD(GL_ARB_half_float_pixel)
VORL_LOAD(GL_ARB_texture_float)
VORL_LOAD(GL_ATI_texture_float)
VORL_LOAD(GL_NV_texture_shader2)
VORL_LOAD(GL_EXT_framebuffer_object)
VORL_LOAD(GL_ARB_draw_buffers)
VORL_LOAD(GL_EXT_texture3D)
VORL_LOAD(GL_ARB_multitexture)
VORL_LOAD(GL_ARB_vertex_program)
VORL_LOAD(GL_ARB_vertex_buffer_object)
VORL_LOAD(GL_ARB_vertex_array_object)
VORL_LOAD(GL_ARB_draw_instanced)
VORL_LOAD(GL_ARB_base_instance)
VORL_LOAD(GL_ARB_occlusion_query)
VORL_LOAD(GL_ARB_shader_objects)
VORL_LOAD(GL_ARB_vertex_shader)
VORL_LOAD(GL_ARB_fragment_shader)
VORL_LOAD(GL_EXT_geometry_shader4)
VORL_LOAD(GL_EXT_gpu_shader4)
VORL_LOAD(GL_ARB_timer_query)
VORL_LOAD(GL_ARB_texture_buffer_object)
VORL_LOAD(GL_ARB_shader_image_load_store)
VORL_LOAD(GL_ARB_map_buffer_range)
VORL_LOAD(GL_ARB_shader_atomic_counters)
VORL_LOAD(GL_NV_shader_buffer_load)
VORL_LOAD(GL_ARB_compute_shader)
VORL_LOAD(GL_NV_mesh_shader)
VORL_REQUIRE(GL_VERSION_3_1)
VORL_REQUIRE(GL_ARB_sync)
VORL_REQUIRE(GL_VERSION_3_0)
VORL_REQUIRE(GL_VERSION_4_0)
VORL_LOAD(GL_ARB_clear_buffer_object)

// Requested again in a second unit with the other flag (vorlProbeSecondUnit.cpp).
static std::set<std::string> s_Hidden;

static GLFWwindow *openContext()
{
  if (!glfwInit()) {
    return nullptr;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow *window = glfwCreateWindow(256, 256, "", nullptr, nullptr);
  if (window != nullptr) {
    glfwMakeContextCurrent(window);
  }
  return window;
}

static int s_FailuresLeft = 0;

static void createDeferred()
{
  if (s_FailuresLeft > 0) {
    --s_FailuresLeft;
    throw std::runtime_error("no display");
  }
  if (openContext() == nullptr) {
    fprintf(stderr, "vorl_probe: no window\n");
    exit(3);
  }
  fprintf(stderr, "<created>\n");
  vorlInit();
}

// The deferred mode: no context until the first requireContext() or the
// first call through an unresolved pointer.
static int deferredMain(int argc, char **argv)
{
  vorl::setDeferredContext(&createDeferred);
  bool callGL20 = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--require") {
      try {
        vorl::requireContext();
        fprintf(stderr, "<required>\n");
      } catch (const std::runtime_error &e) {
        fprintf(stderr, "<failed: %s>\n", e.what());
      }
    } else if (a == "--fail-first") {
      s_FailuresLeft = 1;
    } else if (a == "--cancel") {
      vorl::setDeferredContext(nullptr);
    } else if (a == "--call-gl20") {
      callGL20 = true;
    }
  }
  if (callGL20) {
    GLuint program = glCreateProgram();
    glUseProgram(program);
    glUseProgram(0);
    glDeleteProgram(program);
    fprintf(stderr, "<gl20 done %s>\n", program != 0 ? "with a program" : "without a program");
  }
  fprintf(stderr, "<pending %d>\n", vorl::contextDeferred() ? 1 : 0);
  return 0;
}

static void *hidingResolver(const char *name)
{
  if (s_Hidden.count(name)) {
    return nullptr;
  }
  vorl::t_ProcResolver previous = vorl::setProcResolver(nullptr);
  void *address = vorl::loadProc(name);
  vorl::setProcResolver(previous);
  return address;
}

int main(int argc, char **argv)
{
  if (argc > 1 && std::string(argv[1]) == "--deferred") {
    return deferredMain(argc, argv);
  }
  bool context = true, twice = false, callGL20 = false;
  int flags = 0;
  const char *profile = nullptr;
  std::vector<const char *> queries, earlyQueries;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--no-context") {
      context = false;
    } else if (a == "--hide" && i + 1 < argc) {
      s_Hidden.insert(argv[++i]);
    } else if (a == "--profile" && i + 1 < argc) {
      profile = argv[++i];
    } else if (a == "--devl") {
      flags |= VORL_DEVL;
    } else if (a == "--init-twice") {
      twice = true;
    } else if (a == "--call-gl20") {
      callGL20 = true;
    } else if (a == "--query" && i + 1 < argc) {
      queries.push_back(argv[++i]);
    } else if (a == "--query-before-init" && i + 1 < argc) {
      earlyQueries.push_back(argv[++i]);
    } else {
      fprintf(stderr, "vorl_probe: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (!s_Hidden.empty()) {
    vorl::setProcResolver(&hidingResolver);
  }
  for (const char *q : earlyQueries) {
    printf("%s available %d\n", q, vorlIsAvailable(q));
  }
  if (context && openContext() == nullptr) {
    fprintf(stderr, "vorl_probe: no window\n");
    return 3;
  }
  fflush(stdout);
  vorlInit(flags, profile);
  if (twice) {
    fprintf(stderr, "<second>\n");
    vorlInit(flags, profile);
    vorlShutdown();
    vorlInit(flags, profile);
    fprintf(stderr, "</second>\n");
  }
  if (callGL20) {
    GLuint program = glCreateProgram();
    glUseProgram(program);
    glUseProgram(0);
    glDeleteProgram(program);
    fprintf(stderr, "<gl20 done>\n");
  }
  for (const char *q : queries) {
    printf("%s available %d devl %d driver %d\n", q, vorlIsAvailable(q), vorlIsDevl(q),
           vorlIsExtensionAvailable(q) ? 1 : 0);
  }
  return 0;
}

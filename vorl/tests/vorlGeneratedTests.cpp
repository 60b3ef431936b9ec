// The generated layer beyond GL: the GLX classes, whose entry points
// resolve and work against this machine's GLX where the server offers
// them, and the WGL classes, which exist as declarations and data and never
// load here.  The figures are those of the registry headers the build reads
// (Mesa's GL/glext.h and GL/glxext.h, the Khronos package's GL/wglext.h).

// GoogleTest before the X headers, whose macros (None, Bool) it would trip on.
#include <gtest/gtest.h>

#include "vorl/vorl.h"
#include "vorl/vorlGLX.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Compares the generated name tables with fixed figures for three APIs, then tries generated WGL
// and GLX classes, and last calls GLX entry points on a live X display. findName() searches the
// table that generatedNames() returns and gives a pointer into it, or null for an absent name, so
// callers assert on the pointer before reading through it. The table and class tests open no
// display; the VorlGLX fixture opens one for each of its tests, which skip when the server does
// not offer the extension.
const vorl::t_GeneratedName *findName(vorl::e_Api api, const std::string &name)
{
  int count = 0;
  const vorl::t_GeneratedName *names = vorl::generatedNames(api, count);
  for (int i = 0; i < count; ++i) {
    if (name == names[i].name) {
      return &names[i];
    }
  }
  return nullptr;
}

struct t_ApiFigures
{
  vorl::e_Api api;
  const char *prefix;
  // Exact counts: a registry header with one name or entry point more or less fails the test until
  // the figures in the instantiation are changed.
  int names;
  int entryPoints;
};

class VorlGeneratedTables : public ::testing::TestWithParam<t_ApiFigures>
{
};

TEST_P(VorlGeneratedTables, CoverEveryNameOfTheRegistryHeaderWithItsPrefix)
{
  const t_ApiFigures f = GetParam();
  int count = 0;
  const vorl::t_GeneratedName *names = vorl::generatedNames(f.api, count);
  EXPECT_EQ(count, f.names);
  int entryPoints = 0;
  for (int i = 0; i < count; ++i) {
    // The underscore in the prefix matters: "GL_" differs from "GLX_..." at the third character,
    // so a GLX name in the GL table would be reported. EXPECT lets the loop go on and list each
    // wrong name.
    EXPECT_EQ(std::strncmp(names[i].name, f.prefix, std::strlen(f.prefix)), 0) << names[i].name;
    entryPoints += names[i].numEntryPoints;
  }
  EXPECT_EQ(entryPoints, f.entryPoints);
}

INSTANTIATE_TEST_SUITE_P(Apis, VorlGeneratedTables,
                         ::testing::Values(t_ApiFigures{vorl::e_GL, "GL_", 634, 2636},
                                           t_ApiFigures{vorl::e_GLX, "GLX_", 68, 92},
                                           t_ApiFigures{vorl::e_WGL, "WGL_", 57, 119}));

TEST(VorlGeneratedTables, GLXVersionsAreNoClassesAndForeignEntryPointsAreLeftOut)
{
  // The GLX library exports the entry points of its versions.
  EXPECT_EQ(findName(vorl::e_GLX, "GLX_VERSION_1_3"), nullptr);
  // glXAssociateDMPbufferSGIX needs the SGI digital-media header.
  const vorl::t_GeneratedName *dm = findName(vorl::e_GLX, "GLX_SGIX_dmbuffer");
  ASSERT_NE(dm, nullptr);
  EXPECT_EQ(dm->numEntryPoints, 0);
  const vorl::t_GeneratedName *pbuffer = findName(vorl::e_GLX, "GLX_SGIX_pbuffer");
  ASSERT_NE(pbuffer, nullptr);
  // Must be an ASSERT: entryPoints[4] below exists only when there are five.
  ASSERT_EQ(pbuffer->numEntryPoints, 5);
  EXPECT_STREQ(pbuffer->entryPoints[0], "glXCreateGLXPbufferSGIX");
  EXPECT_STREQ(pbuffer->entryPoints[4], "glXGetSelectedEventSGIX");
  const vorl::t_GeneratedName *wgl = findName(vorl::e_WGL, "WGL_ARB_pbuffer");
  ASSERT_NE(wgl, nullptr);
  ASSERT_EQ(wgl->numEntryPoints, 5);
  EXPECT_STREQ(wgl->entryPoints[0], "wglCreatePbufferARB");
}

TEST(VorlGeneratedClasses, WGLNeverLoadsAndForeignGLXNamesAlwaysDo)
{
  vorl::vorlPlugin_WGL_ARB_pbuffer wgl(false);
  EXPECT_STREQ(wgl.getIdString(), "WGL_ARB_pbuffer");
  EXPECT_FALSE(wgl.init(0));
  // The table gives this name no entry points, so there is no address to resolve and init()
  // succeeds without a display.
  vorl::vorlPlugin_GLX_SGIX_dmbuffer dm(false);
  EXPECT_TRUE(dm.init(0));
}

// A display of the X server the tests run under (ctest starts Xvfb).
class VorlGLX : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Display = XOpenDisplay(nullptr);
    ASSERT_NE(m_Display, nullptr) << "no X display";
    m_Screen = DefaultScreen(m_Display);
  }
  void TearDown() override
  {
    // GoogleTest runs TearDown() even when the ASSERT in SetUp() has failed, so the display can be
    // null here.
    if (m_Display != nullptr) {
      XCloseDisplay(m_Display);
    }
  }
  bool offered(const char *name) const
  {
    // Spaces around both the list and the name make only whole names match, the first and last
    // included; a longer name that merely begins with the wanted one does not count.
    const std::string all = std::string(" ") + glXQueryExtensionsString(m_Display, m_Screen) + " ";
    return all.find(std::string(" ") + name + " ") != std::string::npos;
  }

  Display *m_Display = nullptr;
  int m_Screen = 0;
};

TEST_F(VorlGLX, FBConfigEntryPointsAnswerAsTheCoreOnes)
{
  if (!offered("GLX_SGIX_fbconfig")) {
    GTEST_SKIP() << "GLX_SGIX_fbconfig is not offered here";
  }
  vorl::vorlPlugin_GLX_SGIX_fbconfig plugin(false);
  ASSERT_TRUE(plugin.init(0));
  EXPECT_TRUE(plugin.isAvailable());
  const int attribs[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
  int viaExtension = 0, viaCore = 0;
  GLXFBConfigSGIX *sgix =
      vorl::glXChooseFBConfigSGIX(m_Display, m_Screen, const_cast<int *>(attribs), &viaExtension);
  GLXFBConfig *core = glXChooseFBConfig(m_Display, m_Screen, attribs, &viaCore);
  ASSERT_NE(sgix, nullptr);
  ASSERT_NE(core, nullptr);
  EXPECT_GT(viaExtension, 0);
  EXPECT_EQ(viaExtension, viaCore);
  // The start values differ, so the comparison fails if neither call writes an answer.
  int idExtension = -1, idCore = -2;
  EXPECT_EQ(vorl::glXGetFBConfigAttribSGIX(m_Display, sgix[0], GLX_FBCONFIG_ID_SGIX, &idExtension), Success);
  glXGetFBConfigAttrib(m_Display, core[0], GLX_FBCONFIG_ID, &idCore);
  EXPECT_EQ(idExtension, idCore);
  XFree(sgix);
  XFree(core);
}

TEST_F(VorlGLX, PbufferStubLoadsItsNameOnFirstCallAndCreatesAPbuffer)
{
  if (!offered("GLX_SGIX_pbuffer")) {
    GTEST_SKIP() << "GLX_SGIX_pbuffer is not offered here";
  }
  const int attribs[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
  int n = 0;
  GLXFBConfig *configs = glXChooseFBConfig(m_Display, m_Screen, attribs, &n);
  ASSERT_NE(configs, nullptr);
  int pbufferAttribs[] = {None};
  // Captures just the first call. The expected text needs GLX_SGIX_pbuffer to be still unloaded in
  // this process, so no earlier test here may call one of its stubs.
  testing::internal::CaptureStderr();
  GLXPbufferSGIX pbuffer = vorl::glXCreateGLXPbufferSGIX(m_Display, configs[0], 32, 16, pbufferAttribs);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "vorL - loading extension GLX_SGIX_pbuffer (triggered by glXCreateGLXPbufferSGIX)\n"
                 "[ OK ] GLX_SGIX_pbuffer (required)\n");
  ASSERT_NE(pbuffer, GLXPbufferSGIX(0));
  unsigned int width = 0, height = 0;
  vorl::glXQueryGLXPbufferSGIX(m_Display, pbuffer, GLX_WIDTH_SGIX, &width);
  vorl::glXQueryGLXPbufferSGIX(m_Display, pbuffer, GLX_HEIGHT_SGIX, &height);
  EXPECT_EQ(width, 32u);
  EXPECT_EQ(height, 16u);
  vorl::glXDestroyGLXPbufferSGIX(m_Display, pbuffer);
  XFree(configs);
}

} // namespace

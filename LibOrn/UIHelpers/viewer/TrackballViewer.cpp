// TrackballViewer: a stand-alone 3D viewer of a scene of bars (a helix of
// mitred flat bars around the three axes), driven by the trackball viewer.
//
//   TrackballViewer [--drag x0,y0,x1,y1] [--frames N] [--screenshot file.png]
//                   [--width W] [--height H]
//
// Without options it runs until the window is closed.  --drag replays a
// left-button drag from (x0, y0) to (x1, y1) (window pixels) over ten
// frames through the window module's event path; --frames ends the program
// after N frames, and --screenshot writes the last frame (read back with
// the program's own screen capture) as a PNG file.

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GPUHelpers/Screen.h"
#include "LibOrn/GPUHelpers/SimpleMesh.h"
#include "LibOrn/Image/ImageFormat.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/UIHelpers/SimpleUI.h"
#include "LibOrn/UIHelpers/TrackballUI.h"

#include <tclap/CmdLine.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

using LibOrn::GPUHelpers::SimpleMesh;
using LibOrn::Math::Matrix4x4;
using LibOrn::Math::Tuple;
namespace SimpleUI = LibOrn::UIHelpers::SimpleUI;
namespace TrackballUI = LibOrn::UIHelpers::TrackballUI;
typedef Tuple<float, 3> v3f;
typedef Tuple<float, 2> v2f;

const int c_DragFrames = 10;

struct t_Run
{
  SimpleMesh *bars = nullptr;
  int frame = 0;
  int frames = -1; // end after this many frames; -1 never
  bool drag = false;
  int dragFrom[2] = {0, 0};
  int dragTo[2] = {0, 0};
  int dragStart = 3; // frame of the press
  std::string screenshot;
  unsigned width = 800, height = 600;
};
t_Run g_Run;

void recordScene(SimpleMesh &bars)
{
  SimpleMesh::t_Mesh &m = bars.mesh();
  m.begin(GL_TRIANGLES);
  // Axes: x red, y green, z blue, one unit long.
  const v3f axes[3] = {v3f(1, 0, 0), v3f(0, 1, 0), v3f(0, 0, 1)};
  for (int a = 0; a < 3; ++a) {
    m.color0_4(axes[a].x, axes[a].y, axes[a].z, 1.0f);
    const v3f u = axes[(a + 1) % 3], v = axes[(a + 2) % 3];
    bars.addBar(v3f(0.0f), axes[a], std::make_pair(u, v), v2f(0.05f, 0.05f), v2f(0.05f, 0.05f));
  }
  // A helix of flat bars rising around z, like the tracks of a preview.
  const int n = 96;
  std::vector<v3f> p;
  for (int i = 0; i <= n + 1; ++i) {
    const float t = float(i) / float(n);
    const float angle = t * 4.0f * 3.14159265f;
    p.push_back(v3f(0.6f * std::cos(angle), 0.6f * std::sin(angle), 0.8f * t));
  }
  for (int i = 1; i < n; ++i) {
    const float t = float(i) / float(n);
    m.color0_4(1.0f - t, 0.5f, t, 1.0f);
    bars.addFlatBar(p[size_t(i - 1)], p[size_t(i)], p[size_t(i + 1)], p[size_t(i + 2)], v2f(0.06f, 0.03f));
  }
  m.end();
}

void replayDrag()
{
  const int step = g_Run.frame - g_Run.dragStart;
  if (!g_Run.drag || step < 0 || step > c_DragFrames + 1) {
    return;
  }
  const float t = float(std::min(step, c_DragFrames)) / float(c_DragFrames);
  const unsigned x = unsigned(std::lround(g_Run.dragFrom[0] + t * (g_Run.dragTo[0] - g_Run.dragFrom[0])));
  const unsigned y = unsigned(std::lround(g_Run.dragFrom[1] + t * (g_Run.dragTo[1] - g_Run.dragFrom[1])));
  if (step == 0) {
    SimpleUI::onMouseButtonPressed(x, y, 1, 1);
  } else if (step <= c_DragFrames) {
    SimpleUI::glfwMouseMove(SimpleUI::glfw_window, double(x), double(y));
  } else {
    SimpleUI::onMouseButtonPressed(x, y, 1, 2);
  }
}

void render()
{
  ++g_Run.frame;
  replayDrag();
  LibOrn::GPUHelpers::clearScreen(3, 0.16f, 0.17f, 0.2f, 1.0f, 1.0f, 0);
  const float aspect = float(g_Run.width) / float(std::max(g_Run.height, 1u));
  const Matrix4x4<float> proj = Matrix4x4<float>::perspective(0.8f, aspect, 0.05f, 100.0f);
  SimpleMesh &bars = *g_Run.bars;
  bars.begin();
  bars.setViewProj(proj * TrackballUI::matrix());
  bars.setAlpha(1.0f);
  bars.mesh().render();
  bars.end();
  if (g_Run.frames >= 0 && g_Run.frame >= g_Run.frames) {
    if (!g_Run.screenshot.empty()) {
      LibOrn::Memory::Pointer::AutoPtr<LibOrn::Image::Image_generic<unsigned char, 4>> shot =
          LibOrn::GPUHelpers::captureScreen();
      LibOrn::Image::saveImage(g_Run.screenshot.c_str(), shot.raw());
      std::cerr << "[TrackballViewer] wrote " << g_Run.screenshot << " (" << shot->w() << " x " << shot->h()
                << ")" << std::endl;
    }
    SimpleUI::glfwClose(SimpleUI::glfw_window);
  }
}

void reshape(unsigned w, unsigned h)
{
  g_Run.width = w;
  g_Run.height = h;
  LibOrn::GPUHelpers::Renderer::setViewport(0, 0, w, h);
}

bool parsePair(const std::string &text, int (&from)[2], int (&to)[2])
{
  return std::sscanf(text.c_str(), "%d,%d,%d,%d", &from[0], &from[1], &to[0], &to[1]) == 4;
}

} // namespace

int main(int argc, char **argv)
{
  try {
    TCLAP::CmdLine cmd("Stand-alone trackball viewer of a scene of bars", ' ', "1.0");
    TCLAP::ValueArg<std::string> drag("", "drag", "left drag x0,y0,x1,y1 in window pixels", false, "",
                                      "x0,y0,x1,y1", cmd);
    TCLAP::ValueArg<int> frames("", "frames", "end after this many frames", false, -1, "N", cmd);
    TCLAP::ValueArg<std::string> shot("", "screenshot", "PNG file of the last frame", false, "", "file", cmd);
    TCLAP::ValueArg<unsigned> width("", "width", "window width", false, 800, "pixels", cmd);
    TCLAP::ValueArg<unsigned> height("", "height", "window height", false, 600, "pixels", cmd);
    cmd.parse(argc, argv);
    if (drag.isSet() && !parsePair(drag.getValue(), g_Run.dragFrom, g_Run.dragTo)) {
      std::cerr << "[TrackballViewer] --drag wants four integers x0,y0,x1,y1, not '" << drag.getValue() << "'"
                << std::endl;
      return 2;
    }
    g_Run.drag = drag.isSet();
    g_Run.frames = frames.getValue();
    g_Run.screenshot = shot.getValue();
    g_Run.width = std::max(width.getValue(), 16u);
    g_Run.height = std::max(height.getValue(), 16u);
    if (!g_Run.screenshot.empty() && g_Run.frames < 0) {
      g_Run.frames = g_Run.dragStart + c_DragFrames + 4;
    }

    TrackballUI::onRender = render;
    TrackballUI::onReshape = reshape;
    TrackballUI::init(g_Run.width, g_Run.height, "Brivo trackball viewer", argv, argc);
    TrackballUI::setRadius(3.0f);
    TrackballUI::trackball().init(g_Run.width, g_Run.height);
    TrackballUI::trackball().setCenter(v3f(0.0f, 0.0f, 0.4f));
    TrackballUI::rotation() = LibOrn::Math::Quaternion<float>(v3f(1, 0, 0), -1.1f);
    reshape(g_Run.width, g_Run.height);
    {
      LibOrn::Memory::Pointer::AutoPtr<SimpleMesh> bars = new SimpleMesh();
      recordScene(*bars);
      g_Run.bars = bars.raw();
      TrackballUI::loop();
      g_Run.bars = nullptr;
    }
    TrackballUI::shutdown();
  } catch (const LibOrn::Errors::Fatal &e) {
    std::cerr << "[FATAL] " << e.message() << std::endl;
    return 1;
  } catch (const TCLAP::ArgException &e) {
    std::cerr << "[TrackballViewer] " << e.error() << " (" << e.argId() << ")" << std::endl;
    return 2;
  }
  return 0;
}

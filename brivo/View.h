#pragma once
// The 3D view of the main window: the camera (a trackball), the scene
// renderer chosen by name, the scene boxes, the scene refresh when the
// script or its inputs change, and the frame (clear, camera, scene,
// overlays, interface, screenshots).  Also picking, screenshots and preview
// images.  Everything runs on the main thread, which owns the GL context.
//
// Window coordinates are pixels with the origin at the top left; scene units
// are millimetres; matrices are row-major and act on column vectors.

#include "brivo/ProgramPlugins.h"

#include "libcsgtree/CSGTree.h"

#include "LibOrn/Image/Image.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Quaternion.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Memory/DHAutoPtr.h"
#include "LibOrn/UIHelpers/Trackball.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Application;
class DynamicLinker;
class SceneRenderer;

// Told which part of the scene a left click hit.
class ViewPickCallback
{
public:
  virtual ~ViewPickCallback() {}
  // (x, y) in pixels of the 3D viewport; an empty node and (-1, -1, -1) for
  // point and normal when the click hit nothing.
  virtual void run(unsigned x, unsigned y, LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> node,
                   LibOrn::Math::v3f point, LibOrn::Math::v3f normal)
  {
  }
};

// Draws extra content after the scene and before the axis gizmo.
class ViewDrawCallback
{
public:
  virtual ~ViewDrawCallback() {}
  virtual void draw() {}
};

class View
{
public:
  typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
  typedef LibOrn::Geometry::AAB<3, float> t_Box;
  typedef LibOrn::Image::Image_generic<unsigned char, 3> t_RGBImage;
  typedef t_SceneRendererFactory t_RendererFactory;

  // Reads "ui_font_size" (leading digits; otherwise 15), starts the
  // interface binding, sets up the trackball (up axis -Z, no roll).  Needs
  // the GL context.
  explicit View(Application *application);
  // Writes "ui_font_size" ("%f"), stops the interface binding.
  virtual ~View();
  View(const View &) = delete;
  View &operator=(const View &) = delete;

  // ---- Scene -------------------------------------------------------------
  virtual void preSceneChanged() {}
  // Renderer's scene change, errors, boxes and brush colours.
  virtual void onSceneChanged();
  // Builds the renderer registry and creates the renderer named (the first
  // available built-in one for an empty name); front view.
  virtual void init(std::string rendererName);
  // Renderer viewport and trackball for a window of w x h pixels.  Needs a
  // renderer (assertion).
  virtual void createViewport(int w, int h);
  // Part offsets of the selected service back to 0.
  virtual void resetTransforms();
  void setRenderer(const std::string &name);
  // Names of the renderer registry, in its order.
  std::vector<std::string> rendererNames() const;
  SceneRenderer *renderer() const { return m_Renderer.get(); }
  void setCSGTree(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> root);
  // Re-runs the scene root when an update was requested or its inputs
  // changed.
  void renderUpdateScene();
  void updateModelAndTightBoxes();

  // ---- Camera ------------------------------------------------------------
  virtual t_Matrix getViewMatrix() const;
  virtual t_Matrix getProjectionMatrix() const;
  // The perspective projection (vertical field of view 45 degrees, the
  // renderer's aspect ratio) between near n and far f.
  t_Matrix perspective(float n, float f) const;
  virtual std::pair<float, float> getZNearFar() const;
  virtual LibOrn::Math::v3f getViewPos() const;
  virtual LibOrn::Math::Quaternion<float> getViewRotation() const;
  void setViewMatrixTranslation(const LibOrn::Math::v3f &t);
  void setViewMatrixRotation(const LibOrn::Math::Quaternion<float> &q);
  void setCenterOfRotation(const LibOrn::Math::v3f &c);
  // Frames the tight box of the scene: its centre on the view axis at three
  // times its largest extent; an empty or flat box gives the default view
  // from (0, -30, -300).
  void translateToSceneCenter();
  // Preset views 0..9 (keys '0' to '9'); others do nothing.
  void setCameraPosition(unsigned preset);
  // True when the whole model box lies beyond the near plane.
  bool sceneIsAllBeyondNearPlane() const;
  // (nearest, farthest) distance of the box's corners along the viewing
  // direction of m; (+max, -max) for an empty box.
  static std::pair<float, float> boxZRange(const t_Box &box, const t_Matrix &m);

  // ---- Frame ---------------------------------------------------------------
  // One frame (see the .cpp for the order).
  virtual void render();
  virtual void relayout();
  virtual void renderAxis();
  virtual void renderStep() {}
  virtual void preRender() {}
  virtual void renderSetTheme();
  virtual void renderSetupView();
  virtual void preRenderModel() {}
  virtual void renderModel_preFrame() {}
  virtual void renderModel_postFrame() {}
  virtual void postRenderModel() {}
  virtual void postRender() {}
  void renderCircle();
  void renderGlobalTightProcessingBoxes();
  void setLeftOverlap(int pixels);

  // ---- Input ---------------------------------------------------------------
  virtual void dragDrop(unsigned count, const char **paths) {}
  virtual void reshape(unsigned w, unsigned h);
  virtual void mouseMotion(unsigned x, unsigned y);
  virtual void mouseWheel(int d);
  virtual void mouseButton(unsigned x, unsigned y, unsigned button, unsigned flags);
  virtual void mouseEnters() {}
  virtual void mouseLeaves();
  virtual void scanCodePressed(unsigned code);
  virtual void scanCodeUnpressed(unsigned code);
  // True when the view or the interface used the key.
  virtual bool keyPressed(unsigned char key);
  virtual void keyUnpressed(unsigned char key) {}
  void showCursor(bool show) const;

  // ---- Picking, screenshots, previews -------------------------------------
  void setPickCallback(const LibOrn::Memory::Pointer::AutoPtr<ViewPickCallback> &cb) { m_PickCallback = cb; }
  void setDrawCallback(const LibOrn::Memory::Pointer::AutoPtr<ViewDrawCallback> &cb) { m_DrawCallback = cb; }
  LibOrn::Memory::Pointer::AutoPtr<ViewPickCallback> getPickCallback() const { return m_PickCallback; }
  void raisePickCallback(unsigned x, unsigned y, LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> node,
                         LibOrn::Math::v3f point, LibOrn::Math::v3f normal);
  // Saves the next free "shot%04d.png" of the current folder: the whole
  // window with the interface, or the 3D viewport without.  Returns the
  // name, empty when none was written.
  std::string doTakeScreenshot(bool withInterface);
  // The scene seen from the preview camera (turned 45 degrees, 30 degrees
  // above the horizon) at width x height, rendered off-screen; the camera
  // and the renderer's resolution are left as they were.  Null when the
  // scene has errors or a side is 0 (or above 8192).
  std::shared_ptr<t_RGBImage> getPreview(unsigned width, unsigned height);

  Application *m_Application; // not owned
  std::shared_ptr<std::map<std::string, t_RendererFactory>> m_RendererFactories;
  std::shared_ptr<SceneRenderer> m_Renderer;
  t_Box m_TightBox, m_ProcessingBox, m_ModelBox;
  float m_FontSize = 15.0f;
  bool m_CtrlDown = false, m_AltDown = false, m_ShiftDown = false;
  bool m_ShowROIs = false;
  bool m_ShowAxis = true;
  bool m_CursorShown = true;
  bool m_HoverCircleEnabled = true;
  bool m_Orthographic = false;
  bool m_MouseDown = false;
  LibOrn::UIHelpers::Trackball m_Trackball;
  LibOrn::Memory::Pointer::AutoPtr<ViewPickCallback> m_PickCallback;
  LibOrn::Memory::Pointer::AutoPtr<ViewDrawCallback> m_DrawCallback;
  float m_ZNear = 1.0f, m_ZFar = 2000.0f;
  int m_WindowWidth = -1, m_WindowHeight = -1;
  bool m_SceneHasErrors = false;
  bool m_SceneRefreshed = false;
  bool m_SceneChanged = false;
  int m_ViewportOffsetX = 0, m_ViewportOffsetY = 0;
  int m_LeftOverlap = 0;
  bool m_ScreenshotRequested = false;
  bool m_ScreenshotWithUIRequested = false;
  // Set by the script function screenshot: a screenshot without the
  // interface at the next frame.
  bool m_TakeScreenshot = false;
  bool m_ToggleRollRequested = false;
  bool m_AllowRoll = false;
  bool m_Opaque = true;
  bool m_TrackballFrozen = false;
  bool m_HoverHit = false;
  LibOrn::Math::v3f m_HoverPoint, m_HoverNormal;
  float m_CircleDiameter = 0.0f;
  bool m_CircleOnTop = true;
  std::vector<LibOrn::Math::v3f> m_MeasurePoints;

  // All sixteen elements 0 (projection matrices start from it).
  static t_Matrix zeroMatrix();

  // Process-wide: screenshot names are tried from here on.
  static int s_ScreenshotCounter;
};

#pragma once
// The 3D view of the main window (camera, scene renderer, frame, picking,
// screenshots, previews).

#include "libcsgtree/CSGTree.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Memory/DHAutoPtr.h"

#include <string>

class Application;

class View
{
public:
  explicit View(Application *application);
  virtual ~View();

  virtual void preSceneChanged() {}
  virtual void onSceneChanged() {}
  virtual void init(std::string rendererName) {}
  virtual void createViewport(int w, int h) {}
  virtual void resetTransforms() {}
  virtual void render() {}
  virtual void dragDrop(unsigned count, const char **paths) {}
  virtual void reshape(unsigned w, unsigned h) {}
  virtual void mouseMotion(unsigned x, unsigned y) {}
  virtual void mouseWheel(int d) {}
  virtual void mouseButton(unsigned x, unsigned y, unsigned button, unsigned flags) {}
  virtual void scanCodePressed(unsigned code) {}
  virtual void scanCodeUnpressed(unsigned code) {}
  virtual bool keyPressed(unsigned char key) { return false; }
  virtual void keyUnpressed(unsigned char key) {}

  void setCSGTree(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> root) {}
  void translateToSceneCenter() {}

  LibOrn::Geometry::AAB<3, float> m_TightBox;
  bool m_SceneChanged = false;
  bool m_TakeScreenshot = false;

protected:
  Application *m_Application;
};

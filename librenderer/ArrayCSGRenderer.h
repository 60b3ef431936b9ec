#pragma once
// ArrayCSGRenderer: the "Default Renderer" (fragment lists evaluated with an
// ArrayCSGProcessor, deferred shading).  Available when the OpenGL context
// offers GL_ARB_clear_buffer_object.

#include "librenderer/DexelCSGRenderer.h"
#include "librenderer/RendererPlugins.h"

#include <string>
#include <vector>

class ArrayCSGRenderer : public DexelCSGRenderer
{
public:
  // The primitive kinds of the linker's rasterizable plug-ins made for
  // DexelCSGProcessor are added to the built-in ones (RendererPlugins.h).
  // Needs the GL context current.
  ArrayCSGRenderer(const DynamicLinker &linker, t_CSGTreeHandle root);
  ~ArrayCSGRenderer() override;

  static const std::string &staticName();
  // The OpenGL extensions the renderer needs.
  static const std::vector<std::string> &requiredExtensions();
  // Whether every required extension was validated by the loader.
  static bool staticAvailable();

  std::string name() const override { return staticName(); }
  bool available() const override { return staticAvailable(); }
};

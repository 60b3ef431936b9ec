/*
 * Builds a DexelCSGRenderer that evaluates its scene with an ArrayCSGProcessor, giving the same
 * tree to the base class and to the processor.
 */
#include "librenderer/ArrayCSGRenderer.h"

#include "vorl/vorl.h"

#include <typeindex>

// The one extension the renderer needs, asked for so that the loader can
// answer staticAvailable before any processor exists.
VORL_LOAD(GL_ARB_clear_buffer_object)

ArrayCSGRenderer::ArrayCSGRenderer(const DynamicLinker &linker, t_CSGTreeHandle root) : DexelCSGRenderer(root)
{
  m_Processor.reset(new ArrayCSGProcessor());
  m_Processor->setCSGTree(root);
  // Plug-ins are looked up under the base type DexelCSGProcessor, not ArrayCSGProcessor, so
  // factories have to be registered for that type to be found here.
  for (const t_RasterizablePrimitiveCreators &factory :
       RendererPlugins::rasterizableFactories(linker, std::type_index(typeid(DexelCSGProcessor)))) {
    registerRasterizables(factory);
  }
}

ArrayCSGRenderer::~ArrayCSGRenderer() {}

const std::string &ArrayCSGRenderer::staticName()
{
  static const std::string s_Name = "Default Renderer";
  return s_Name;
}

const std::vector<std::string> &ArrayCSGRenderer::requiredExtensions()
{
  static const std::vector<std::string> s_Required = {"GL_ARB_clear_buffer_object"};
  return s_Required;
}

bool ArrayCSGRenderer::staticAvailable()
{
  return extensionsAvailable(requiredExtensions());
}

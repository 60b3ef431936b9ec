#pragma once
// Plug-in kinds that give the CSG processors resources of their own: new
// kinds of rasterizable primitives for the dexel CSG processor of the
// default renderer (asked for through RendererPlugins.h).  Program side of
// the interface (see ProgramPlugins.h).

#include "BrivoInterface/IPlugin.h"

#include "libcsg_context/RasterizablePrimitiveFactory.h"

#include <typeindex>

// Resources for a CSG processor class.
class IProcessorRessourcesPlugin : public virtual BrivoInterface::IPlugin
{
public:
  // The processor class the resources are for.
  virtual std::type_index processorType() = 0;
};

// Rasterizable primitives for new kinds of CSG leaves.
class IRasterizablePlugin : public virtual IProcessorRessourcesPlugin
{
public:
  // Creators keyed by the leaf's type.
  virtual t_RasterizablePrimitiveCreators rasterizableFactory() = 0;
};

#pragma once
// What the scene renderers need of the application's plug-in loader.
//
// The renderers are created with the loader (`DynamicLinker`, defined by the
// application) and the scene root.  They only ever ask it one thing: the
// factories of rasterizable primitives that loaded plug-ins offer for a
// processor type, in the order of the loader's plug-in names.  The
// application answers through the query installed here; until one is
// installed (tests, a program without plug-ins) no plug-in adds primitive
// kinds, and a renderer may be given any DynamicLinker reference, which it
// never dereferences.

#include "libcsg_context/RasterizablePrimitiveFactory.h"

#include <functional>
#include <typeindex>
#include <vector>

class DynamicLinker;

namespace RendererPlugins {

typedef std::function<std::vector<t_RasterizablePrimitiveCreators>(const DynamicLinker &linker,
                                                                   std::type_index processorType)>
    t_RasterizableQuery;

// Installs (or, with an empty function, removes) the application's query.
void setRasterizableQuery(const t_RasterizableQuery &query);
// The factories of the plug-ins of linker made for processorType; empty
// without an installed query.
std::vector<t_RasterizablePrimitiveCreators> rasterizableFactories(const DynamicLinker &linker,
                                                                   std::type_index processorType);

} // namespace RendererPlugins

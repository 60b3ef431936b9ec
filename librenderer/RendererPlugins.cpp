/*
 * Holds one program-wide query function and forwards requests for primitive factories to it.
 */
#include "librenderer/RendererPlugins.h"

namespace RendererPlugins {

namespace {

t_RasterizableQuery &installedQuery()
{
  // Built on first use, so a query can be installed even during another source file's static
  // initialisation.
  static t_RasterizableQuery s_Query;
  return s_Query;
}

} // namespace

void setRasterizableQuery(const t_RasterizableQuery &query)
{
  installedQuery() = query;
}

std::vector<t_RasterizablePrimitiveCreators> rasterizableFactories(const DynamicLinker &linker,
                                                                   std::type_index processorType)
{
  const t_RasterizableQuery &query = installedQuery();
  if (!query) {
    return std::vector<t_RasterizablePrimitiveCreators>();
  }
  return query(linker, processorType);
}

} // namespace RendererPlugins

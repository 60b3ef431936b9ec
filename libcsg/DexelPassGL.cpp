/*
 * Supplies the passes' shared shader text: the vertex stage, and the fragment header with
 * Staxelizer's fragment-list library inserted.
 */
#include "libcsg/DexelPassGL.h"

#include "libabuffer/Staxelizer.h"

#include "AutoBindShader/csg_pass.h"

namespace Dexel {

std::string passVertex()
{
  return AutoBindShader::csg_pass_precompiled().vpCode();
}

std::string passHeader()
{
  AutoBindShader::csg_pass_precompiled pass;
  pass.FragmentListLibrary = Staxelizer::fragmentListLibrary();
  return pass.fpCode();
}

} // namespace Dexel

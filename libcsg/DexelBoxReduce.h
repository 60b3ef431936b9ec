#pragma once
// The GPU reduction of per-pixel boxes to one box, shared by the tight-box
// measurements of the dexel buffer and of the fragment-list processor.

#include "LibOrn/GLHelpers/AutoBindShader.h"
#include "LibOrn/GLHelpers/GLBuffer.h"
#include "LibOrn/GPUHelpers/SimpleGeometry.h"

#include "AutoBindShader/csg_boxreduce.h"

#include <cstdint>

namespace Dexel {

typedef AutoBindShader::Shader<AutoBindShader::csg_boxreduce_precompiled> t_BoxReduceShader;

// boxes[0] holds R x R six-word boxes [min x, min y, min depth, max x,
// max y, max depth] (a pixel without surface: 2^24 three times, then 0
// three times); halving passes of shader, drawn with quad into the bound
// framebuffer (at least R x R), fold them into one, whose words are read
// back.  Both buffers hold at least 24 R^2 bytes; their contents are
// consumed.  R >= 1.
void reduceBoxes(t_BoxReduceShader &shader, LibOrn::GPUHelpers::SimpleGeometry &quad,
                 LibOrn::GLHelpers::GLTexBuffer boxes[2], unsigned int R, uint32_t words[6]);

} // namespace Dexel

#pragma once
// The vertex record of the readers of textured formats (OBJ, 3DS, MAP,
// PROC): position, normal, texture coordinate, 32 bytes, described by
// MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>, MVF_TEXCOORD0<float, 2>.

#include "LibOrn/Math/Tuple.h"

namespace LibOrn {
namespace Mesh {

struct t_PosNrmUvVertex
{
  Math::Tuple<float, 3> pos;
  Math::Tuple<float, 3> nrm;
  Math::Tuple<float, 2> uv;
};

} // namespace Mesh
} // namespace LibOrn

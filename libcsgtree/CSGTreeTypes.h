#pragma once
// The value and handle types the CSG tree model is written in.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Memory/DHAutoPtr.h"

class CSGTree;

namespace CSGTreeTypes {
typedef LibOrn::Math::Matrix4x4<float> t_Matrix; // placement, row by row, p' = M p
typedef LibOrn::Geometry::AAB<3, float> t_BBox;  // millimetres
typedef LibOrn::Math::Tuple<float, 3> t_Point;
} // namespace CSGTreeTypes

// The counted handle every node is held through.
typedef LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> t_CSGTreeHandle;

#pragma once
// The matrix stacks of OpenGL's fixed-function pipeline.  They exist only
// in a compatibility context; in a core-profile context (the program's own)
// every operation here does nothing and leaves no GL error.
//
// Matrix selector: 1 the projection matrix, 2 the modelview matrix, 4 the
// texture matrix (set only).  Any other value is a programming error: an
// assertion ends the process.  Except set, the operations leave the
// selected matrix mode current.  Angles in radians.

#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"

namespace LibOrn {
namespace GPUHelpers {
namespace Transform {

// Whether the current context has the fixed-function matrix stacks.
bool hasMatrixStacks();

void identity(unsigned int selector);
// The orthographic projection of gluOrtho2D (near -1, far 1).
void ortho2D(unsigned int selector, float left, float right, float bottom, float top);
void ortho2D(unsigned int selector, float left, float right, float bottom, float top, float znear,
             float zfar);
// gluPerspective with the vertical field of view fovy in radians.
void perspective(unsigned int selector, float fovy, float aspect, float znear, float zfar);
void lookat(unsigned int selector, const Math::Tuple<float, 3> &eye, const Math::Tuple<float, 3> &target,
            const Math::Tuple<float, 3> &up);
// Loads m (row by row, column vectors) so that the GL matrix equals it,
// then selects the modelview matrix again.
void set(unsigned int selector, const Math::Matrix4x4<float> &m);

} // namespace Transform
} // namespace GPUHelpers
} // namespace LibOrn

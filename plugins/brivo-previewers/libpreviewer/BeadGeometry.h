#pragma once
// The track pieces of the previewers on the CPU, in the single precision of
// their GLSL twins (shaders/previewer_tracks.glsl): the sphere and cut
// heights of a bead, the cut planes of a piece and the ray's interval
// through it.  The tests compare the programs' images with them.

#include "LibOrn/Math/Tuple.h"

namespace nubo {

typedef LibOrn::Math::Tuple<float, 4> t_V4;

// The radius of the disk that keeps the area pi r^2 when cut t above and
// below its centre; the bisection stops at 1e-6 or after 64 steps.
float diskSquashedRadius(float r, float t, int *steps = nullptr);

// Sphere (centre, radius) and cut heights (top, bottom; -1, -1 for a round
// bead) of a bead of centre c, width w and height h (negative: round).
void beadSphere(const LibOrn::Math::Tuple<float, 3> &c, float w, float h, t_V4 &sphere,
                LibOrn::Math::Tuple<float, 2> &heights);

// Top and bottom cut planes of the piece between two beads; all zero when
// the first bead is round or the axis vertical.
void clipPlanes(const t_V4 &s0, const t_V4 &s1, const LibOrn::Math::Tuple<float, 2> &h0,
                const LibOrn::Math::Tuple<float, 2> &h1, t_V4 &top, t_V4 &bottom);

// The ray parameters (o, unit d) through the piece, cuts applied; a miss
// has first > second.
LibOrn::Math::Tuple<float, 2> rayPieceInterval(const LibOrn::Math::Tuple<float, 3> &o,
                                               const LibOrn::Math::Tuple<float, 3> &d, const t_V4 &s0,
                                               const t_V4 &s1, const t_V4 &top, const t_V4 &bottom);

} // namespace nubo

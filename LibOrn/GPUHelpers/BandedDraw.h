#pragma once
// Full-viewport passes drawn a band of rows at a time, so that the time bound
// of the work (LibOrn::System::WorkBound) can stop them: the GPU runs one
// draw to its end once issued, and one draw of a costly program over a large
// viewport (a dense voxel grid, a deep ray march) runs for seconds or
// minutes.

#include <functional>

namespace LibOrn {
namespace GPUHelpers {

// Draws `draw`, a pass over the current viewport, `rows` rows of it at a
// time (the scissor restricts each draw; an enabled scissor box keeps
// applying), waits for each band to finish and checks the time bound after
// it.  With rows of 0, or as many as the viewport has, draws once.  The
// scissor state is restored, also when the bound throws.
void drawInBands(int rows, const std::function<void()> &draw);

// As drawInBands while a time bound is in force, with bands sized from the
// time the ones before took so that each takes a small part of a second;
// draws once, and waits for nothing, without a bound.
void drawBounded(const std::function<void()> &draw);

} // namespace GPUHelpers
} // namespace LibOrn

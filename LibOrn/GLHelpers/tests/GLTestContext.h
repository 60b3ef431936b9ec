#pragma once
// A hidden window with an OpenGL 4.3 core context for the GL tests of the
// GPU layer, made current and with the extension loader started.  One per
// test program, created on first use and kept until the program ends.

namespace LibOrn {
namespace GLHelpers {
namespace Testing {

// Creates the context on the first call; fails the calling test (and returns
// false) when no context can be created.
bool ensureGLContext();

} // namespace Testing
} // namespace GLHelpers
} // namespace LibOrn

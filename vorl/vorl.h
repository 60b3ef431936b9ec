#pragma once
// vorl: the OpenGL extension loader.
//
// Entry points beyond OpenGL 1.1 (except glActiveTexture, glBlendEquation and
// glTexImage3D, which the GL library exports) are called through pointers
// owned by the loader.  A unit requests the extensions and core versions it
// needs at file scope:
//
//   VORL_LOAD(GL_ARB_texture_float)      // optional
//   VORL_REQUIRE(GL_VERSION_3_0)         // the program cannot run without it
//
// The requests register before main; vorlInit(), called once a context is
// current, loads and validates every registered name, writes its report on
// standard error and ends the program with status -1 when a required name is
// missing.  An entry point whose name was not loaded is resolved by a stub on
// its first call.
//
// Include this header instead of <GL/gl.h>: it includes the GL headers first
// and then maps every loader entry point onto its plain OpenGL name.

#include "vorl/vorlCore.h"
#include "vorl/vorlGenerated.h"
#include "vorl/vorlMacros.h"

// A second unit requesting names already requested by vorlProbe.cpp: the
// registry keeps one plug-in per name, required when any request is.
#include "vorl/vorl.h"

VORL_REQUIRE(GL_ARB_texture_float)
VORL_LOAD(GL_ARB_sync)

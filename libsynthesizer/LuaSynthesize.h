#pragma once
// The script function synthesize(shape, exemplar, thickness, setting):
// a shell grown by example on a mesh or tessellated shape, returned as a
// voxel-volume shape; with a setting name, the 64^3 colour field is stored
// into that field setting through the host application.

#include "libsynthesizer/SynthesizeShape.h"

#include <string>

struct lua_State;
struct lua_Shape;
class Script;

void bindLuaModuleSynthesis(lua_State *L);

// The work of synthesize for a running script, at the given levels (the
// script function passes 8 and 6): the checks of the arguments (a nil shape,
// a missing exemplar file, before any GPU work), the synthesis, and with a
// setting name the colour field stored through the script host's
// application, spanning the volume's world box.
t_SynthesisResult synthesizeForScript(Script &script, const lua_Shape *shape, const std::string &exemplar,
                                      float thickness, const std::string &setting, int fineLevels,
                                      int colourLevels);

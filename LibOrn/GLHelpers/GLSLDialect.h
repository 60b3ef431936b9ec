#pragma once
// The GLSL dialects of the generated shader classes.  Every GLSL file of the
// system is written for desktop OpenGL 4.3 ("#version 430 core", attributes
// and varyings as inputs and outputs); the two switches every generated
// class carries, m_UseES and m_UseLegacy, select the other dialects, and
// the class's text functions pass their assembled text through inDialect:
//
//   m_UseES  m_UseLegacy  dialect
//   false    false        desktop GLSL 4.30 (the text as written)
//   true     false        GLSL ES 3.00: "#version 300 es", then a default
//                         float precision of mediump
//   false    true         legacy desktop GLSL: no version directive,
//                         attribute and varying declarations, the fragment
//                         colour written to gl_FragColor (gl_FragData[n]
//                         for an output at location n)
//   true     true         GLSL ES 1.00: the legacy form with the mediump
//                         float precision
//
// None of the other dialects has geometry, compute, mesh or task stages:
// their texts are empty there.  The rewriting is textual and covers the
// interface only (directive, precision, stage inputs and outputs); a
// program that uses later features (images, buffers, integer varyings...)
// still needs its own alternative, and fails to compile otherwise.

#include <string>

namespace AutoBindShader {

enum e_ShaderStage
{
  e_VertexStage,
  e_FragmentStage,
  e_GeometryStage,
  e_ComputeStage,
  e_MeshStage,
  e_TaskStage,
};

// The text of one stage (desktop GLSL 4.30) in the dialect the two switches
// select; the text itself when both are false.  Inputs and outputs are
// rewritten only where they stand alone on their line at file scope
// ("[layout(...)] [qualifiers] in|out <type> <name>[array];"), so function
// parameters and interface blocks are left as they are.
std::string inDialect(const std::string &code, e_ShaderStage stage, bool useES, bool useLegacy);

} // namespace AutoBindShader

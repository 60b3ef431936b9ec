#pragma once
// Wrappers of the generated shader classes.  Every GLSL program of the system
// is a GLSL file turned by the build (brivo_add_shaders, cmake/
// BrivoShaders.cmake) into a class AutoBindShader::<name>_precompiled that
// holds the text and one GLParameter per uniform; client code owns a
//
//   AutoBindShader::Shader<AutoBindShader::sh_bed_precompiled> m_Shader;
//
// calls init() once a context exists, then begin(), the setters of the
// uniform members, its draws, end().  Generated programs are not strict: a
// uniform the GLSL compiler removed is accepted and its setters do nothing.
// The GL program is released only by terminate().

#include "LibOrn/GLHelpers/GLCompute.h"
#include "LibOrn/GLHelpers/GLParameter.h"
#include "LibOrn/GLHelpers/GLShader.h"

#include <fstream>
#include <string>

namespace AutoBindShader {

// Standard Base64 decoding; stops at the first "=" or character outside the
// alphabet, a final partial group of 2 or 3 characters gives 1 or 2 bytes.
std::string decode(const std::string &text);

// Writes a source next to the program for inspection (dump flag); an
// unwritable file is ignored.
void dumpSource(const std::string &fileName, const std::string &source);

// The steps after building a generated program: non-strict binding of every
// uniform by name, and on the first build the upload of the initial values
// written in the GLSL text.
template <class T, class T_Program> void bindParameters(T &generated, T_Program &program, bool &firstInit)
{
  program.setStrict(false);
  generated.initParameters(program, firstInit);
  if (firstInit) {
    program.begin();
    generated.setInitialValues();
    program.end();
  }
  firstInit = false;
}

template <class T> class Shader : public T
{
public:
  // (Re)builds the program: the geometry parameters are stored by the first
  // call; a later call deletes the previous program first.
  void init(unsigned int inputType = 0, unsigned int outputType = 0, unsigned int maxVertices = 0)
  {
    if (m_FirstInit) {
      T::m_GeomInputType = inputType;
      T::m_GeomOutputType = outputType;
      T::m_GeomMaxVertices = maxVertices;
    }
    std::string vp = T::vpCode();
    std::string fp = T::fpCode();
    if (m_Dump) {
      dumpSource(std::string(T::shaderName()) + "_auto.vp", vp);
      dumpSource(std::string(T::shaderName()) + "_auto.fp", fp);
    }
    LibOrn::GLHelpers::GLShader::t_GeometryShaderNfo gs = T::gsCode();
    if (!m_FirstInit) {
      terminate();
    }
    m_Program.init(vp.empty() ? nullptr : vp.c_str(), fp.empty() ? nullptr : fp.c_str(),
                   gs.source.empty() ? nullptr : &gs);
    bindParameters(*this, m_Program, m_FirstInit);
  }
  void begin() { m_Program.begin(); }
  void end() { m_Program.end(); }
  void terminate() { m_Program.terminate(); }
  void setDump(bool dump) { m_Dump = dump; }
  LibOrn::GLHelpers::GLShader &program() { return m_Program; }

private:
  LibOrn::GLHelpers::GLShader m_Program;
  bool m_FirstInit = true;
  bool m_Dump = false;
};

template <class T> class Compute : public T
{
public:
  void init()
  {
    std::string cs = T::csCode();
    if (!m_FirstInit) {
      terminate();
    }
    if (m_Dump) {
      dumpSource(std::string(T::shaderName()) + "_auto.cs", cs);
    }
    m_Program.init(cs.c_str());
    bindParameters(*this, m_Program, m_FirstInit);
  }
  void begin() { m_Program.begin(); }
  void end() { m_Program.end(); }
  void terminate() { m_Program.terminate(); }
  void run(const LibOrn::Math::Tuple<int, 3> &groups) { m_Program.run(groups); }
  void run(const LibOrn::Math::Tuple<int, 3> &groups, const LibOrn::Math::Tuple<int, 3> &size)
  {
    m_Program.run(groups, size);
  }
  void setDump(bool dump) { m_Dump = dump; }
  LibOrn::GLHelpers::GLCompute &program() { return m_Program; }

private:
  LibOrn::GLHelpers::GLCompute m_Program;
  bool m_FirstInit = true;
  bool m_Dump = false;
};

// Needs GL_NV_mesh_shader: built from msCode(), fpCode() and, when the file
// has one, the task stage.
template <class T> class MeshShader : public T
{
public:
  void init()
  {
    std::string ms = T::msCode();
    std::string fp = T::fpCode();
    std::string ts = T::tsCode();
    if (!m_FirstInit) {
      terminate();
    }
    m_Program.init(ms.c_str(), fp.c_str(), ts.empty() ? nullptr : ts.c_str());
    bindParameters(*this, m_Program, m_FirstInit);
  }
  void begin() { m_Program.begin(); }
  void end() { m_Program.end(); }
  void terminate() { m_Program.terminate(); }
  void run(unsigned int first, unsigned int count) { m_Program.run(first, count); }
  LibOrn::GLHelpers::GLMeshShader &program() { return m_Program; }

private:
  LibOrn::GLHelpers::GLMeshShader m_Program;
  bool m_FirstInit = true;
};

} // namespace AutoBindShader

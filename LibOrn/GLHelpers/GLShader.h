#pragma once
// Shader programs: one compiled GLSL stage (loadGLSLProgram), the
// vertex/fragment(/geometry) program GLShader with the fixed attribute
// locations, and the scope guard of the legacy matrix stacks.
//
// Programs built here are strict: binding a GLParameter to a uniform the
// linked program lacks throws.  The owner releases the GL program with
// terminate(); there is no releasing destructor.

#include "vorl/vorl.h"

#include <string>

namespace LibOrn {
namespace GLHelpers {

// Every program object uniforms can be bound to.
class GLBaseShader
{
public:
  virtual bool isReady() const = 0;
  virtual bool isActive() const = 0;
  virtual bool isStrict() const = 0;
  virtual const char *name() const = 0;
  virtual unsigned int handle() const = 0;

protected:
  ~GLBaseShader() {}
};

// Compiles one stage of the given GL type; throws GLException with the
// compiler's log on failure (the log is also printed, in yellow).
unsigned int loadGLSLProgram(const char *source, unsigned int type);

// "vertex", "fragment", "geometry", "compute", "mesh", "task" or "unknown".
const char *stageName(unsigned int type);

// Reads the info log of a program object.
std::string programInfoLog(unsigned int program);

// The program name and begin/end state shared by GLShader, GLCompute and
// GLMeshShader.  'className' prefixes the messages of authorize().
class GLProgramObject : public GLBaseShader
{
public:
  bool isReady() const override { return m_Handle != 0; }
  bool isActive() const override { return m_Active; }
  bool isStrict() const override { return m_Strict; }
  const char *name() const override { return "[runtime]"; }
  unsigned int handle() const override { return m_Handle; }
  void setStrict(bool strict) { m_Strict = strict; }

  // Adopts an existing GL program name (nothing is compiled or checked).
  void init(unsigned int program) { m_Handle = program; }
  // Throws GLException when the program was never built.
  void authorize() const;
  void begin();
  void end();

protected:
  explicit GLProgramObject(const char *className)
      : m_Handle(0), m_Strict(true), m_Active(false), m_ClassName(className)
  {
  }
  ~GLProgramObject() {}

  unsigned int m_Handle;
  bool m_Strict;
  bool m_Active;
  const char *m_ClassName;
};

class GLShader : public GLProgramObject
{
public:
  // An optional geometry stage: its source and the geometry parameters
  // (carried, not used when compiling).
  struct t_GeometryShaderNfo
  {
    std::string source;
    unsigned int maxVertices;
    unsigned int inputType;
    unsigned int outputType;
  };

  GLShader() : GLProgramObject("GLShader") {}

  // Builds and links the program; a null source leaves its stage out.
  // Leaves no program current.  Call terminate() first to rebuild.
  void init(const char *vp, const char *fp, const t_GeometryShaderNfo *gs = nullptr);
  using GLProgramObject::init;
  void terminate();
};

// Pushes the texture, projection and model-view stacks on construction and
// pops them on destruction.  A core-profile context has no such stacks: there
// it does nothing.
class GLProtectMatrices
{
public:
  GLProtectMatrices();
  ~GLProtectMatrices();

private:
  bool m_Legacy;
};

} // namespace GLHelpers
} // namespace LibOrn

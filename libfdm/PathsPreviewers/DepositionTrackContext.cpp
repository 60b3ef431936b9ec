// The programs and targets of the deposition-track preview.

#include "libfdm/PathsPreviewers/DepositionTrackContext.h"

#include <string>

DepositionTrackContext::DepositionTrackContext(unsigned nTypes)
{
  // Has to precede init(), which builds the program with this array length.
  m_ShaderFirstPass.definitions = "#define nTypes " + std::to_string(nTypes);
  m_ShaderFirstPass.UNIFORM_INPUTS = false;
  m_ShaderFirstPass.init(0, 0, 0);
  m_ShaderSecondPass.init(0, 0, 0);
  m_Quad =
      LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUHelpers::SimpleQuad>(new LibOrn::GPUHelpers::SimpleQuad());
  static const char *c_Names[7] = {"a_layer",  "a_extruder",  "a_type",   "a_color",
                                   "a_height", "a_thickness", "a_mmatrix"};
  // Locations exist only once the program is linked, hence after init(). The names stand in the
  // order of attributeBuffering's parameters, so the array's entries can be passed on one by one.
  const GLuint program = m_ShaderFirstPass.program().handle();
  for (int i = 0; i < 7; ++i) {
    m_AttributeLocations[i] = glGetAttribLocation(program, c_Names[i]);
  }
}

DepositionTrackContext::~DepositionTrackContext()
{
  m_ShaderFirstPass.terminate();
  m_ShaderSecondPass.terminate();
}

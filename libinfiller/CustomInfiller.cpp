#include "libinfiller/CustomInfiller.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/StlHelpers.h"

#include <cctype>
#include <iostream>

CustomInfiller::CustomInfiller(const std::string &folder)
{
  const size_t slash = folder.rfind('/');
  m_Name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  const std::string file = folder + "/shader.glsl";
  if (!LibOrn::System::File::exists(file.c_str())) {
    throw LibOrn::Errors::Fatal("Custom infiller, shader file 'shader.glsl' missing in %s", folder.c_str());
  }
  m_Code = LibOrn::StlHelpers::loadFileIntoString(file.c_str());
  m_NumPasses = passesOf(m_Code);
  if (m_NumPasses < 0) {
    throw LibOrn::Errors::Fatal("[CustomInfiller] '%s': numPasses is more than %d", file.c_str(),
                                c_MaxPasses);
  }
}

int CustomInfiller::passesOf(const std::string &code)
{
  static const std::string c_Word = "numPasses";
  for (size_t at = code.find(c_Word); at != std::string::npos; at = code.find(c_Word, at + 1)) {
    size_t i = at + c_Word.size();
    while (i < code.size() && std::isspace((unsigned char)code[i])) {
      ++i;
    }
    if (i >= code.size() || code[i] != '=') {
      continue;
    }
    ++i;
    while (i < code.size() && std::isspace((unsigned char)code[i])) {
      ++i;
    }
    if (i >= code.size() || !std::isdigit((unsigned char)code[i])) {
      continue;
    }
    long long n = 0;
    for (; i < code.size() && std::isdigit((unsigned char)code[i]); ++i) {
      n = n * 10 + (code[i] - '0');
      if (n > c_MaxPasses) {
        return -1;
      }
    }
    return int(n);
  }
  return 1;
}

void CustomInfiller::setupContext_preShader(void *context, int brush)
{
  static_cast<CellularInfillerContext *>(context)->m_Shader.customCode = m_Code;
}

void CustomInfiller::setupContext_postShader(void *context, int brush)
{
  CellularInfillerContext &ctx = *static_cast<CellularInfillerContext *>(context);
  const auto infill_percentage = m_Metrics->getSetting("infill_percentage_" + std::to_string(brush));
  orn_assert(!infill_percentage.isNull());
  ctx.m_Shader.begin();
  ctx.appendTexture(ctx.bindParameter("u_Density", 0, infill_percentage), infill_percentage);

  const auto fail = [&](const std::string &what) {
    ctx.m_Shader.end();
    throw LibOrn::Errors::Fatal("[CustomInfiller] infiller '%s', brush %d: %s", m_Name.c_str(), brush,
                                what.c_str());
  };
  if (brush < 0 || size_t(brush) >= m_Metrics->m_BrushShaderValues.size()) {
    fail("the settings hold no parameter values for this brush");
  }
  const auto values = m_Metrics->m_BrushShaderValues[size_t(brush)].find(m_Name);
  const auto decls = m_Metrics->m_ShaderInfillerParameters.find(m_Name);
  const bool hasValues = values != m_Metrics->m_BrushShaderValues[size_t(brush)].end();
  const bool hasDecls = decls != m_Metrics->m_ShaderInfillerParameters.end();
  if (!hasValues || !hasDecls) {
    if (hasValues != hasDecls || (hasDecls && !decls->second.empty()) ||
        (hasValues && !values->second.empty())) {
      fail(hasValues ? "the settings do not declare its parameters"
                     : "the settings hold no parameter values");
    }
  }
  if (hasDecls) {
    for (const auto &d : decls->second) {
      if (!hasValues || values->second.count(d.first) == 0) {
        fail("no value of parameter '" + d.first + "'");
      }
    }
  }
  const unsigned program = ctx.m_Shader.program().handle();
  if (hasValues) {
    for (const auto &p : values->second) {
      if (!hasDecls || decls->second.count(p.first) == 0) {
        fail("parameter '" + p.first + "' is not declared");
      }
      const GLint loc = glGetUniformLocation(program, ("ui_" + p.first).c_str());
      switch (decls->second.at(p.first).first) {
      case EnumerableSettings::e_Bool:
        glUniform1i(loc, p.second.bool_value ? 1 : 0);
        break;
      case EnumerableSettings::e_Int:
        glUniform1i(loc, p.second.int_value);
        break;
      case EnumerableSettings::e_Float:
        glUniform1f(loc, p.second.float_value);
        break;
      default:
        std::cerr << "[CustomInfiller::setupContext_preShader] Unsupported type of uniform '" << p.first
                  << "' in shader infiller '" << m_Name << std::endl;
      }
    }
  }
  ctx.m_Shader.end();
}

void CustomInfiller::setupPass(void *context, int pass, int slice, float z, int brush)
{
  CellularInfillerContext &ctx = *static_cast<CellularInfillerContext *>(context);
  ctx.bindTextures();
  const unsigned program = ctx.m_Shader.program().handle();
  const GLint loc = glGetUniformLocation(program, "u_Pass");
  if (loc >= 0) {
    glUniform1i(loc, pass);
  }
  ctx.m_Shader.u_Nozzle_diameter.set(m_Metrics->infillerWallThickness_mm(brush));
  ctx.m_Shader.u_Layer_height.set(m_Metrics->z_layer_height_mm);
}

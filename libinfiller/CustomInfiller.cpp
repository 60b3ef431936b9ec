/*
 * Runs a pattern whose shader text comes from a folder. The constructor loads the text and settles
 * the pass count, so a bad folder fails before any GL work. During prepareInfill the first hook
 * hands the text to the program, and the second binds the density and the user's parameters once
 * for all slices. setupPass then supplies what each pass needs before the quad is drawn.
 */
#include "libinfiller/CustomInfiller.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/StlHelpers.h"

#include <cctype>
#include <iostream>

CustomInfiller::CustomInfiller(const std::string &folder, const t_CustomParameters &parameters)
    : CustomInfiller(folder)
{
  setParameters(parameters);
}

void CustomInfiller::setParameters(const t_CustomParameters &parameters)
{
  // The record is kept here whole and its cellular part again in the base, because generateInfill
  // and the density binding read the base's copy. Setting only one would let the two drift apart.
  m_Custom = parameters;
  setCellularParameters(parameters.cellular);
}

CustomInfiller::CustomInfiller(const std::string &folder)
{
  // The last path component becomes the name used in messages: "patterns/honey" gives "honey", and
  // a trailing slash would give an empty name.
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
  // No pass draws nothing: every layer would go without infill, unsaid.
  if (m_NumPasses == 0) {
    throw LibOrn::Errors::Fatal("[CustomInfiller] '%s': numPasses is 0, a shader draws at least one pass",
                                file.c_str());
  }
}

int CustomInfiller::passesOf(const std::string &code)
{
  static const std::string c_Word = "numPasses";
  // A plain text search that knows nothing of GLSL, so a match inside a shader comment counts too.
  // An occurrence not followed by "=" and a digit is passed over: in "numPasses == 2; numPasses =
  // 3" the first fails at the second "=", and the result is 3.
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
      // Stopping at the first excess keeps n small however many digits follow: 640 goes 6, 64, 640
      // and ends here.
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
  const t_InfillSetting &infill_percentage = m_Cellular.density;
  // glUniform writes to the program in use, so the bindings up to end() need it bound.
  ctx.m_Shader.begin();
  // The density is the first texture appended to the new context, which gives it index 0 and so
  // matches the unit passed here.
  ctx.appendTexture(ctx.bindParameter("u_Density", 0, infill_percentage), infill_percentage);

  // Ends the program before throwing, so a failure does not leave it bound. It never returns, and
  // the checks below rely on that.
  const auto fail = [&](const std::string &what) {
    ctx.m_Shader.end();
    throw LibOrn::Errors::Fatal("[CustomInfiller] infiller '%s', brush %d: %s", m_Name.c_str(), brush,
                                what.c_str());
  };
  if (!m_Custom.brushKnown) {
    fail("the settings hold no parameter values for this brush");
  }
  const t_CustomParameters::t_Values &values = m_Custom.values;
  const t_CustomParameters::t_Declarations &decls = m_Custom.declarations;
  const bool hasValues = m_Custom.hasValues;
  const bool hasDecls = m_Custom.hasDeclarations;
  // A record with neither values nor declarations passes, as for a shader without parameters. With
  // just one of the two it fails, even if that one is empty.
  if (!hasValues || !hasDecls) {
    if (hasValues != hasDecls || (hasDecls && !decls.empty()) || (hasValues && !values.empty())) {
      fail(hasValues ? "the settings do not declare its parameters"
                     : "the settings hold no parameter values");
    }
  }
  if (hasDecls) {
    // Checked in both directions: here each declaration needs a value, and the loop further down
    // refuses a value without a declaration.
    for (const auto &d : decls) {
      if (!hasValues || values.count(d.first) == 0) {
        fail("no value of parameter '" + d.first + "'");
      }
    }
  }
  const unsigned program = ctx.m_Shader.program().handle();
  if (hasValues) {
    for (const auto &p : values) {
      if (!hasDecls || decls.count(p.first) == 0) {
        fail("parameter '" + p.first + "' is not declared");
      }
      const GLint loc = glGetUniformLocation(program, ("ui_" + p.first).c_str());
      // The declared type picks which member of the value is read. An unsupported type is only
      // reported, and its uniform is left unset.
      switch (decls.at(p.first).first) {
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
  // Repeated for each pass because generateInfill clears the binding of unit 0 before it calls
  // this.
  ctx.bindTextures();
  const unsigned program = ctx.m_Shader.program().handle();
  const GLint loc = glGetUniformLocation(program, "u_Pass");
  if (loc >= 0) {
    glUniform1i(loc, pass);
  }
  // Read from the record at each pass, so a later setParameters changes these two at once, while
  // the density uniforms and the "ui_" values stay as prepareInfill bound them.
  ctx.m_Shader.u_Nozzle_diameter.set(m_Custom.beadWidthMm);
  ctx.m_Shader.u_Layer_height.set(m_Custom.layerHeightMm);
}

/*
 * Translates between path-type names, their positions in the shared preview-colour table, and the
 * bits packed into a legend word. Encoding and decoding both walk that table in its own order, so
 * its contents must not change while encoded words are in use.
 */
#include "plugins/brivo-previewers/libpreviewer/PathTypeRegistry.h"

#include "libservices/ApplicationService.h"

namespace nubo {

int pathTypeIndex(const std::string &name)
{
  int i = 0;
  for (const auto &entry : ApplicationServiceProcessor::m_PreviewColors) {
    if (entry.first == name) {
      return i;
    }
    ++i;
  }
  return i;
}

unsigned legendBit(const std::string &name)
{
  // The index has to stay below 16, or the bit lands in the tool half of the word.
  return 1u << unsigned(pathTypeIndex(name));
}

std::string pathTypeName(int index)
{
  int i = 0;
  for (const auto &entry : ApplicationServiceProcessor::m_PreviewColors) {
    if (i++ == index) {
      return entry.first;
    }
  }
  return std::string();
}

LibOrn::Math::Tuple<float, 3> previewColor(const std::string &name)
{
  return ApplicationServiceProcessor::m_PreviewColors.at(name);
}

unsigned registerPathType(t_PathTypes &types, const std::string &name)
{
  if (types.find(name) == types.end()) {
    types[name] = !(name == "Travel" || name == "Retract" || name == "Seam" || name == "Ironing");
  }
  return legendBit(name);
}

uint32_t legendWord(unsigned bit, int tool)
{
  uint32_t w = bit;
  if (tool >= 0 && tool < 16) {
    w |= 1u << unsigned(16 + tool);
  }
  return w;
}

bool legendWordOfPixel(float red, float green, uint32_t &word)
{
  // Tested before the casts because converting a negative float to an unsigned integer is
  // undefined.
  if (red < 0.0f) {
    return false;
  }
  // Red 4 and green 2 give 0x20004: path type 2, tool 1.
  word = (uint32_t(red) & 0xFFFFu) | ((uint32_t(green) & 0xFFFFu) << 16);
  return true;
}

void decodeLegendWord(uint32_t word, std::string &name, int &extruder)
{
  for (int b = 0; b < 16; ++b) {
    if (word & (1u << unsigned(b))) {
      name = pathTypeName(b);
      break;
    }
  }
  for (int b = 16; b < 32; ++b) {
    if (word & (1u << unsigned(b))) {
      extruder = b - 16;
      break;
    }
  }
}

} // namespace nubo

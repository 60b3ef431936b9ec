#pragma once
// The path-type registry and layer extents of the previewers, and the
// legend word every drawn element carries.
//
// Path-type index: the position of a name in the enumeration of the
// preview-colour table (ApplicationServiceProcessor::m_PreviewColors), the
// table's size for a name it lacks.  Legend bit: 1 << index.  Legend word:
// the legend bit in bits 0 to 15, and bit 16 + t for a tool t from 0 to 15
// (no tool bit for a negative tool or one above 15).
//
// In G-buffer target 2 the word travels exactly: red holds its low 16 bits
// and green its high 16 bits, each as a float (integers below 2^24 are
// exact); background pixels keep the clear colour (-1, 0, 0, 1).
//
// Layer extent: per layer the number of drawn elements and the box of its
// deposits; consecutive counts add up to element offsets.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nubo {

typedef std::pair<unsigned, LibOrn::Geometry::AAB<3, float>> t_LayerExtent;
typedef std::vector<t_LayerExtent> t_LayerExtents;
// Name -> shown, ordered by name.
typedef std::map<std::string, bool> t_PathTypes;

int pathTypeIndex(const std::string &name);
unsigned legendBit(const std::string &name);
// The name at `index` of the table's enumeration, "" beyond it.
std::string pathTypeName(int index);
// The colour of a name in the table; std::out_of_range for a missing name.
LibOrn::Math::Tuple<float, 3> previewColor(const std::string &name);

// Registers `name` (shown, except "Travel", "Retract", "Seam" and
// "Ironing", registered hidden; a known name keeps its flag) and returns
// its legend bit.
unsigned registerPathType(t_PathTypes &types, const std::string &name);

uint32_t legendWord(unsigned bit, int tool);

// The word of target 2's red and green values (see above); false for
// background (red negative).
bool legendWordOfPixel(float red, float green, uint32_t &word);
// The name of the lowest legend bit and the extruder of the lowest tool bit;
// each left unchanged when its half of the word has no bit.
void decodeLegendWord(uint32_t word, std::string &name, int &extruder);

} // namespace nubo

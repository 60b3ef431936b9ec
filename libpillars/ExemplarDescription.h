#pragma once
// The readable description the shipped exemplars are generated from
// (tools/pillarsgen), and the checks an exemplar must pass to serve a
// synthesis phase.
//
// A description is a text file of pieces, each drawn as an elevation:
//
//   // a comment runs to the end of the line
//   include other.txt          pieces of another file (relative path), here
//   piece <name>
//   view x                     columns run along x (or "view y": along y)
//     #  #  #                  the first row is the piece's top layer,
//     .  A  .                  the last one stands on the ground
//     .  0  .
//   end
//
// Tokens: "." empty (255), "#" part (253), "A" anchor (252), "F" foot
// (250), or a palette value 0..249 in decimal.  Rows of a piece have one
// length.  The pieces are laid side by side along x in file order, each
// starting at an even x with at least one empty column before it, all on
// the ground (z = 0); the grid is as deep and as high as the largest piece,
// and empty elsewhere.  The generated palette colours the pieces by family.

#include "libpillars/SlabVox.h"

#include <string>
#include <vector>

namespace PillarsBridges {

class Exemplar;

// Parses the description file at `path` into voxels and palette.  Throws
// LibOrn::Errors::Fatal naming the file and line of the first error (an
// unknown token or keyword, rows of different lengths, a piece without
// rows or not closed, an include that cannot be read or that loops).
t_SlabVox parseExemplarDescription(const std::string &path);
// The same from text; `name` stands for the file in messages and `folder`
// resolves includes.
t_SlabVox parseExemplarDescriptionText(const std::string &text, const std::string &name,
                                       const std::string &folder);

// The colours of the generated palette, 256 RGB entries.
std::vector<uint8_t> exemplarPalette();

// What keeps an exemplar from serving phase 1 or 2: a value of the phase's
// five lists or rules, or 252, 253, 255, that it does not hold.  One line
// per problem; empty when it can serve.
std::vector<std::string> exemplarProblems(const Exemplar &ex, int phase);

} // namespace PillarsBridges

#pragma once
// The exemplar of a support synthesis phase: a small hand-made voxel model
// whose palette values name the pieces of a support.  The synthesis learns
// from it only which value may sit directly next to which along each axis.
//
// Palette values are numbered as labels 0..num_lbls-1 in ascending value
// (254, "below the ground", always gets a label).  The adjacency is kept
// three ways: a byte matrix for single questions, per-label lists, and
// per-label Presence sets that the state or-s together when it propagates.
//
// An exemplar that cannot be used is refused at construction with
// LibOrn::Errors::Fatal naming its file: unreadable or short file, no empty
// voxel (255; its border neighbours are empty), or more than 128 labels.
// Nothing half-built is ever returned.  The part (253) takes over the
// neighbourhood of empty space; an exemplar without part voxels loads, and
// the synthesis state, which needs the part label, refuses it.

#include "libpillars/PillarsTables.h"
#include "libpillars/Presence.h"
#include "libpillars/SlabVox.h"

#include "LibOrn/Memory/Array.h"

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace PillarsBridges {

class Exemplar
{
public:
  // Reads the file (prints "Opening exemplar at:\t" and the path on
  // standard output), numbers the labels and builds the adjacency.
  explicit Exemplar(const std::string &path);
  // The same from voxels already in memory; `name` stands for the file in
  // messages.
  Exemplar(const t_SlabVox &vox, const std::string &name);
  ~Exemplar();

  // Replaces `voxels` and `palette` by the file's (no other member).
  void loadFromVox(const std::string &path);
  // Label numbering and `adjacency` from `voxels`; refuses the exemplar as
  // described above.
  void initConstraints();
  // `neigh_lists` and `neigh_sets` from `adjacency`.
  void prepareFastConstraintChecks();

  // Labels i, j in 0..num_lbls-1, direction d in 0..5.  adj1: the matrix
  // says label j may sit at offset neighs[d] from label i.  adj2: the same
  // question asked of the lists built by prepareFastConstraintChecks.
  bool adj1(int i, int j, int d) const;
  bool adj2(int i, int j, int d) const;
  // Allows what adj1(i, j, d) tests; lists and sets are not updated.
  void add_cstr(int i, int j, int d);

  // The label of a palette value; throws Fatal naming the exemplar's file
  // and `use` when the exemplar does not hold the value.
  int labelOf(uint8_t pal, const char *use) const;
  bool hasValue(uint8_t pal) const { return pal2id.count(pal) != 0; }

  LibOrn::Memory::Array::Array3D<uint8_t> voxels; // palette values, x fastest, z = 0 bottom
  std::vector<uint8_t> palette;                   // 768 bytes, 256 RGB entries
  int32_t num_lbls = 0;
  std::map<uint8_t, int> pal2id;
  std::map<int, uint8_t> id2pal;
  // num_lbls x num_lbls bytes; [i][j] bit 1/2/4 (x/y/z axis): label j may
  // sit directly on the negative side of label i along that axis.
  std::vector<uint8_t> adjacency;
  std::array<std::vector<std::vector<int>>, 6> neigh_lists; // [d][i]: labels allowed at neighs[d] from i
  std::array<std::vector<Presence>, 6> neigh_sets;          // the same as sets
  std::string name;                                         // the file, for messages

private:
  void takeVoxels(const t_SlabVox &vox);
  uint8_t neighbourValue(int x, int y, int z, int d) const;
};

// Debug listing: per label "\npal:\t" value+1 "\t", then per direction
// L, R, B, F, D, U its letter, "\t-->\t" and the allowed values (plus one)
// each followed by ", ".
std::ostream &operator<<(std::ostream &s, const Exemplar &e);

} // namespace PillarsBridges

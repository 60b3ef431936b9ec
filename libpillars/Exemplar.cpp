/*
 * Turns a voxel model into rules for which palette values may lie next to each other in each
 * direction. Both constructors take the voxels, number the palette values as labels, record
 * neighbouring pairs as bits in a matrix and expand that matrix into lists and sets. The steps
 * must run in this order, since each reads members filled by the one before.
 */
#include "libpillars/Exemplar.h"

#include "LibOrn/Errors/Fatal.h"

#include <iostream>
#include <set>

using LibOrn::Errors::Fatal;

namespace PillarsBridges {

Exemplar::Exemplar(const std::string &path) : name(path)
{
  loadFromVox(path);
  initConstraints();
  prepareFastConstraintChecks();
}

Exemplar::Exemplar(const t_SlabVox &vox, const std::string &nm) : name(nm)
{
  takeVoxels(vox);
  initConstraints();
  prepareFastConstraintChecks();
}

Exemplar::~Exemplar() = default;

void Exemplar::loadFromVox(const std::string &path)
{
  std::cout << "Opening exemplar at:\t" << path << std::endl;
  takeVoxels(readSlabVox(path, "exemplar"));
}

// Copies by linear index, so vox.cells must use the same order as voxels and hold no more cells
// than the three sizes multiplied. The palette ends up with exactly 768 entries, padded with zeros
// if shorter.
void Exemplar::takeVoxels(const t_SlabVox &vox)
{
  voxels.allocate(uint32_t(vox.size[0]), uint32_t(vox.size[1]), uint32_t(vox.size[2]));
  for (size_t i = 0; i < vox.cells.size(); ++i) {
    voxels[int(i)] = vox.cells[i];
  }
  palette = vox.palette;
  palette.resize(768, 0);
}

// Positions outside the model get a value too: e_PalBelow under the floor, e_PalEmpty beside or
// above.
uint8_t Exemplar::neighbourValue(int x, int y, int z, int d) const
{
  const int qx = x + neighs[d][0], qy = y + neighs[d][1], qz = z + neighs[d][2];
  if (qx < 0 || qy < 0 || qx >= int(voxels.xsize()) || qy >= int(voxels.ysize())) {
    return e_PalEmpty;
  }
  if (qz < 0) {
    return e_PalBelow;
  }
  if (qz >= int(voxels.zsize())) {
    return e_PalEmpty;
  }
  return voxels.at(qx, qy, qz);
}

void Exemplar::initConstraints()
{
  std::set<uint8_t> values;
  for (uint32_t i = 0; i < voxels.size(); ++i) {
    values.insert(voxels[int(i)]);
  }
  // neighbourValue can return this value even if no voxel has it; without a label for it,
  // pal2id.at() below would throw.
  values.insert(e_PalBelow);
  if (values.size() > size_t(Presence::c_MaxLabels)) {
    throw Fatal("[pillars] exemplar '%s': %zu distinct palette values (254 included), at most %d can be used",
                name.c_str(), values.size(), Presence::c_MaxLabels);
  }
  // Every voxel on the border has empty space beside or above it, so an
  // exemplar without empty voxels cannot describe its own neighbourhood.
  if (values.count(e_PalEmpty) == 0) {
    throw Fatal("[pillars] exemplar '%s': no empty voxel (palette value 255)", name.c_str());
  }
  num_lbls = int32_t(values.size());
  pal2id.clear();
  id2pal.clear();
  int l = 0;
  // The set is sorted, so labels follow palette order: values 3, 254 and 255 get labels 0, 1 and
  // 2.
  for (uint8_t v : values) {
    pal2id[v] = l;
    id2pal[l] = v;
    ++l;
  }
  const size_t n = size_t(num_lbls);
  adjacency.assign(n * n, 0);
  const int X = int(voxels.xsize()), Y = int(voxels.ysize()), Z = int(voxels.zsize());
  for (int z = 0; z < Z; ++z) {
    for (int y = 0; y < Y; ++y) {
      for (int x = 0; x < X; ++x) {
        const size_t a = size_t(pal2id.at(voxels.at(x, y, z)));
        for (int d = 0; d < e_NumDirections; ++d) {
          const size_t b = size_t(pal2id.at(neighbourValue(x, y, z, d)));
          // side[d] decides which voxel of the pair is the row. With n = 3, a = 0 and b = 2, side
          // 0 writes cell 2 and side 1 writes cell 6.
          if (side[d] == 0) {
            adjacency[a * n + b] |= face[d];
          } else {
            adjacency[b * n + a] |= face[d];
          }
        }
      }
    }
  }
  // The part may sit wherever empty space may: the exemplar cannot show the
  // part beside every piece, and the printed object replaces empty space.
  // (Without a part voxel there is nothing to extend; a synthesis, which
  // needs the part label, refuses such an exemplar.)
  if (values.count(e_PalPart) == 0) {
    return;
  }
  const size_t e = size_t(pal2id.at(e_PalEmpty)), t = size_t(pal2id.at(e_PalPart));
  // Whatever bit empty space has with label i, as row or as column, is given to the part as well.
  // Bits are only added, so pairs seen in the exemplar stay allowed.
  for (size_t i = 0; i < n; ++i) {
    for (uint8_t bit : {uint8_t(1), uint8_t(2), uint8_t(4)}) {
      if (adjacency[i * n + e] & bit) {
        adjacency[i * n + t] |= bit;
      }
      if (adjacency[e * n + i] & bit) {
        adjacency[t * n + i] |= bit;
      }
    }
  }
}

void Exemplar::prepareFastConstraintChecks()
{
  for (int d = 0; d < e_NumDirections; ++d) {
    neigh_lists[d].assign(size_t(num_lbls), std::vector<int>());
    Presence none;
    none.clear();
    neigh_sets[d].assign(size_t(num_lbls), none);
    for (int i = 0; i < num_lbls; ++i) {
      for (int j = 0; j < num_lbls; ++j) {
        if (adj1(i, j, d)) {
          neigh_lists[d][size_t(i)].push_back(j);
          neigh_sets[d][size_t(i)].set(j, true);
        }
      }
    }
  }
}

bool Exemplar::adj1(int i, int j, int d) const
{
  const size_t n = size_t(num_lbls);
  if (side[d] == 1) {
    return (adjacency[size_t(j) * n + size_t(i)] & face[d]) != 0;
  }
  return (adjacency[size_t(i) * n + size_t(j)] & face[d]) != 0;
}

// Searches the prepared list, where adj1 reads the matrix, so the two agree as long as the lists
// are up to date.
bool Exemplar::adj2(int i, int j, int d) const
{
  for (int k : neigh_lists[d][size_t(i)]) {
    if (k == j) {
      return true;
    }
  }
  return false;
}

// Changes the matrix alone: adj1 sees the new pair at once, but neigh_lists, neigh_sets and adj2
// do not until prepareFastConstraintChecks runs again.
void Exemplar::add_cstr(int i, int j, int d)
{
  const size_t n = size_t(num_lbls);
  if (side[d] == 1) {
    adjacency[size_t(j) * n + size_t(i)] |= face[d];
  } else {
    adjacency[size_t(i) * n + size_t(j)] |= face[d];
  }
}

int Exemplar::labelOf(uint8_t pal, const char *use) const
{
  const auto it = pal2id.find(pal);
  if (it == pal2id.end()) {
    throw Fatal("[pillars] exemplar '%s': no voxel of palette value %d, which %s needs", name.c_str(),
                int(pal), use);
  }
  return it->second;
}

std::ostream &operator<<(std::ostream &s, const Exemplar &e)
{
  for (int i = 0; i < e.num_lbls; ++i) {
    // Palette values are printed plus one, so 254 appears as 255.
    s << "\npal:\t" << int(e.id2pal.at(i)) + 1 << "\t";
    for (int d = 0; d < e_NumDirections; ++d) {
      if (d > 0) {
        s << "\t\t";
      }
      s << letter[d] << "\t-->\t";
      for (int j : e.neigh_lists[d][size_t(i)]) {
        s << int(e.id2pal.at(j)) + 1 << ", ";
      }
      s << "\n";
    }
  }
  return s;
}

} // namespace PillarsBridges

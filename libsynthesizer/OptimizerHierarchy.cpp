// The optimiser's voxel hierarchy, neighbourhoods, batches, vector field,
// projection planes and layers.

#include "libsynthesizer/OptimizerGPU.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace lblsfsyn {

namespace {

float dot3(const t_Vec3 &a, const t_Vec3 &b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
t_Vec3 add3(const t_Vec3 &a, const t_Vec3 &b)
{
  return t_Vec3(a.x + b.x, a.y + b.y, a.z + b.z);
}
t_Vec3 mul3(const t_Vec3 &a, float s)
{
  return t_Vec3(a.x * s, a.y * s, a.z * s);
}
t_Vec3 cross3(const t_Vec3 &a, const t_Vec3 &b)
{
  return t_Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// v minus its component along unit n, normalised (zero when nothing is left).
t_Vec3 tangent(const t_Vec3 &v, const t_Vec3 &n)
{
  return normalizedOrZero(add3(v, mul3(n, -dot3(n, v))));
}

// A voxel's grid coordinates on a level with r = 2^level cells along each edge. cellOf and idOf
// convert from and to the linear id, in which x runs fastest: with r = 4, id 27 is the cell (3, 2,
// 1), since 3 + 4 * (2 + 4 * 1) = 27.
struct t_Cell
{
  int64_t x, y, z;
};
t_Cell cellOf(int64_t id, int64_t r)
{
  return t_Cell{id % r, (id / r) % r, (id / r) / r};
}
int64_t idOf(const t_Cell &c, int64_t r)
{
  return c.x + r * (c.y + r * c.z);
}

// The Park-Miller minimal standard generator.
struct ParkMiller
{
  // The start is fixed and each InitVoxels call makes its own generator, so equal input gives
  // equal normals. From a nonzero start the state never becomes 0, because the modulus is prime.
  uint64_t s = 1;
  uint64_t next()
  {
    s = (s * 16807u) % 2147483647u;
    return s;
  }
};

} // namespace

// Builds the levels from the finest to the root in one list, then links them from the root down.
// Sorting a level changes its voxels' global indices, so the tree and the neighbour lists, which
// store such indices, are built only after every level is sorted. The finest level thus ends up in
// batch order, not input order; any per-voxel data passed in later must follow the order of
// GetVoxels.
void Optimizer::InitVoxels(const std::vector<Voxel2> &input, int L)
{
  if (input.empty()) {
    throw LibOrn::Errors::Fatal("[Optimizer::InitVoxels] no voxels to synthesise on");
  }
  if (L < 0) {
    throw LibOrn::Errors::Fatal("[Optimizer::InitVoxels] finest level %d is negative", L);
  }
  const int N = neighborhoodSize_;
  // Voxels whose coordinates agree modulo m form a batch. Two different cells of a batch are at
  // least m = N / 2 + 1 apart along some axis, while a neighbourhood reaches only N / 2, so
  // neither is the other's neighbour. With N = 5 the reach is 2 and m is 3: x = 0 and x = 3 may
  // share a batch.
  const int64_t m = N / 2 + 1;
  std::vector<RangeDescriptor> levels(size_t(L + 1), RangeDescriptor{0, 0});
  std::vector<std::vector<RangeDescriptor>> batches(size_t(L + 1));
  std::vector<Voxel2> work(input);
  levels[size_t(L)] = RangeDescriptor{0, int32_t(input.size())};
  ParkMiller random;

  for (int k = L; k >= 1; --k) {
    const int64_t r = int64_t(1) << k;
    const RangeDescriptor range = levels[size_t(k)];
    auto key = [&](const Voxel2 &v) {
      const t_Cell c = cellOf(v.id, r);
      return (c.x % m) + m * ((c.y % m) + m * (c.z % m));
    };
    // Sorting by key makes each batch one contiguous range, which a single offset and count can
    // describe. The stable sort keeps the earlier order within a key, so the layout is
    // reproducible.
    std::stable_sort(work.begin() + range.offset, work.begin() + range.offset + range.count,
                     [&](const Voxel2 &a, const Voxel2 &b) { return key(a) < key(b); });
    for (int i = 0; i < range.count;) {
      const int64_t k0 = key(work[size_t(range.offset + i)]);
      int j = i + 1;
      while (j < range.count && key(work[size_t(range.offset + j)]) == k0) {
        ++j;
      }
      batches[size_t(k)].push_back(RangeDescriptor{range.offset + i, j - i});
      i = j;
    }
    // Parents in order of first appearance, each with the sum of its
    // children's normals.
    std::unordered_map<int64_t, size_t> parentIndex;
    std::vector<std::pair<int64_t, t_Vec3>> parents;
    for (int i = 0; i < range.count; ++i) {
      const Voxel2 &v = work[size_t(range.offset + i)];
      const t_Cell c = cellOf(v.id, r);
      // Halving the coordinates maps up to eight cells to one parent. With r = 8 the cell (5, 2,
      // 7) goes to (2, 1, 3) on the grid of 4, whose id is 2 + 4 * (1 + 4 * 3) = 54.
      const int64_t pid = idOf(t_Cell{c.x / 2, c.y / 2, c.z / 2}, r / 2);
      auto it = parentIndex.find(pid);
      if (it == parentIndex.end()) {
        parentIndex.emplace(pid, parents.size());
        parents.emplace_back(pid, v.normal);
      } else {
        parents[it->second].second = add3(parents[it->second].second, v.normal);
      }
    }
    // Parents are appended behind everything built so far, so the offset is the current end of the
    // list. The next round sorts this range in turn.
    levels[size_t(k - 1)] = RangeDescriptor{int32_t(work.size()), int32_t(parents.size())};
    for (const auto &p : parents) {
      Voxel2 v;
      v.id = int32_t(p.first);
      const float len = std::sqrt(dot3(p.second, p.second));
      if (len > 1e-9f) {
        v.normal = mul3(p.second, 1.0f / len);
      } else {
        // The children's normals cancel out, so there is no direction to average. A pseudo-random
        // unit vector stands in for it, as the orientation and plane code works from the normal.
        const double u1 = double(random.next() - 1) * std::ldexp(1.0, -31);
        const double u2 = double(random.next() - 1) * std::ldexp(1.0, -31);
        const double theta = M_PI * u1, phi = 2.0 * M_PI * u2;
        v.normal = t_Vec3(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                          float(std::cos(theta)));
      }
      work.push_back(v);
    }
  }
  // The root level has a grid of one cell, so it needs no sorting and is a single batch.
  batches[0].push_back(levels[0]);

  // Hierarchy: parents, children, neighbours in box order.
  std::vector<TreeNode> tree(work.size());
  tree[size_t(levels[0].offset)].parent = -1;
  // Maps the ids of the level above to global indices. It starts with the root, whose id is 0.
  std::unordered_map<int64_t, int32_t> previous{{0, levels[0].offset}};
  for (int k = 1; k <= L; ++k) {
    const int64_t r = int64_t(1) << k;
    const RangeDescriptor range = levels[size_t(k)];
    std::unordered_map<int64_t, int32_t> current;
    current.reserve(size_t(range.count) * 2);
    for (int32_t g = range.offset; g < range.offset + range.count; ++g) {
      // If the finest level holds an id twice, the later voxel is the one that neighbour lists
      // refer to.
      current[work[size_t(g)].id] = g;
    }
    for (int32_t g = range.offset; g < range.offset + range.count; ++g) {
      const t_Cell c = cellOf(work[size_t(g)].id, r);
      // The lookup can't fail: the loop above made a parent for each occupied cell.
      const int32_t p = previous.at(idOf(t_Cell{c.x / 2, c.y / 2, c.z / 2}, r / 2));
      tree[size_t(g)].parent = p;
      tree[size_t(p)].children.push_back(g);
    }
    const int half = N / 2;
    for (int32_t g = range.offset; g < range.offset + range.count; ++g) {
      const t_Cell c = cellOf(work[size_t(g)].id, r);
      for (int t = 0; t < N * N * N; ++t) {
        // For odd N this is the centre of the box, the voxel itself. With N = 5, t = 62 gives the
        // offsets 2, 2, 2, which less half are 0, 0, 0.
        if (t == N * N * N / 2) {
          continue;
        }
        const t_Cell q{c.x + t % N - half, c.y + (t / N) % N - half, c.z + t / (N * N) - half};
        // Without this test a cell outside the grid would alias another one: with r = 4, the cell
        // (-1, 1, 0) would get id 3, which is (3, 0, 0).
        if (q.x < 0 || q.y < 0 || q.z < 0 || q.x >= r || q.y >= r || q.z >= r) {
          continue;
        }
        auto it = current.find(idOf(q, r));
        if (it != current.end()) {
          tree[size_t(g)].neighbors.push_back(it->second);
        }
      }
    }
    previous.swap(current);
  }
  for (TreeNode &node : tree) {
    std::sort(node.children.begin(), node.children.end());
  }

  voxels_ = std::move(work);
  levels_ = std::move(levels);
  batches_ = std::move(batches);
  tree_ = std::move(tree);
  // No level has choices yet; SetRoot or Randomize(1) opens level 0.
  activeLevel_ = -1;
  const size_t n = voxels_.size();

  voxelsBuffer_.Resize<Voxel2>(n);
  voxelsBuffer_.Write(voxels_.data(), n, 0);
  totals_.voxelBytes += n * sizeof(Voxel2);

  // Until InitVectorfield is called, each voxel's orientation is some vector orthogonal to its
  // normal.
  vectorfield_.assign(n, t_Vec4(0.0f, 0.0f, 0.0f, 0.0f));
  debugRenderer_->Clear();
  const int64_t R = int64_t(1) << L;
  for (size_t g = 0; g < n; ++g) {
    const t_Vec3 d = normalizedOrZero(GetOrthogonalVector(voxels_[g].normal));
    vectorfield_[g] = t_Vec4(d.x, d.y, d.z, 0.0f);
    const t_Cell c = cellOf(voxels_[g].id, R);
    const t_Vec3 p((float(c.x) + 0.5f) / float(R), (float(c.y) + 0.5f) / float(R),
                   (float(c.z) + 0.5f) / float(R));
    debugRenderer_->AddPoint(p, t_Vec3(1.0f, 1.0f, 1.0f));
    debugRenderer_->AddLine(p, add3(p, mul3(d, 1.0f / float(R))), t_Vec3(1.0f, 0.0f, 0.0f));
  }
  debugRenderer_->Update();
  vectorfieldBuffer_.Resize<t_Vec4>(n);
  vectorfieldBuffer_.Write(vectorfield_.data(), n, 0);

  states_.resize(n, VoxelState{t_Choice(0, 0), 0u, 0});
  // Only storage is made here; Begin uploads the states.
  statesBuffer_.Resize<VoxelState>(n);
  totals_.voxelBytes += n * sizeof(VoxelState);
  uvs_.resize(n, t_Vec2(0.0f, 0.0f));
  uvsBuffer_.Resize<t_Vec2>(n);

  std::vector<int32_t> parentList(n);
  for (size_t g = 0; g < n; ++g) {
    parentList[g] = tree_[g].parent;
  }
  parentsBuffer_.Resize<int32_t>(n);
  parentsBuffer_.Write(parentList.data(), n, 0);
  totals_.voxelBytes += n * sizeof(int32_t);

  // The array starts with a (count, start) pair for each voxel, and the lists follow in global
  // voxel order, with starts counted from the front of the whole array. With 3 voxels, the first
  // having 2 neighbours, its list starts at 6 and the second voxel's at 8. tableRuns reads the
  // counts, and Optimize relies on consecutive voxels having consecutive lists.
  neighborArray_.assign(2 * n, 0);
  for (size_t g = 0; g < n; ++g) {
    neighborArray_[2 * g] = int32_t(tree_[g].neighbors.size());
    neighborArray_[2 * g + 1] = int32_t(neighborArray_.size());
    neighborArray_.insert(neighborArray_.end(), tree_[g].neighbors.begin(), tree_[g].neighbors.end());
  }
  neighborsBuffer_.Resize<int32_t>(neighborArray_.size());
  neighborsBuffer_.Write(neighborArray_.data(), neighborArray_.size(), 0);
  totals_.voxelBytes += neighborArray_.size() * sizeof(int32_t);
}

// Makes 26 planes, one for each direction from the centre of a 3 x 3 x 3 box to its other cells,
// and 16 * 16 * 64 = 16384 layers.
void Optimizer::InitPlanes()
{
  planes_.clear();
  layers_.clear();
  for (int z = -1; z <= 1; ++z) {
    for (int y = -1; y <= 1; ++y) {
      for (int x = -1; x <= 1; ++x) {
        if (x == 0 && y == 0 && z == 0) {
          continue;
        }
        const float len = std::sqrt(float(x * x + y * y + z * z));
        Plane p;
        p.normal = t_Vec3(float(x) / len, float(y) / len, float(z) / len);
        p.d = -1.0f;
        planes_.push_back(p);
      }
    }
  }
  planeCount_ = int(planes_.size());
  planesBuffer_.Resize<Plane>(planes_.size());
  planesBuffer_.Write(planes_.data(), planes_.size(), 0);
  const float pi = float(M_PI);
  for (int j = 0; j < 16; ++j) {
    for (int i = 0; i < 16; ++i) {
      for (int k = 0; k < 64; ++k) {
        // Positions are the centres of a 16 x 16 grid over the unit square, and the angle advances
        // in steps of 2 pi / 64. The index is k + 64 * (i + 16 * j), so layer 64 is at (0.09375,
        // 0.03125) with angle 0. Choices store this index, so changing the loop order changes what
        // a stored choice means.
        layers_.push_back(Layer(t_Vec2((float(i) + 0.5f) * 0.0625f, (float(j) + 0.5f) * 0.0625f),
                                float(k) * pi * 2.0f * 0.015625f));
      }
    }
  }
  layerCount_ = int(layers_.size());
  layersBuffer_.Resize<Layer>(layers_.size());
  layersBuffer_.Write(layers_.data(), layers_.size(), 0);
  totals_.planeBytes += planes_.size() * sizeof(Plane);
  totals_.layerBytes += layers_.size() * sizeof(Layer);
}

// Turns each plane towards the reversed mean normal of the active level's voxels that chose it.
// Planes that no voxel chose stay as they are.
void Optimizer::AdjustPlanes()
{
  if (activeLevel_ < 0 || size_t(activeLevel_) >= levels_.size()) {
    throw LibOrn::Errors::Fatal("[Optimizer::AdjustPlanes] no active level");
  }
  const bool wasGPU = gpuPhase_;
  if (wasGPU) {
    // End brings the current choices into states_; the Begin at the bottom resumes the GPU phase.
    End();
  }
  glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
  std::vector<t_Vec3> sums(planes_.size(), t_Vec3(0.0f, 0.0f, 0.0f));
  std::vector<int> counts(planes_.size(), 0);
  const RangeDescriptor range = levels_[size_t(activeLevel_)];
  for (int32_t g = range.offset; g < range.offset + range.count; ++g) {
    const int p = states_[size_t(g)].choice.x;
    // This also skips voxels without a choice, whose plane is -1.
    if (p >= 0 && p < int(planes_.size())) {
      sums[size_t(p)] = add3(sums[size_t(p)], voxels_[size_t(g)].normal);
      ++counts[size_t(p)];
    }
  }
  for (size_t i = 0; i < planes_.size(); ++i) {
    if (counts[i] == 0) {
      continue;
    }
    const t_Vec3 n = planes_[i].normal;
    const t_Vec3 t = mul3(normalizedOrZero(sums[i]), -1.0f);
    const t_Vec3 a = cross3(n, t);
    // The product is zero when the plane already points along the target or straight against it,
    // or when the normals summed to zero. In these cases there is no rotation axis.
    if (dot3(a, a) == 0.0f) {
      continue;
    }
    const double c = double(t.x) * n.x + double(t.y) * n.y + double(t.z) * n.z;
    // Rounding can push the cosine of two unit vectors slightly past 1, for which acos gives NaN.
    const double alpha = std::acos(std::max(-1.0, std::min(1.0, c)));
    std::cout << i << ": " << c << " " << alpha << std::endl;
    // Within about 5 degrees the plane snaps to its target. Otherwise it covers a fifth of the
    // angle per call, so 90 degrees shrink to 72, and repeated calls converge.
    if (alpha < double(float(5.0 * 3.14 / 180.0))) {
      planes_[i].normal = t;
      continue;
    }
    const t_Vec3 axis = normalizedOrZero(a);
    const float beta = float(0.2 * alpha);
    // Rotation of n about the unit axis by beta (quaternion form).
    const float r = std::cos(beta * 0.5f);
    const t_Vec3 q = mul3(axis, std::sin(beta * 0.5f));
    const t_Vec3 inner = add3(cross3(q, n), mul3(n, r));
    planes_[i].normal = add3(n, cross3(mul3(q, 2.0f), inner));
  }
  planesBuffer_.Write(planes_.data(), planes_.size(), 0);
  glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
  if (wasGPU) {
    Begin();
  }
}

void Optimizer::InitVectorfield(const t_Vec3 &direction)
{
  if (levels_.empty()) {
    return;
  }
  InitVectorfield(std::vector<t_Vec3>(size_t(levels_.back().count), direction));
}

// directions[k] belongs to voxel k of the finest level in its sorted order. A list of another
// length is ignored without an error.
void Optimizer::InitVectorfield(const std::vector<t_Vec3> &directions)
{
  if (levels_.empty() || directions.size() != size_t(levels_.back().count)) {
    return;
  }
  debugRenderer_->Clear();
  const int L = int(levels_.size()) - 1;
  const int64_t R = int64_t(1) << L;
  const RangeDescriptor finest = levels_.back();
  for (int32_t k = 0; k < finest.count; ++k) {
    const size_t g = size_t(finest.offset + k);
    const t_Vec3 w = tangent(directions[size_t(k)], voxels_[g].normal);
    vectorfield_[g] = t_Vec4(w.x, w.y, w.z, 0.0f);
    const t_Cell c = cellOf(voxels_[g].id, R);
    const t_Vec3 p((float(c.x) + 0.5f) / float(R), (float(c.y) + 0.5f) / float(R),
                   (float(c.z) + 0.5f) / float(R));
    debugRenderer_->AddPoint(p, t_Vec3(1.0f, 1.0f, 1.0f));
    debugRenderer_->AddLine(p, add3(p, mul3(w, 1.0f / float(R))), t_Vec3(1.0f, 0.0f, 0.0f));
  }
  // Each level reads the orientations of the next finer one, so the order has to be from fine to
  // coarse. A child's vector is first projected into the parent's tangent plane; if the
  // projections cancel, the parent gets zero.
  for (int level = L - 1; level >= 0; --level) {
    const RangeDescriptor range = levels_[size_t(level)];
    for (int32_t g = range.offset; g < range.offset + range.count; ++g) {
      const t_Vec3 n = voxels_[size_t(g)].normal;
      t_Vec3 s(0.0f, 0.0f, 0.0f);
      for (int32_t child : tree_[size_t(g)].children) {
        const t_Vec4 &f = vectorfield_[size_t(child)];
        s = add3(s, tangent(t_Vec3(f.x, f.y, f.z), n));
      }
      const t_Vec3 d = normalizedOrZero(s);
      vectorfield_[size_t(g)] = t_Vec4(d.x, d.y, d.z, 0.0f);
    }
  }
  vectorfieldBuffer_.Write(vectorfield_.data(), vectorfield_.size(), 0);
  debugRenderer_->Update();
}

} // namespace lblsfsyn

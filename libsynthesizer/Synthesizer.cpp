/*
 * Grows an exemplar's pattern over the surface cells of a mesh and writes the outcome to grids or
 * a .vox file. init turns the mesh into cell ids and the exemplar into a colour and a fill image,
 * synthesize drives the optimizer from coarse to fine, and RetrieveVoxelsFromOptimizer turns its
 * texture coordinates back into cells with colour and solidity. The calls depend on that order,
 * and levels_ from the last init sets the resolution for all of them. ThickenSurface and voxBytes
 * are pure functions on voxel lists.
 */
#include "libsynthesizer/Synthesizer.h"

#include "libsynthesizer/SurfaceVoxelExtractor.h"

#include "LibOrn/Image/DistanceField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <unistd.h>

using LibOrn::Memory::Pointer::AutoPtr;

// The casts to unsigned make negative coordinates and large products wrap in a defined way, which
// matters because thickening may look at cells below 0.
uint32_t hashFunc3D(int x, int y, int z)
{
  return (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 471943u) ^ (uint32_t(z) * 83492791u);
}

// Ties fall through to the next field down to the source index, which gives the ordered set in
// ThickenSurface a repeatable order. The solid test is reversed so that 1 sorts before 0.
bool Synthesizer::Score::operator<(const Score &o) const
{
  if (distance != o.distance) {
    return distance < o.distance;
  }
  if (alignment != o.alignment) {
    return alignment < o.alignment;
  }
  if (solid != o.solid) {
    return solid > o.solid;
  }
  return source < o.source;
}

// Entry 0 of both schedules belongs to level 1, so the nine entries cover levels 1 to 9.
Synthesizer::Synthesizer()
    : iterations_{1, 2, 2, 3, 4, 4, 6, 6, 8}, randomness_{0.5f,    0.5f, 0.4f, 0.25f, 0.125f,
                                                          0.0625f, 0.0f, 0.0f, 0.0f},
      measureA_(100.0f), measureB_(50.0f), borderSize_(0.05f), optimizer_(new lblsfsyn::Optimizer()),
      levels_(8), setting_{20.0f, 100.0f, 50.0f, 10.0f, 40.0f, 0.0f}
{
}

Synthesizer::~Synthesizer() {}

void Synthesizer::init(AutoPtr<LibOrn::Mesh::TriangleMesh> mesh, const std::string &exemplarFile, int levels,
                       bool keepColours)
{
  if (mesh.isNull()) {
    throw LibOrn::Errors::Fatal("[Synthesizer::init] no mesh");
  }
  // Level 10 gives 2^30 cells, whose ids still fit an int32_t; level 11 would need 2^33.
  if (levels < 0 || levels > 10) {
    throw LibOrn::Errors::Fatal("[Synthesizer::init] level %d is outside 0 to 10", levels);
  }
  optimizer_->SetMeasures(int(measureA_), int(measureB_));
  levels_ = levels;
  const int R = int(std::pow(2.0, double(levels)));
  std::vector<lblsfsyn::Voxel2> list;
  {
    SurfaceVoxelExtractor extractor;
    const std::vector<lblsfsyn::Voxel> extracted = extractor.Extract(*mesh, R);
    list.reserve(extracted.size());
    for (const lblsfsyn::Voxel &e : extracted) {
      // Positions are fractions of the unit cube, and a cell centre floors to its own index: with
      // R = 8, 0.3125 becomes 2.5 and then 2.
      const int x = int(std::floor(float(R) * e.position.x));
      const int y = int(std::floor(float(R) * e.position.y));
      const int z = int(std::floor(float(R) * e.position.z));
      lblsfsyn::Voxel2 v;
      v.normal = lblsfsyn::t_Vec3(e.normal.x, e.normal.y, e.normal.z);
      // Packs the cell with x running fastest. With R = 8, cell (1, 2, 3) becomes 1 + 8 * (2 + 8 *
      // 3) = 209, which RetrieveVoxelsFromOptimizer unpacks.
      v.id = int32_t(uint32_t(x) + uint32_t(R) * (uint32_t(y) + uint32_t(R) * uint32_t(z)));
      list.push_back(v);
    }
  }
  optimizer_->InitVoxels(list, levels_);
  // Has to follow InitVoxels, since it copies the ids of the voxels just stored there.
  SwitchLevel(levels_);
  LoadTexture(exemplarFile, borderSize_, !keepColours);
}

// Derives a fill value per exemplar pixel from distances to the nearest dark and lit pixels, then
// gives colours and fill to the optimizer. With binarize the stored exemplar itself is
// overwritten, so colours retrieved later are black or white as well.
void Synthesizer::LoadTexture(const std::string &file, float borderSize, bool binarize)
{
  LibOrn::Image::Image *loaded = LibOrn::Image::loadImage(file.c_str());
  auto *rgb = dynamic_cast<LibOrn::Image::ImageRGB *>(loaded);
  if (rgb == nullptr) {
    // No smart pointer owns the image yet, so it is released by hand before the throw.
    delete loaded;
    throw LibOrn::Errors::Fatal("loadImage<> - Image format mismatch! (%s)", file.c_str());
  }
  exemplar_ = AutoPtr<LibOrn::Image::ImageRGB>(rgb);
  const uint32_t w = rgb->w(), h = rgb->h();
  if (w == 0 || h == 0) {
    throw LibOrn::Errors::Fatal("[Synthesizer::LoadTexture] the exemplar '%s' is empty", file.c_str());
  }
  if (binarize) {
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        auto &p = rgb->pixel(x, y);
        // The integer mean rounds down: (127, 128, 128) sums to 383, gives 127 and turns black.
        const int m = (int(p[0]) + int(p[1]) + int(p[2])) / 3;
        const unsigned char v = m >= 128 ? 255 : 0;
        p = LibOrn::Image::ImageRGB::t_Pixel(v, v, v);
      }
    }
  }
  // Distances to the nearest pixel of the other kind (red 0 or not) over the
  // exemplar tiled on a grid of twice its size.
  LibOrn::Image::t_OffsetField A, B;
  A.allocate(2 * w, 2 * h);
  B.allocate(2 * w, 2 * h);
  for (uint32_t Y = 0; Y < 2 * h; ++Y) {
    for (uint32_t X = 0; X < 2 * w; ++X) {
      // The half-size shift puts a whole copy in the middle of the tiling, so distances also run
      // across the exemplar's wrapped edges. With w = 4, pixel x = 1 is read back at X = 3, and (2
      // + 3) % 4 is 1 again.
      const bool lit = rgb->pixel((w / 2 + X) % w, (h / 2 + Y) % h)[0] != 0;
      // Pixels of the sought kind start at offset 0, the others at a large offset for the distance
      // pass to lower.
      const LibOrn::Math::Tuple<int, 2> far(128, 128), seed(0, 0);
      A.at(int(X), int(Y)) = lit ? far : seed;
      B.at(int(X), int(Y)) = lit ? seed : far;
    }
  }
  LibOrn::Image::computeEuclidianDistanceField(A);
  LibOrn::Image::computeEuclidianDistanceField(B);
  auto length = [](const LibOrn::Math::Tuple<int, 2> &d) {
    return std::sqrt(float(d[0] * d[0] + d[1] * d[1]));
  };
  auto range = [&](const LibOrn::Image::t_OffsetField &f) {
    float lo = length(f.raw()[0]), hi = lo;
    for (uint32_t i = 0; i < f.size(); ++i) {
      lo = std::min(lo, length(f.raw()[i]));
      hi = std::max(hi, length(f.raw()[i]));
    }
    return std::make_pair(lo, hi);
  };
  const auto ra = range(A), rb = range(B);
  lblsfsyn::Optimizer::t_FillImage F(w, h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const float dA = length(A.at(int(x + w / 2), int(y + h / 2)));
      const float dB = length(B.at(int(x + w / 2), int(y + h / 2)));
      // An exemplar of one kind only can give a field without spread; 0 then replaces a division
      // by zero.
      const float nA = ra.second == ra.first ? 0.0f : (dA - ra.first) / (ra.second - ra.first);
      const float nB = rb.second == rb.first ? 0.0f : (dB - rb.first) / (rb.second - rb.first);
      // Dark pixels are seeds in A and pull the value below 0.5, lit ones are seeds in B and lift
      // it above. A lit pixel with nA = 0.6 and nB = 0 gets 0.8. The solidity test in
      // RetrieveVoxelsFromOptimizer relies on 0.5 as the border.
      F.pixel(x, y)[0] = 0.5f + 0.5f * nA - 0.5f * nB;
    }
  }
  optimizer_->InitExemplar(*rgb, F, borderSize);
}

// Both directions of the id table are rebuilt together, so no id of the former level is left
// behind.
void Synthesizer::SwitchLevel(int level)
{
  const std::vector<lblsfsyn::Voxel2> L = optimizer_->GetVoxels(level);
  pickState_.indexOfId_.clear();
  pickState_.ids_.assign(L.size(), 0);
  for (size_t i = 0; i < L.size(); ++i) {
    pickState_.indexOfId_[L[i].id] = int(i);
    pickState_.ids_[i] = L[i].id;
  }
}

// Expects init to have run. At level 0 the loop is skipped and the root is randomized only once.
void Synthesizer::synthesize()
{
  lblsfsyn::Optimizer &o = *optimizer_;
  o.InitPlanes();
  o.ResetStates();
  o.SetRoot(lblsfsyn::Optimizer::t_Choice(0, 0));
  pickState_.picks.clear();
  // Marks left from an earlier run would force their voxels solid in RetrieveVoxelsFromOptimizer.
  solidMarks_.clear();
  spareMarks_.clear();
  o.Begin();
  o.Randomize(1.0f);
  for (int i = 1; i <= levels_; ++i) {
    // Level 1 uses entry 0, and level 10 shares entry 8 with level 9 because the schedule ends
    // there.
    const size_t k = size_t(std::min(i, 9) - 1);
    o.Upsample(i);
    o.Randomize(randomness_[k]);
    for (int n = 0; n < iterations_[k]; ++n) {
      o.Optimize(setting_);
    }
  }
  o.End();
}

// Gives an empty list while no exemplar is loaded, so dump then writes blank grids.
std::vector<Synthesizer::Voxel> Synthesizer::RetrieveVoxelsFromOptimizer()
{
  std::vector<Voxel> out;
  if (optimizer_.isNull() || exemplar_.isNull()) {
    return out;
  }
  const uint32_t R = uint32_t(1) << levels_;
  const std::vector<lblsfsyn::Voxel2> V = optimizer_->GetVoxels(levels_);
  const std::vector<lblsfsyn::t_Vec2> U = optimizer_->GetUVs(levels_);
  const lblsfsyn::Optimizer::t_FillImage G = optimizer_->GetFillImage(levels_);
  const uint32_t W = G.w(), H = G.h();
  const uint32_t w = exemplar_->w(), h = exemplar_->h();
  out.reserve(V.size());
  for (size_t i = 0; i < V.size(); ++i) {
    const uint32_t id = uint32_t(V[i].id);
    Voxel v;
    // Undoes the packing of init: with R = 8, id 209 gives x = 209 % 8 = 1, y = 26 % 8 = 2 and z =
    // 26 / 8 = 3.
    v.x = int32_t(id % R);
    v.y = int32_t((id / R) % R);
    v.z = int32_t((id / R) / R);
    v.normal = V[i].normal;
    const float u = U[i].x, t = U[i].y;
    // Adding w before the modulo wraps coordinates down to -w: u = -0.25 with w = 4 gives -1, then
    // column 3.
    const uint32_t c = (uint32_t(int32_t(std::trunc(u * float(w)))) + w) % w;
    const uint32_t r = (uint32_t(int32_t(std::trunc(t * float(h)))) + h) % h;
    v.color = exemplar_->pixel(c, r);
    auto it = pickState_.indexOfId_.find(V[i].id);
    if (it != pickState_.indexOfId_.end() && solidMarks_.count(it->second) != 0) {
      v.solid = 1;
    } else {
      // Bilinear lookup with pixel centres at half steps. For u = 0.5 and W = 4, fx is 1.5, so
      // columns 1 and 2 count half each; for u = 0 it is -0.5, which blends the last column with
      // the first.
      const float fx = u * float(W) - 0.5f, fy = t * float(H) - 0.5f;
      const float ixf = std::floor(fx), iyf = std::floor(fy);
      const float tx = fx - ixf, ty = fy - iyf;
      const int ix = int(ixf), iy = int(iyf);
      const uint32_t ix0 = (uint32_t(ix) + W) % W, ix1 = (uint32_t(ix) + W + 1) % W;
      const uint32_t iy0 = (uint32_t(iy) + H) % H, iy1 = (uint32_t(iy) + H + 1) % H;
      const float value = (1 - tx) * ((1 - ty) * G.pixel(ix0, iy0)[0] + ty * G.pixel(ix0, iy1)[0]) +
                          tx * ((1 - ty) * G.pixel(ix1, iy0)[0] + ty * G.pixel(ix1, iy1)[0]);
      v.solid = value >= 0.5f ? 1 : 0;
    }
    out.push_back(v);
  }
  return out;
}

namespace {

struct t_Cell
{
  int x, y, z;
  bool operator==(const t_Cell &o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator<(const t_Cell &o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
};
struct t_CellHash
{
  size_t operator()(const t_Cell &c) const { return hashFunc3D(c.x, c.y, c.z); }
};

} // namespace

// Best-first search from the surface cells in unit steps. The lowest Score is settled first and a
// settled cell is not reopened, so each grown cell takes solidity from its best source. The
// surface cells are part of the result; all cells in it lose their normal and colour.
std::vector<Synthesizer::Voxel> Synthesizer::ThickenSurface(const std::vector<Voxel> &voxels, int,
                                                            float thickness)
{
  const double t = thickness;
  const size_t n = voxels.size();
  std::vector<Voxel> out;
  out.reserve(size_t(std::ceil(0.5 * double(n) * std::max(0.0, t))));
  std::unordered_set<t_Cell, t_CellHash> finished(size_t(std::max(1.0, std::floor(double(n) * t))));
  typedef std::pair<Score, t_Cell> t_Entry;
  std::set<t_Entry> queue;
  std::unordered_map<t_Cell, Score, t_CellHash> queued;
  // Input cells should be distinct: queued keeps the first entry of a repeated cell, but the queue
  // holds both.
  for (size_t j = 0; j < n; ++j) {
    const t_Cell c{voxels[j].x, voxels[j].y, voxels[j].z};
    const Score s{0.0, 0.0f, voxels[j].solid, int32_t(j)};
    queue.insert(t_Entry(s, c));
    queued.emplace(c, s);
  }
  const int steps[6][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  while (!queue.empty()) {
    // A copy, because the references below must outlive the erased set node.
    const t_Entry entry = *queue.begin();
    queue.erase(queue.begin());
    const Score &s = entry.first;
    const t_Cell &c = entry.second;
    queued.erase(c);
    finished.insert(c);
    Voxel v;
    v.x = c.x;
    v.y = c.y;
    v.z = c.z;
    v.normal = LibOrn::Math::Tuple<float, 3>(0.0f, 0.0f, 0.0f);
    v.solid = s.solid;
    v.color = LibOrn::Math::Tuple<unsigned char, 3>(0, 0, 0);
    out.push_back(v);
    for (const auto &d : steps) {
      const t_Cell m{c.x + d[0], c.y + d[1], c.z + d[2]};
      const double dist = s.distance + 1.0;
      // Steps are compared with the unrounded thickness, so 2.5 admits cells one and two steps
      // away and refuses the third.
      if (dist > t || finished.count(m) != 0) {
        continue;
      }
      const Voxel &src = voxels[size_t(s.source)];
      // Measured from the source, not from c, so the whole path is judged by one normal. The
      // length cannot be 0, since a source is finished before anything grows from it.
      const float dx = float(m.x - src.x), dy = float(m.y - src.y), dz = float(m.z - src.z);
      const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
      const float a = (dx * src.normal.x + dy * src.normal.y + dz * src.normal.z) / len;
      // Drops cells on the outer side and keeps sideways ones. For normal (0, 0, 1) the cell below
      // scores -1 and stays, the cell above scores 1 and goes.
      if (a > 0.0f) {
        continue;
      }
      const Score candidate{dist, a, s.solid, s.source};
      auto it = queued.find(m);
      if (it == queued.end()) {
        queue.insert(t_Entry(candidate, m));
        queued.emplace(m, candidate);
      } else if (candidate < it->second) {
        // Set keys cannot change in place, so the old entry is removed while it->second still
        // holds the score that finds it.
        queue.erase(t_Entry(it->second, m));
        queue.insert(t_Entry(candidate, m));
        it->second = candidate;
      }
    }
  }
  return out;
}

// Fills the grids with empty and black first, as the list covers only part of the cells.
void Synthesizer::dump(AutoPtr<t_Occupancy> occupancy, AutoPtr<t_Colours> colours, float thickness)
{
  const int R = 1 << levels_;
  if (!occupancy.isNull()) {
    occupancy->allocate(uint32_t(R), uint32_t(R), uint32_t(R));
    for (uint32_t i = 0; i < occupancy->size(); ++i) {
      occupancy->raw()[i] = LibOrn::Math::Tuple<unsigned char, 1>(255);
    }
  }
  if (!colours.isNull()) {
    colours->allocate(uint32_t(R), uint32_t(R), uint32_t(R));
    for (uint32_t i = 0; i < colours->size(); ++i) {
      colours->raw()[i] = LibOrn::Math::Tuple<unsigned char, 3>(0, 0, 0);
    }
  }
  std::vector<Voxel> L = RetrieveVoxelsFromOptimizer();
  if (thickness > 0.0f) {
    L = ThickenSurface(L, R, thickness);
  }
  for (const Voxel &v : L) {
    // Thickening can step outside the grid; x = -1 lands on 0, and the last voxel written to a
    // cell wins.
    const int x = std::max(0, std::min(v.x, R - 1));
    const int y = std::max(0, std::min(v.y, R - 1));
    const int z = std::max(0, std::min(v.z, R - 1));
    const size_t cell = size_t(x) + size_t(R) * (size_t(y) + size_t(R) * size_t(z));
    if (!occupancy.isNull()) {
      // Maps solid 1 to 0, and solid 0 to -1, which becomes 255 as a byte.
      occupancy->raw()[cell] = LibOrn::Math::Tuple<unsigned char, 1>((unsigned char)(v.solid - 1));
    }
    if (!colours.isNull()) {
      colours->raw()[cell] = v.color;
    }
  }
}

namespace {

// Low byte first, whatever the host's byte order: 150 is written as 96 00 00 00 in hex.
void put32(std::vector<uint8_t> &out, uint32_t v)
{
  for (int i = 0; i < 4; ++i) {
    out.push_back(uint8_t(v >> (8 * i)));
  }
}
// Copies exactly four characters and no terminator, so the tag must have at least four.
void putTag(std::vector<uint8_t> &out, const char *tag)
{
  out.insert(out.end(), tag, tag + 4);
}

} // namespace

std::vector<uint8_t> Synthesizer::voxBytes(const std::vector<Voxel> &voxels)
{
  const uint32_t n = uint32_t(voxels.size());
  std::vector<uint8_t> body;
  uint32_t extent[3] = {0, 0, 0};
  for (const Voxel &v : voxels) {
    // Only the low 8 bits of a coordinate survive, so 256 would become 0. Palette index 1 marks a
    // colour that is not black.
    const uint8_t b[4] = {uint8_t(v.x), uint8_t(v.y), uint8_t(v.z),
                          uint8_t((v.color[0] + v.color[1] + v.color[2]) != 0 ? 1 : 0)};
    body.insert(body.end(), b, b + 4);
    for (int a = 0; a < 3; ++a) {
      // The size is the largest index plus one; an empty list leaves 0 on each axis.
      extent[a] = std::max(extent[a], uint32_t(b[a]) + 1);
    }
  }
  std::vector<uint8_t> out;
  putTag(out, "VOX ");
  put32(out, 150);
  putTag(out, "MAIN");
  put32(out, 0);
  // Bytes of both child chunks: 24 for SIZE (12 header, 12 content) and 16 + 4n for XYZI. Two
  // voxels give 48.
  put32(out, 40 + 4 * n);
  putTag(out, "SIZE");
  put32(out, 12);
  put32(out, 0);
  for (uint32_t e : extent) {
    put32(out, e);
  }
  putTag(out, "XYZI");
  put32(out, 4 + 4 * n);
  put32(out, 0);
  put32(out, n);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void Synthesizer::dumpVoxelsInFile(const std::string &fileName)
{
  const std::vector<uint8_t> bytes = voxBytes(RetrieveVoxelsFromOptimizer());
  // The temporary file sits beside the target so that the rename can replace it in one step, and
  // the process id keeps two processes from sharing one name.
  const std::string temporary = fileName + ".tmp" + std::to_string(long(getpid()));
  FILE *f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) {
    throw LibOrn::Errors::Fatal("[Synthesizer::dumpVoxelsInFile] cannot open '%s' for writing",
                                fileName.c_str());
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closed even after a short write, and checked because buffered data may fail only when it is
  // flushed here.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), fileName.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw LibOrn::Errors::Fatal("[Synthesizer::dumpVoxelsInFile] cannot write '%s'", fileName.c_str());
  }
}

/*
 * Builds slicer inputs of known geometry and measures the contours that come out. Meshes become
 * CSG nodes that are moved by transforms and wrapped in brushes; the raw triangle meshes can also
 * be copied with chosen defects such as holes, flipped faces or split vertices. A second path does
 * without rendering: a voxel grid is turned tile by tile into linked depth records, DexelWalk
 * gathers their edges into one store shared by the tiles, and only then are the slices contoured.
 * The defect functions return new meshes and leave their input alone, whereas placing a CSG node
 * changes that node itself.
 */
#include "SlicerTestScenes.h"

#include "libslicer/DexelContours.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/SceneMesh.h"
#include "libcsgtree/engine.h"
#include "libcsgtree/shapes.h"

#include <cmath>
#include <malloc.h>
#include <random>
#include <set>
#include <sstream>

namespace SlicerTest {

t_Box box(const t_Point &mins, const t_Point &maxs)
{
  t_Box b;
  b.mins = mins;
  b.maxs = maxs;
  return b;
}

t_CSGTreeHandle meshNode(LibOrn::Mesh::TriangleMesh *mesh, const std::string &key)
{
  return t_CSGTreeHandle(new CSGTree_mesh(LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh>(mesh),
                                          "test mesh", false, key));
}

// Multiplies on the left, so `m` acts after the transform the node already has. The node is
// changed in place: placing the same handle twice adds up both moves.
t_CSGTreeHandle placed(t_CSGTreeHandle node, const t_Matrix &m)
{
  node->m_Transform = m * node->m_Transform;
  return node;
}

t_CSGTreeHandle brush(t_CSGTreeHandle child, int b)
{
  return t_CSGTreeHandle(new CSGTree_brush(child, b));
}

t_CSGTreeHandle boxMesh(const t_Point &mins, const t_Point &maxs)
{
  return placed(csgtree_box(maxs.x - mins.x, maxs.y - mins.y, maxs.z - mins.z, false),
                t_Matrix::translation(mins));
}

t_CSGTreeHandle sphereMesh(float r, int n, const t_Point &centre)
{
  return placed(meshNode(shape_sphere(r, n)), t_Matrix::translation(centre));
}

// The profile circle is centred on height 0, so `centre` is the middle of the torus. This differs
// from torusTriangles, whose lowest point is at z = 0.
t_CSGTreeHandle torusMesh(float R, float r, int steps, int segments, const t_Point &centre)
{
  std::vector<LibOrn::Math::Tuple<float, 2>> profile;
  for (int i = 0; i < segments; ++i) {
    const double a = 2.0 * M_PI * double(i) / double(segments);
    profile.push_back(LibOrn::Math::Tuple<float, 2>(float(R + r * std::cos(a)), float(r * std::sin(a))));
  }
  return placed(csgtree_rotate_extrude(profile, steps), t_Matrix::translation(centre));
}

// The profile runs from height 0 to `h`, so `centre` is the middle of the bottom face, not of the
// solid. `a` is the inner radius and `b` the outer one.
t_CSGTreeHandle washerMesh(float a, float b, float h, int steps, const t_Point &centre)
{
  const std::vector<LibOrn::Math::Tuple<float, 2>> profile = {
      LibOrn::Math::Tuple<float, 2>(a, 0.0f), LibOrn::Math::Tuple<float, 2>(b, 0.0f),
      LibOrn::Math::Tuple<float, 2>(b, h), LibOrn::Math::Tuple<float, 2>(a, h)};
  return placed(csgtree_rotate_extrude(profile, steps), t_Matrix::translation(centre));
}

namespace {

typedef LibOrn::Math::Tuple<unsigned, 3> t_Tri;

LibOrn::Mesh::TriangleMesh *meshOf(const std::vector<t_Point> &points, const std::vector<t_Tri> &triangles)
{
  LibOrn::Mesh::TriangleMesh *m = newSceneMesh(unsigned(points.size()), unsigned(triangles.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    m->posAt(unsigned(i)) = points[i];
  }
  for (size_t t = 0; t < triangles.size(); ++t) {
    m->triangleAt(unsigned(t)) = triangles[t];
  }
  return m;
}

std::vector<t_Point> pointsOf(const LibOrn::Mesh::TriangleMesh &m)
{
  std::vector<t_Point> p;
  for (unsigned i = 0; i < m.numVertices(); ++i) {
    p.push_back(m.posAt(i));
  }
  return p;
}

} // namespace

// Places vertex (i, j) at index i * segments + j and lifts the tube by `r`, so the torus spans z =
// 0 to 2r, as torusHalfWidth expects. Both triangles of a quad are wound to face outwards.
LibOrn::Mesh::TriangleMesh *torusTriangles(float R, float r, int steps, int segments)
{
  std::vector<t_Point> p;
  for (int i = 0; i < steps; ++i) {
    const double a = 2.0 * M_PI * i / steps;
    for (int j = 0; j < segments; ++j) {
      const double b = 2.0 * M_PI * j / segments;
      const double rho = R + r * std::cos(b);
      p.push_back(t_Point(float(rho * std::cos(a)), float(rho * std::sin(a)), float(r + r * std::sin(b))));
    }
  }
  std::vector<t_Tri> t;
  // The modulo joins the last step and segment to the first without duplicate vertices: with 4
  // steps of 3 segments, at(4, 0) is vertex 0 again.
  auto at = [&](int i, int j) { return unsigned((i % steps) * segments + j % segments); };
  for (int i = 0; i < steps; ++i) {
    for (int j = 0; j < segments; ++j) {
      t.push_back(t_Tri(at(i, j), at(i + 1, j), at(i + 1, j + 1)));
      t.push_back(t_Tri(at(i, j), at(i + 1, j + 1), at(i, j + 1)));
    }
  }
  return meshOf(p, t);
}

// Half the width of the ring that a plane at height `z` cuts from the torus, by Pythagoras in the
// tube's circle. For r = 5 and z = 2 it is sqrt(25 - 9) = 4, so with R = 20 the ring runs from 16
// to 24. Planes that miss or just touch the torus give 0.
double torusHalfWidth(float R, float r, double z)
{
  (void)R;
  const double d = double(r) * double(r) - (z - double(r)) * (z - double(r));
  return d > 0.0 ? std::sqrt(d) : 0.0;
}

// The test on `w` comes first so that `tol` cannot make a ring out of a plane that misses the
// torus.
bool inTorusSection(float R, float r, double x, double y, double z, double tol)
{
  const double w = torusHalfWidth(R, r, z);
  const double rho = std::hypot(x, y);
  return w > 0.0 && rho >= double(R) - w - tol && rho <= double(R) + w + tol;
}

// Contour points are integers of `u` model units each. The ring is widened by `tol` on both sides
// and built in those units; the area of the contours beyond it is scaled back by u * u.
double areaOutsideTorusSection(const std::vector<Slicer::s_contour> &contours, double u, float R, float r,
                               double z, double tol)
{
  ClipperLib::Paths paths;
  toClipperPaths(contours, paths);
  const double w = torusHalfWidth(R, r, z);
  ClipperLib::Paths annulus(2);
  const int n = 1440;
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * M_PI * k / n;
    // The outer circle's polygon lies outside it, the inner one's inside.
    const double out = (double(R) + w + tol) / std::cos(M_PI / n) / u + 2.0;
    // Clamped because a negative radius would draw a circle again, on the opposite side, and cut a
    // hole where there should be none.
    const double in = std::max(0.0, double(R) - w - tol) / u;
    annulus[0].push_back(ClipperLib::IntPoint(ClipperLib::cInt(std::round(out * std::cos(a))),
                                              ClipperLib::cInt(std::round(out * std::sin(a)))));
    // The negated angle winds this circle clockwise, so under the non-zero rule it cancels the
    // outer one and leaves a hole. The conversion truncates towards zero, which keeps the points
    // inside the circle.
    annulus[1].push_back(
        ClipperLib::IntPoint(ClipperLib::cInt(in * std::cos(-a)), ClipperLib::cInt(in * std::sin(-a))));
  }
  return clippedArea(paths, annulus, ClipperLib::ctDifference) * u * u;
}

// Clipper returns outer rings and holes with opposite orientations, so summing the signed areas
// gives the net area, in squared integer units.
double clippedArea(const ClipperLib::Paths &a, const ClipperLib::Paths &b, ClipperLib::ClipType op)
{
  ClipperLib::Clipper c;
  c.AddPaths(a, ClipperLib::ptSubject, true);
  c.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths x;
  c.Execute(op, x, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0.0;
  for (const ClipperLib::Path &p : x) {
    area += ClipperLib::Area(p);
  }
  return area;
}

// Returns min(count, n) distinct indices in ascending order. The second loop condition ends the
// search once all `n` are taken, and also keeps n = 0 from reaching the modulo.
std::vector<unsigned> seededPick(unsigned count, unsigned n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::set<unsigned> picked;
  while (picked.size() < count && picked.size() < n) {
    picked.insert(unsigned(rng() % n));
  }
  return std::vector<unsigned>(picked.begin(), picked.end());
}

// All vertices are kept, even those no triangle uses any more, so the remaining triangles need no
// renumbering.
LibOrn::Mesh::TriangleMesh *withoutTriangles(const LibOrn::Mesh::TriangleMesh &m,
                                             const std::vector<unsigned> &gone)
{
  const std::set<unsigned> skip(gone.begin(), gone.end());
  std::vector<t_Tri> t;
  for (unsigned i = 0; i < m.numTriangles(); ++i) {
    if (skip.count(i) == 0) {
      t.push_back(m.triangleAt(i));
    }
  }
  return meshOf(pointsOf(m), t);
}

LibOrn::Mesh::TriangleMesh *withFlippedTriangles(const LibOrn::Mesh::TriangleMesh &m,
                                                 const std::vector<unsigned> &flipped)
{
  const std::set<unsigned> flip(flipped.begin(), flipped.end());
  std::vector<t_Tri> t;
  for (unsigned i = 0; i < m.numTriangles(); ++i) {
    const t_Tri &k = m.triangleAt(i);
    // Swapping the second and third corner reverses the winding, and with it the normal, while the
    // triangle stays where it is.
    t.push_back(flip.count(i) ? t_Tri(k.x, k.z, k.y) : k);
  }
  return meshOf(pointsOf(m), t);
}

// The two shells coincide but share no vertex: with 8 vertices, triangle (0, 2, 1) appears again
// as (8, 10, 9).
LibOrn::Mesh::TriangleMesh *shellTwice(const LibOrn::Mesh::TriangleMesh &m)
{
  std::vector<t_Point> p = pointsOf(m);
  // A separate copy is needed because a vector must not be given its own range to insert.
  const std::vector<t_Point> once = p;
  p.insert(p.end(), once.begin(), once.end());
  std::vector<t_Tri> t;
  for (unsigned copy = 0; copy < 2; ++copy) {
    for (unsigned i = 0; i < m.numTriangles(); ++i) {
      t.push_back(m.triangleAt(i) + t_Tri(copy * m.numVertices()));
    }
  }
  return meshOf(p, t);
}

// Gives each triangle three vertices of its own, each moved by up to `jitter` per axis. Corners
// that were one point can end up 2 * jitter apart on an axis; a jitter of 0 splits them without
// opening gaps.
LibOrn::Mesh::TriangleMesh *unwelded(const LibOrn::Mesh::TriangleMesh &m, float jitter, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-jitter, jitter);
  std::vector<t_Point> p;
  std::vector<t_Tri> t;
  for (unsigned i = 0; i < m.numTriangles(); ++i) {
    const t_Tri &k = m.triangleAt(i);
    for (unsigned c : {k.x, k.y, k.z}) {
      p.push_back(m.posAt(c) + t_Point(d(rng), d(rng), d(rng)));
    }
    t.push_back(t_Tri(3 * i, 3 * i + 1, 3 * i + 2));
  }
  return meshOf(p, t);
}

// Has a floor, a top and only the wall at y = 0, so a level plane between floor and top meets a
// single open line from (0, 0) to (x, 0).
LibOrn::Mesh::TriangleMesh *boxWithOneWall(float x, float y, float z)
{
  const std::vector<t_Point> p = {t_Point(0, 0, 0), t_Point(x, 0, 0), t_Point(x, y, 0), t_Point(0, y, 0),
                                  t_Point(0, 0, z), t_Point(x, 0, z), t_Point(x, y, z), t_Point(0, y, z)};
  return meshOf(
      p, {t_Tri(0, 2, 1), t_Tri(0, 3, 2), t_Tri(4, 5, 6), t_Tri(4, 6, 7), t_Tri(0, 1, 5), t_Tri(0, 5, 4)});
}

// The sphere's top reaches z = 5 and the box cuts it off at z = 0, leaving a cap about 19.4 in
// radius there. The part is moved 30 towards negative x, in place, and both end up in brush 0.
t_CSGTreeHandle besideACap(t_CSGTreeHandle part)
{
  const t_CSGTreeHandle cap = csgtree_intersection(
      placed(csgtree_sphere(40.0f), t_Matrix::translation(t_Point(0, 0, -35))),
      placed(csgtree_box(50, 50, 6, false), t_Matrix::translation(t_Point(-25, -25, 0))));
  return csgtree_wrap_in_brush(csgtree_union(placed(part, t_Matrix::translation(t_Point(-30, 0, 0))), cap),
                               0);
}

t_Box sceneBox(const t_CSGTreeHandle &tree)
{
  return CSGTreeVisitor::bbox(tree);
}

// Shoelace sum, positive for counter-clockwise rings; the modulo supplies the closing edge.
// Coordinates become doubles before multiplying so that large ones cannot overflow an int.
double signedArea(const std::vector<LibOrn::Math::Tuple<int, 2>> &points)
{
  double twice = 0.0;
  for (size_t i = 0; i < points.size(); ++i) {
    const LibOrn::Math::Tuple<int, 2> &a = points[i];
    const LibOrn::Math::Tuple<int, 2> &b = points[(i + 1) % points.size()];
    twice += double(a.x) * double(b.y) - double(b.x) * double(a.y);
  }
  return twice * 0.5;
}

// A negative `brush` takes in all brushes. Clockwise rings subtract: an outer ring of 100 with a
// hole of 20 gives 80.
double sliceArea(const std::vector<Slicer::s_contour> &contours, int brush)
{
  double area = 0.0;
  for (const Slicer::s_contour &c : contours) {
    if (brush < 0 || c.brush == brush) {
      area += signedArea(c.points);
    }
  }
  return area;
}

int countContours(const std::vector<Slicer::s_contour> &contours, bool counterClockwise)
{
  int n = 0;
  for (const Slicer::s_contour &c : contours) {
    // A ring of zero area is not greater than 0, so it counts as clockwise.
    if ((signedArea(c.points) > 0.0) == counterClockwise) {
      ++n;
    }
  }
  return n;
}

std::string describe(const std::vector<Slicer::s_contour> &contours)
{
  std::ostringstream s;
  for (const Slicer::s_contour &c : contours) {
    s << "brush " << c.brush << ":";
    for (const LibOrn::Math::Tuple<int, 2> &p : c.points) {
      s << " (" << p.x << "," << p.y << ")";
    }
    s << "\n";
  }
  return s.str();
}

size_t heapBytes()
{
  const struct mallinfo2 m = mallinfo2();
  // glibc reports blocks it maps separately, as it does for large ones, outside `uordblks`, so
  // both figures are needed.
  return m.uordblks + m.hblkhd;
}

t_Slices contoursOf(const Slicer &slicer)
{
  t_Slices out;
  for (uint32_t i = 0; i < slicer.m_Contours.size(); ++i) {
    out.push_back(slicer.m_Contours[int(i)]);
  }
  return out;
}

t_Voxels::t_Voxels(int x, int y, int z, double lo, double hi)
    : nx(x), ny(y), nz(z), zmin(lo), zmax(hi), cells(size_t(x * y * z), DexelWalk::c_NoBrush)
{
}

// Depth grows downwards: `zmax` gives 0 and `zmin` gives c_MaxDepth. `z` must lie between them,
// since a negative result would wrap around in the unsigned type.
uint32_t t_Voxels::depthOf(double z) const
{
  return uint32_t(std::lround((zmax - z) / (zmax - zmin) * double(DexelWalk::c_MaxDepth)));
}

// The upper bounds are exclusive. Later fills overwrite earlier ones, so filling with c_NoBrush
// carves cells out.
void t_Voxels::fill(int x0, int y0, int z0, int x1, int y1, int z1, uint32_t b)
{
  for (int z = z0; z < z1; ++z) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        at(x, y, z) = b;
      }
    }
  }
}

// Walks each column upwards and records only changes of brush: flag 1 where a brush begins, 0
// where it ends. Cells 0, 0, 1, empty give a start of brush 0 at full depth, its end and the start
// of brush 1 near half, and the end of brush 1 near a quarter. Pixels beyond the grid keep an
// empty list.
t_FakeRecords::t_FakeRecords(const t_Voxels &v, int gx0, int gy0, int r) : res(r), words(size_t(r * r), 0u)
{
  for (int y = 0; y < res; ++y) {
    for (int x = 0; x < res; ++x) {
      const int gx = gx0 + x, gy = gy0 + y;
      if (gx >= v.nx || gy >= v.ny) {
        continue;
      }
      std::vector<LibOrn::Math::Tuple<uint32_t, 3>> records;
      uint32_t prev = DexelWalk::c_NoBrush;
      // The extra step at `nz` reads as empty and so closes a brush that reaches the top of the
      // grid.
      for (int k = 0; k <= v.nz; ++k) {
        const uint32_t cur = k < v.nz ? v.at(gx, gy, k) : DexelWalk::c_NoBrush;
        if (cur == prev) {
          continue;
        }
        const uint32_t d = v.depthOf(v.zmin + (v.zmax - v.zmin) * double(k) / double(v.nz));
        if (prev != DexelWalk::c_NoBrush) {
          // Where two brushes touch, the lower one ends one depth unit below the start of the
          // upper one, so the two records never share a depth.
          records.push_back(
              LibOrn::Math::Tuple<uint32_t, 3>(d + (cur != DexelWalk::c_NoBrush ? 1u : 0u), 0u, prev));
        }
        if (cur != DexelWalk::c_NoBrush) {
          records.push_back(LibOrn::Math::Tuple<uint32_t, 3>(d, 1u, cur));
        }
        prev = cur;
      }
      setColumn(x, y, records);
    }
  }
}

// The first res * res words are list heads; each record then takes three words: next index, depth
// * 2 + flag, brush. With res = 2 the first record sits at words 4 to 6. Index 0 can mark the end
// of a list because word 0 is always a head.
void t_FakeRecords::setColumn(int x, int y, const std::vector<LibOrn::Math::Tuple<uint32_t, 3>> &records)
{
  uint32_t *link = &words[size_t(x + y * res)];
  *link = 0;
  for (const LibOrn::Math::Tuple<uint32_t, 3> &r : records) {
    const uint32_t index = uint32_t(words.size());
    words.push_back(0u);
    words.push_back(r.x * 2u + r.y);
    words.push_back(r.z);
    // Fetched again because the push_back calls may have moved the storage that `link` pointed
    // into.
    link = &words[size_t(x + y * res)];
    // Follow the list to its end (columns are short).
    while (*link != 0) {
      link = &words[*link];
    }
    *link = index;
  }
}

namespace {

// One exact set per slice: what the slicer kept before its runs.
struct t_PerSliceSets
{
  std::vector<DexelEdgeSet> sets;
  // `last` is included, and a range with first > last adds nothing. The vector must already hold
  // one set for each slice.
  void add(const t_GridEdge &e, int first, int last, bool border)
  {
    for (int k = first; k <= last; ++k) {
      if (border) {
        sets[size_t(k)].insertBorder(e);
      } else {
        sets[size_t(k)].insert(e);
      }
    }
  }
  // Moves the set out, so a slice can be taken only once.
  void take(int s, DexelEdgeSet &out) { out = std::move(sets[size_t(s)]); }
  size_t bytes() const
  {
    size_t b = 0;
    for (const DexelEdgeSet &set : sets) {
      b += set.bytes();
    }
    return b;
  }
};

template <class Edges>
t_Slices sliceVoxelsInto(Edges &edges, const t_Voxels &v, int tileRes, const SlicingPlan &plan,
                         std::string *warnings, int threads, size_t *edgeBytes)
{
  const int n = plan.numSlices();
  const int side = std::max(v.nx, v.ny);
  // Rounds up: 10 pixels in tiles of 4 give 3 tiles, and the columns past the grid stay empty.
  const int tiles = (side + tileRes - 1) / tileRes;
  for (int tj = 0; tj < tiles; ++tj) {
    for (int ti = 0; ti < tiles; ++ti) {
      const t_FakeRecords records(v, ti * tileRes, tj * tileRes, tileRes);
      DexelWalk::t_TileFrame frame;
      frame.res = tileRes;
      frame.gx0 = ti * tileRes;
      frame.gy0 = tj * tileRes;
      frame.zmin = v.zmin;
      frame.zmax = v.zmax;
      DexelWalk::collectTileEdges(records, frame, plan, nullptr, edges, threads);
    }
  }
  // Measured after the last tile and before the loop below takes the sets out, while the store
  // still holds every slice.
  if (edgeBytes != nullptr) {
    *edgeBytes = edges.bytes();
  }
  t_Slices out(size_t(std::max(n, 0)));
  std::string w;
  for (int s = 0; s < n; ++s) {
    DexelEdgeSet set;
    edges.take(s, set);
    contourSliceEdges(set, s, out[size_t(s)], w);
  }
  if (warnings != nullptr) {
    *warnings = w;
  }
  return out;
}

} // namespace

// Both stores go through the same template, so results and memory can be compared on equal input.
// The slice count is clamped because a negative one would become a huge size.
t_Slices sliceVoxels(const t_Voxels &v, int tileRes, const SlicingPlan &plan, std::string *warnings,
                     int threads, bool perSliceSets, size_t *edgeBytes)
{
  const int n = std::max(plan.numSlices(), 0);
  if (perSliceSets) {
    t_PerSliceSets sets{std::vector<DexelEdgeSet>(size_t(n))};
    return sliceVoxelsInto(sets, v, tileRes, plan, warnings, threads, edgeBytes);
  }
  DexelSliceEdges edges(n);
  return sliceVoxelsInto(edges, v, tileRes, plan, warnings, threads, edgeBytes);
}

} // namespace SlicerTest

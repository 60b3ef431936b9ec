#pragma once
// Scenes shared by the GPU tests and benchmarks of the meshers: the cube,
// sphere and torus of the export checks, a box hollowed by a sphere and a
// lattice of small merged spheres (thin necks and concave creases, where
// the meshers go wrong first), the perforated plate and the lattice of
// overlapping spheres of the benchmarks, with their exact volumes.

#include "libcsgtree/CSGTree.h"
#include "libcsgtree/engine.h"

#include <cmath>
#include <vector>

namespace GLScenes {

const double c_Pi = 3.14159265358979323846;

inline t_CSGTreeHandle placed(t_CSGTreeHandle node, float x, float y, float z)
{
  node->m_Transform =
      CSGTree::t_Matrix::translation(LibOrn::Math::Tuple<float, 3>(x, y, z)) * node->m_Transform;
  return node;
}

// A 10 mm cube away from the origin.
inline t_CSGTreeHandle cube()
{
  return placed(csgtree_box(10.0f, true), 3.0f, -2.0f, 5.0f);
}
inline double cubeVolume()
{
  return 1000.0;
}

inline t_CSGTreeHandle sphere()
{
  return placed(csgtree_sphere(10.0f), 1.0f, 2.0f, 3.0f);
}
inline double sphereVolume()
{
  return 4.0 / 3.0 * c_Pi * 1000.0;
}

// Torus of radii R 10 and r 3 about z: a 96-gon profile turned in 192 steps.
inline t_CSGTreeHandle torus()
{
  std::vector<LibOrn::Math::Tuple<float, 2>> profile;
  const int n = 96;
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * c_Pi * k / n;
    profile.push_back(
        LibOrn::Math::Tuple<float, 2>(float(10.0 + 3.0 * std::cos(a)), float(3.0 * std::sin(a))));
  }
  return csgtree_rotate_extrude(profile, 192);
}
inline double torusVolume()
{
  return 2.0 * c_Pi * c_Pi * 10.0 * 9.0;
}

// A 12 mm cube with a hemispherical dish of radius 5 mm in its top face.
inline t_CSGTreeHandle dishedBox()
{
  return csgtree_difference(csgtree_box(12.0f, true), placed(csgtree_sphere(5.0f), 0.0f, 0.0f, 6.0f));
}
inline double dishedBoxVolume()
{
  return 1728.0 - 2.0 / 3.0 * c_Pi * 125.0;
}
inline CSGTree::t_BBox dishedBoxBounds()
{
  return CSGTree::t_BBox(CSGTree::t_BBox::t_Point(-6.0f, -6.0f, -6.0f),
                         CSGTree::t_BBox::t_Point(6.0f, 6.0f, 6.0f));
}

// 5 x 5 x 5 spheres of radius 2 mm at a 3.5 mm pitch (or another pitch
// between 2.83 and 4 mm): each ball overlaps its six face neighbours in a
// lens, no point lies in three balls (diagonal neighbours are more than
// 4 mm apart), so the union is the balls less one lens per neighbouring
// pair.
const int c_MergedLatticeSide = 5;
const double c_MergedLatticeRadius = 2.0, c_MergedLatticePitch = 3.5;
inline t_CSGTreeHandle mergedSphereLatticeOfPitch(double pitch)
{
  std::vector<t_CSGTreeHandle> nodes;
  for (int i = 0; i < c_MergedLatticeSide; ++i) {
    for (int j = 0; j < c_MergedLatticeSide; ++j) {
      for (int k = 0; k < c_MergedLatticeSide; ++k) {
        const float p = float(pitch);
        nodes.push_back(placed(csgtree_sphere(float(c_MergedLatticeRadius)), p * i, p * j, p * k));
      }
    }
  }
  return csgtree_array_union(nodes);
}
inline double mergedSphereLatticeVolumeOfPitch(double pitch)
{
  const double R = c_MergedLatticeRadius, d = pitch, n = c_MergedLatticeSide;
  // Two balls of radius R at distance d share a lens of pi (4R + d)(2R - d)^2 / 12.
  const double lens = c_Pi * (4.0 * R + d) * (2.0 * R - d) * (2.0 * R - d) / 12.0;
  return n * n * n * 4.0 / 3.0 * c_Pi * R * R * R - 3.0 * n * n * (n - 1.0) * lens;
}
inline t_CSGTreeHandle mergedSphereLattice()
{
  return mergedSphereLatticeOfPitch(c_MergedLatticePitch);
}
inline double mergedSphereLatticeVolume()
{
  return mergedSphereLatticeVolumeOfPitch(c_MergedLatticePitch);
}

// 80 x 80 x 8 mm minus a 10 x 10 grid of cylinders of radius 2.5 mm at an
// 8 mm pitch.
inline t_CSGTreeHandle perforatedPlate()
{
  std::vector<t_CSGTreeHandle> nodes;
  nodes.push_back(csgtree_box(80.0f, 80.0f, 8.0f, false));
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      nodes.push_back(placed(csgtree_cylinder(2.5f, 10.0f, true), 4.0f + 8.0f * i, 4.0f + 8.0f * j, 4.0f));
    }
  }
  return csgtree_array_difference(nodes);
}
inline double perforatedPlateVolume()
{
  return 80.0 * 80.0 * 8.0 - 100.0 * c_Pi * 6.25 * 8.0;
}

// A 4 x 4 x 4 lattice of spheres of radius 6 mm on a 10 mm grid.
inline t_CSGTreeHandle sphereLattice()
{
  std::vector<t_CSGTreeHandle> nodes;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) {
        nodes.push_back(placed(csgtree_sphere(6.0f), 10.0f * i, 10.0f * j, 10.0f * k));
      }
    }
  }
  return csgtree_array_union(nodes);
}

} // namespace GLScenes

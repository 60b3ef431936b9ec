#pragma once
// Cones and spheres: unit shapes stored analytically (size and placement live
// in the node transform), meshed on demand at a level of detail that follows
// their size and a global factor, through shared mesh caches.
//
// A node re-tessellates when the global factor or mode changed since its last
// tessellation, or when tessellate() is given a transform whose scale
// (cube root of |det|) differs by more than a factor 1.1 from the transform
// of its last re-tessellation.

#include "libcsgtree/CSGTree.h"
#include "libcsgtree/SceneMesh.h"

class CSGTree_tessellated : public CSGTree
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> t_MeshPtr;

  // e_Fixed: the level is the factor rounded up; e_Adaptive: it grows with
  // the shape's size under its transform.  Any value other than 1 behaves as
  // e_Fixed.
  enum e_TesselationMode : int
  {
    e_Fixed = 0,
    e_Adaptive = 1
  };

  static float s_TesselationFactor;           // 1.0 at start
  static e_TesselationMode s_TesselationMode; // e_Adaptive at start

  CSGTree_tessellated();

  CSGTree *clone() override = 0;
  std::string type() const override { return "<tesselated>"; }
  std::string toString() const override = 0;
  // The node transform applied to the mesh's box (tessellates first when
  // needed, as mesh() does).
  t_BBox bbox() override;
  // Key of the current mesh ("" before the first tessellation): the mesh's
  // address, so nodes sharing one cached mesh have equal keys.
  std::string hash() override { return m_Key; }

  // Chooses the level for m, fetches the mesh from the kind's cache and
  // writes the key text.
  virtual t_MeshPtr tessellate_impl(const t_Matrix &m, std::string &key) = 0;

  // Makes the mesh fit m (kept while factor, mode and scale within 1.1 hold).
  void tessellate(const t_Matrix &m);
  // The current mesh, re-tessellated for the node's own transform first when
  // there is none or the factor or mode changed (the scale is not checked).
  t_MeshPtr mesh();

  static void setTesselationFactor(float f) { s_TesselationFactor = f; }
  static void setTesselationMode(e_TesselationMode m) { s_TesselationMode = m; }
  // Vertices times the record size plus triangles times 12, in bytes.
  static int meshByteSize(t_MeshPtr &mesh);

  // The budget of both mesh caches, in bytes.
  static const int c_CacheBudget = 67108864;

protected:
  // Level bounds shared by cones and spheres; NaN gives the lower bound,
  // anything above the upper bound (or too large for an int) the upper one.
  static int clampLevel(float n);
  // The address of a mesh in pointer notation.
  static std::string keyOf(const t_MeshPtr &mesh);
  // |det(m)|^(1/3) in single precision.
  static float scaleOf(const t_Matrix &m);
  // Column c of the 3 x 3 part (the image of axis c) and the translation.
  static CSGTreeTypes::t_Point axisImage(const t_Matrix &m, int c);
  static CSGTreeTypes::t_Point translationOf(const t_Matrix &m);
  // |cos| of the angle between a and b at least 0.999999.
  static bool parallel(const CSGTreeTypes::t_Point &a, const CSGTreeTypes::t_Point &b);
  // Squared lengths closer than 0.01.
  static bool sameSquaredLength(float a, float b);
  // Squared distance below 0.001.
  static bool sameTranslation(const t_Matrix &m1, const t_Matrix &m2);

  float m_Factor;
  e_TesselationMode m_Mode;
  t_MeshPtr m_Mesh;
  t_Matrix m_Matrix;
  std::string m_Key;
};

// Size policy of the mesh caches.
struct MeshByteSize
{
  static int size(CSGTree_tessellated::t_MeshPtr &mesh) { return CSGTree_tessellated::meshByteSize(mesh); }
};

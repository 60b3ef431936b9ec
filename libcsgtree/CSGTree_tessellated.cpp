/*
 * Keeps a node's mesh in step with its size and the global settings. mesh() looks only for a
 * missing mesh or changed settings, whereas tessellate() also weighs the change of scale; a
 * rebuild ends in the subclass's tessellate_impl, which supplies mesh and key. The matrix, factor
 * and mode stored then are what later calls compare against.
 */
#include "libcsgtree/CSGTree_tessellated.h"

#include <cmath>
#include <cstdio>

float CSGTree_tessellated::s_TesselationFactor = 1.0f;
CSGTree_tessellated::e_TesselationMode CSGTree_tessellated::s_TesselationMode =
    CSGTree_tessellated::e_Adaptive;

CSGTree_tessellated::CSGTree_tessellated() : m_Factor(0.0f), m_Mode(e_Fixed) {}

CSGTree::t_BBox CSGTree_tessellated::bbox()
{
  t_MeshPtr m = mesh();
  return m_Transform * m->bbox();
}

void CSGTree_tessellated::tessellate(const t_Matrix &m)
{
  if (!m_Mesh.isNull() && m_Factor == s_TesselationFactor && m_Mode == s_TesselationMode) {
    const float sOld = scaleOf(m_Matrix);
    const float sNew = scaleOf(m);
    // Taking the ratio both ways treats growth and shrinkage alike: from scale 10, 10.9 gives 1.09
    // and keeps the mesh, 8 gives 1.25 and rebuilds it.
    const float a = sNew / sOld;
    const float b = sOld / sNew;
    const float r = a > b ? a : b;
    // NaN (degenerate transforms) fails the test and re-tessellates.
    if (r <= 1.1f) {
      return;
    }
  }
  m_Mode = s_TesselationMode;
  m_Factor = s_TesselationFactor;
  std::string key;
  m_Mesh = tessellate_impl(m, key);
  // Stored only on a rebuild, so small steps add up: going from 10 to 10.8 to 11.5 rebuilds at
  // 11.5, which is 1.15 times the stored 10.
  m_Matrix = m;
  m_Key = key;
}

CSGTree_tessellated::t_MeshPtr CSGTree_tessellated::mesh()
{
  if (m_Mesh.isNull() || !(m_Factor == s_TesselationFactor) || m_Mode != s_TesselationMode) {
    tessellate(m_Transform);
  }
  return m_Mesh;
}

int CSGTree_tessellated::meshByteSize(t_MeshPtr &mesh)
{
  return int(mesh->numVertices() * mesh->sizeOfVertexData() + mesh->numTriangles() * 12u);
}

int CSGTree_tessellated::clampLevel(float n)
{
  // Tested first because NaN fails both comparisons below and would reach the int conversion.
  if (std::isnan(n)) {
    return 4;
  }
  if (n > 256.0f) {
    return 256;
  }
  if (n < 4.0f) {
    return 4;
  }
  return int(n);
}

std::string CSGTree_tessellated::keyOf(const t_MeshPtr &mesh)
{
  char text[32];
  std::snprintf(text, sizeof(text), "%p", static_cast<const void *>(mesh.raw()));
  return text;
}

float CSGTree_tessellated::scaleOf(const t_Matrix &m)
{
  // Mirroring makes the determinant negative, for which pow would return NaN without fabs; scales
  // 2, 4 and 1 give 8 and hence 2.
  return std::pow(std::fabs(m.det()), 1.0f / 3.0f);
}

CSGTreeTypes::t_Point CSGTree_tessellated::axisImage(const t_Matrix &m, int c)
{
  return CSGTreeTypes::t_Point(m.at(0, c), m.at(1, c), m.at(2, c));
}

CSGTreeTypes::t_Point CSGTree_tessellated::translationOf(const t_Matrix &m)
{
  return axisImage(m, 3);
}

bool CSGTree_tessellated::parallel(const CSGTreeTypes::t_Point &a, const CSGTreeTypes::t_Point &b)
{
  const float c = LibOrn::Math::dot(a / LibOrn::Math::length(a), b / LibOrn::Math::length(b));
  // fabs accepts opposite directions; a zero-length vector yields NaN, which makes the test false.
  return std::fabs(c) >= 0.999999f;
}

bool CSGTree_tessellated::sameSquaredLength(float a, float b)
{
  return std::fabs(a - b) < 0.01f;
}

bool CSGTree_tessellated::sameTranslation(const t_Matrix &m1, const t_Matrix &m2)
{
  return LibOrn::Math::sqLength(translationOf(m1) - translationOf(m2)) < 0.001f;
}

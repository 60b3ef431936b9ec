#pragma once
// The store of the deposition tracks of a filament preview.  Every straight
// segment of a path becomes three instances of two small meshes, a sphere
// at each end and a cylinder between, whose transforms are worked out here
// once, on the CPU, so that the bead's cross-section has the area the
// extruder lays down (thickness x width, a disk of equal area cut flat at
// the top and bottom of the layer).  Instances are kept per mesh and per
// layer, uploaded once (attributeBuffering) and drawn for any range of
// layers, with a percentage of the last one, in one instanced draw per mesh.
//
// Order of use: clearAllInstancing; for the supports changeCurrentLayerNumber(0),
// the current values, addDepositionLine..., setSupportStructureLastInstanceID;
// for each layer k changeCurrentLayerNumber(k) (layer 0 is not opened again
// when the supports opened it), the current values and addDepositionLine...;
// attributeBuffering once; performAllInstancing each frame with the
// first-pass program bound (DepositionTrackContext).
//
// Contract violations end the program through orn_assert; a layer beyond
// those opened is std::out_of_range.  Main thread only; construction needs a
// current GL context.

#include "LibOrn/GPUMesh/MeshRenderer.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Mesh/TriangleMesh.h"

#include <memory>
#include <vector>

class DepositionTrackRendering
{
public:
  typedef LibOrn::Math::Tuple<float, 2> v2f;
  typedef LibOrn::Math::Tuple<float, 3> v3f;
  typedef LibOrn::Math::Tuple<float, 4> v4f;
  typedef LibOrn::Math::Matrix4x4<float> t_Matrix;

  // The vertex record of the instance meshes: the position only.
  struct t_VertexData
  {
    v3f pos;
  };
  typedef LibOrn::Mesh::TriangleMesh_generic<t_VertexData> t_Mesh;
  typedef LibOrn::Mesh::MeshRenderer<LibOrn::Mesh::MVF_POSITION<float, 3>> t_MeshRenderer;

  // One instanced mesh: its GPU shape and the seven per-instance arrays,
  // each with its GL buffer (made in the constructor, deleted in the
  // destructor).  Every array holds m_NumInstances elements; the instances
  // of one layer are contiguous.
  class InstancingMeshAttributes
  {
  public:
    // Takes the mesh (uploads it, then deletes it).
    explicit InstancingMeshAttributes(t_Mesh *mesh);
    ~InstancingMeshAttributes();
    InstancingMeshAttributes(const InstancingMeshAttributes &) = delete;
    InstancingMeshAttributes &operator=(const InstancingMeshAttributes &) = delete;

    void append(unsigned layer, unsigned extruder, unsigned type, const t_Matrix &transform, const v4f &color,
                const v2f &thickness, const v2f &height);
    void clear();

    std::shared_ptr<t_MeshRenderer> m_MeshRenderer;
    unsigned m_NumInstances = 0;
    unsigned m_SupportStructureLastInstanceID = 0;
    std::vector<unsigned> m_LayerFirstInstance; // first instance of layer k; never decreasing
    std::vector<unsigned> a_layer;
    std::vector<unsigned> a_extruder;
    std::vector<unsigned> a_type;
    std::vector<float> a_mmatrix; // 16 floats an instance, column-major (ready for GL)
    std::vector<v4f> a_color;
    std::vector<v2f> a_thickness;                  // vertical thickness of the bead at end A, at end B
    std::vector<v2f> a_height;                     // z of the bead's top at end A, at end B
    unsigned m_Buffers[7] = {0, 0, 0, 0, 0, 0, 0}; // in the order of the arrays above
  };

  DepositionTrackRendering();

  // layer == current + 1, or 0 (reopening layer 0 appends another entry).
  void changeCurrentLayerNumber(unsigned layer);
  void changeDepositionType(unsigned type);   // < 256
  void changeExtruderId(unsigned extruder);   // < 256
  void changeDepositionColor(const v3f &rgb); // 0..1
  void changeDepositionAlpha(float alpha);
  // The instances stored so far are the supports: kept whole at any progress.
  void setSupportStructureLastInstanceID();
  // Three instances for the segment a-b (mm, centres of the bead's
  // cross-section) with the bead's thickness and width at a, then at b (mm).
  void addDepositionLine(const v3f &a, const v3f &b, const v2f &thickness, const v2f &width);
  // Uploads and binds the arrays at the first-pass program's locations, in
  // the order aLayer, aExtruder, aType, aColor, aHeight, aThickness,
  // aMMatrix; a negative location skips its attribute.
  void attributeBuffering(int aLayer, int aExtruder, int aType, int aColor, int aHeight, int aThickness,
                          int aMMatrix);
  // Layers firstLayer..lastLayer, with percentage (0..100) of the last one's
  // instances (the supports of layer 0 always whole), one instanced draw per
  // mesh.  firstLayer <= lastLayer, both below the layers opened.
  void performAllInstancing(int firstLayer, int lastLayer, float percentage);
  // The same selection one instance at a time, the seven values set as
  // uniforms at the given locations (the uniform form of the first pass);
  // the percentage applies only with partialLastLayer.
  void performAllRendering(int uLayer, int uExtruder, int uType, int uColor, int uHeight, int uThickness,
                           int uMMatrix, int firstLayer, int lastLayer, int percentage,
                           bool partialLastLayer);
  void clearAllInstancing();

  // ---- Bead geometry (double precision) -------------------------------------------------
  static double disk_area(double r);
  // Area of the part of a disk of radius r beyond a chord at distance d.
  static double disk_cap_area(double r, double d);
  // Radius of a disk that, cut by chords at h above and below its centre,
  // keeps the area pi r^2; never below h.
  static double disk_squashed_radius(double r, double h);
  // Maps the unit instance mesh (axis local z from 0 to 1) onto the segment,
  // local z = 0 at b and 1 at a, local x horizontal; row-major.
  static t_Matrix alignAlongSegment(const v3f &a, const v3f &b);

  // ---- Instance meshes (the caller owns the result; wound outward) ------------------------
  // The unit cube [0,1]^3 with faces of Nx x Ny vertex grids, no duplicate
  // vertex; Nx, Ny >= 3.
  static t_Mesh *shape_cube_grid(int Nx, int Ny);
  // The cube grid of n (made odd) pushed onto the sphere of radius r.
  static t_Mesh *shape_sphere(float r, int n);
  // n sides, radius r0 at z = 0, r1 at z = h, with caps; n >= 2.
  static t_Mesh *shape_cylinder(float r0, float r1, float h, int n);

  int m_MeshResolution = 12;
  unsigned m_CurrentLayerNumber = 0;
  unsigned m_CurrentExtruderId = 0;
  unsigned m_CurrentDepositionType = 0;
  v3f m_CurrentDepositionColor;
  float m_CurrentDepositionAlpha = 1.0f;
  bool m_InstancingDone = false; // set and read by the previewer that fills the store
  InstancingMeshAttributes m_SphereInstances;
  InstancingMeshAttributes m_CylinderInstances;
  std::vector<InstancingMeshAttributes *> m_MeshInstances; // {sphere, cylinder}

private:
  // First instance and count drawn of one mesh for the selection.
  static void selection(const InstancingMeshAttributes &m, int firstLayer, int lastLayer, double percentage,
                        unsigned &first, unsigned &count);
};

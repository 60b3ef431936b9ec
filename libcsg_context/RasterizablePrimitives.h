#pragma once
// The GPU-drawable form of one CSG leaf.
//
// A primitive is prepared once (createRenderer: compile programs, upload
// meshes or voxels, record the leaf's box) and then drawn any number of
// times into a fragment-list buffer by the buffer-specific insert() of
// RasterizablePrimitivesT<Buffer>.  A primitive whose preparation failed (a
// GLSL compile error of an implicit) carries m_Error and its message and
// draws nothing.
//
// While at least one primitive exists, s_SimpleQuad holds the shared unit
// quad that ray-based kinds draw over the whole viewport under their own
// program (render(false)).  Making it compiles a GL program: primitives are
// created only where the OpenGL context is current.

#include "libcsgtree/CSGTree.h"

#include "LibOrn/GPUHelpers/SimpleGeometry.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <memory>
#include <string>

class RasterizablePrimitives
{
public:
  typedef LibOrn::Geometry::AAB<3, float> t_Box;

  bool m_Error = false;

  // Live primitives of any kind.
  static int s_RefCounter;
  static LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUHelpers::SimpleQuad> s_SimpleQuad;

  RasterizablePrimitives();
  virtual ~RasterizablePrimitives();

  // Builds the GPU resources for the leaf; a GLSL error sets m_Error and the
  // message instead of throwing.
  virtual void createRenderer(t_CSGTreeHandle tree) = 0;
  // The leaf's box in its own coordinates (before its transform).
  virtual const t_Box &untransformed_bbox() = 0;
  // Whether the leaf is drawn over several passes.
  virtual bool isProgressive(t_CSGTreeHandle tree) const { return false; }
  virtual std::string errorMessage() const { return std::string(); }

  // A new T prepared for tree (createRenderer called), or null for a null
  // handle.
  template <class T> static std::unique_ptr<RasterizablePrimitives> ctorRenderer(const t_CSGTreeHandle &tree)
  {
    if (tree.isNull()) {
      return nullptr;
    }
    std::unique_ptr<RasterizablePrimitives> p(new T());
    p->createRenderer(tree);
    return p;
  }

private:
  RasterizablePrimitives(const RasterizablePrimitives &) = delete;
  RasterizablePrimitives &operator=(const RasterizablePrimitives &) = delete;
};

// Primitives drawable into one kind of fragment-list buffer.
template <class T_Buffer> class RasterizablePrimitivesT : public RasterizablePrimitives
{
public:
  // Draws the leaf's fragments into the buffer's lists.  Called with the
  // buffer's insertion program current and the primitive's settings (model
  // matrix, id, orientation) applied; drawIndex is the primitive's position
  // in the processing context.
  virtual void insert(T_Buffer *buffer, int drawIndex, t_CSGTreeHandle leaf, bool allowProgressive) = 0;
};

#pragma once
// The filament adaptors of the infill patterns (libinfiller): each joins
// FDMInfiller with one pattern.  In prepareInfill it reads the pattern's
// record and the path planner's record of the brush from the filament
// settings given to setMetrics (InfillerParametersFDM.h; assertion
// "mfdm != nullptr" when they are not filament settings) and prepares the
// pattern; per surface it leaves dense surfaces to the processor
// (isDensityInfillDense, all but the direction-field lines), asks the
// pattern for its groups and joins them with the path planner.

#include "libfdm/FDMInfiller.h"
#include "libfdm/InfillPathPlanner.h"
#include "libfdm/InfillerParametersFDM.h"
#include "libinfiller/CustomInfiller.h"
#include "libinfiller/FromImageLabelInfiller.h"
#include "libinfiller/HierarchicalInfiller.h"
#include "libinfiller/PhasorPlateInfiller.h"
#include "libinfiller/PolyFoamInfiller.h"
#include "libinfiller/ProgressiveInfiller.h"
#include "libinfiller/QuivaroInfiller.h"
#include "libinfiller/VaryingInfiller.h"

#include <memory>
#include <string>

// The lines are joined by the infill path planner and written into the
// node itself.
class ProgressiveInfiller_fdm : public virtual FDMInfiller, public virtual ProgressiveInfiller
{
public:
  void prepareInfill(int brush) override;
  // False only when the density is dense at z (nothing added); otherwise
  // true, even when no line falls inside the surface.
  bool infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                           LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                           const ClipperLib::Paths &surface) override;

private:
  t_InfillPathParameters m_Paths;
};

// One child infill node per group.
class HierarchicalInfiller_fdm : public FDMInfiller, public HierarchicalInfiller
{
public:
  void prepareInfill(int brush) override;
  // False (nothing added) when the density is dense at z; else true.
  bool infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                           LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                           const ClipperLib::Paths &surface) override;

private:
  t_InfillPathParameters m_Paths;
};

// The prepared pattern, joined by the planner and clipped to the surface,
// in the surface's node.
class FromImageLabelInfiller_fdm : public FDMInfiller, public FromImageLabelInfiller
{
public:
  explicit FromImageLabelInfiller_fdm(const std::string &folder) : FromImageLabelInfiller(folder) {}
  void prepareInfill(int brush) override;
  // False (nothing added) when dense at z; else true.
  bool infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                           LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                           const ClipperLib::Paths &surface) override;

private:
  t_InfillPathParameters m_Paths;
  // The walks of the pattern, the same on every slice: joined once.
  std::unique_ptr<CellularInfillPathPlanner> m_Planner;
};

// The flow the adaptors of the cellular patterns share: the density test,
// the groups of the base (CellularInfiller::generateInfill), one child node
// per group.  False (nothing added) when dense at z or when the base fails.
bool cellularInfillSurface(CellularInfiller &infiller, const t_InfillPathParameters &paths, int slice,
                           float z, double thickness, int brush,
                           LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                           const ClipperLib::Paths &surface);

// The adaptor of the built-in cellular patterns: one child infill node per
// group.
template <class T> class CellularInfillerBase_fdm : public FDMInfiller, public T
{
public:
  using T::T;
  void prepareInfill(int brush) override
  {
    m_Paths = setFDMParameters(static_cast<T &>(*this), brush);
    T::prepareInfill(brush);
  }
  bool infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                           LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                           const ClipperLib::Paths &surface) override
  {
    return cellularInfillSurface(*this, m_Paths, slice, z, thickness, brush, node, surface);
  }

protected:
  t_InfillPathParameters m_Paths;
};

class PolyFoamInfiller_fdm : public CellularInfillerBase_fdm<PolyFoamInfiller>
{
};

class VaryingInfiller_fdm : public CellularInfillerBase_fdm<VaryingInfiller>
{
};

class PhasorPlateInfiller_fdm : public CellularInfillerBase_fdm<PhasorPlateInfiller>
{
};

class CustomInfiller_fdm : public virtual FDMInfiller, public virtual CustomInfiller
{
public:
  explicit CustomInfiller_fdm(const std::string &folder) : CustomInfiller(folder) {}
  void prepareInfill(int brush) override;
  bool infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                           LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                           const ClipperLib::Paths &surface) override
  {
    return cellularInfillSurface(*this, m_Paths, slice, z, thickness, brush, node, surface);
  }

private:
  t_InfillPathParameters m_Paths;
};

class QuivaroInfiller_fdm : public virtual FDMInfiller, public virtual QuivaroInfiller
{
public:
  explicit QuivaroInfiller_fdm(const CurvedSlicingPlan *plan) : QuivaroInfiller(plan) {}
  void prepareInfill(int brush) override;
  // Always fills the surface (no dense test): one child node per group.
  bool infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                           LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                           const ClipperLib::Paths &surface) override;

private:
  t_InfillPathParameters m_Paths;
};

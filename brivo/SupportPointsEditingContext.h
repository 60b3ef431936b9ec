#pragma once
// The support-points editor: the overhang points a filament job detected
// (setting overhang_points) drawn as small boxes on the model, green when
// they get a support and red when not; the point nearest to the hovered
// surface point is highlighted, and a left click on the model toggles its
// mark.  Once edited, the next job uses the list as it is; "Discard" drops
// the list so that the next job detects the points again.  The view's
// clipping plane cuts the model so inner points can be reached.

#include "brivo/EditingContext.h"

#include "LibOrn/GPUHelpers/SimpleMesh.h"

class SupportPointsEditingContext : public EditingContext
{
public:
  SupportPointsEditingContext(SceneRenderer &renderer, ViewUI &view, t_Setting setting);
  ~SupportPointsEditingContext() override;

  void renderModel_preFrame() override {}
  bool renderWidget() override;
  void showTooltip() override {}
  bool useClippingPlane() override { return true; }
  bool mouseButton(unsigned x, unsigned y, unsigned button, unsigned flags) override;
  bool mouseMotion(unsigned x, unsigned y) override;

  // The point whose world position is nearest to p (the first of equals);
  // null for an empty list.
  t_overhang_point *findClosestOverhandPoint(LibOrn::Math::Tuple<float, 3> p) const;
  // World position of a point (mm).
  LibOrn::Math::v3f worldPosition(const t_overhang_point &point) const;
  // Toggles the mark of the point nearest to p; false when there is none.
  bool toggleNearest(const LibOrn::Math::v3f &p);
  void prepareMesh(bool force);
  void prepareSelectedMesh(t_overhang_point *point);

  LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUHelpers::SimpleMesh> m_PointsMesh;
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUHelpers::SimpleMesh> m_SelectedMesh;
};

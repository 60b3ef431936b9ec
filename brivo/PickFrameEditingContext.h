#pragma once
// The pick-frame editor: a left click over the model places a frame there,
// its origin the surface point and its z axis the surface normal, in a frame
// setting (e_Frame: frame_point, frame_normal, frame_set, frame_radius as
// the drawn radius) or in a ui_pick tweak (a 4 x 4 matrix the script reads).
// A window names the setting and offers "Close" and "Discard"; the frame is
// drawn as a magenta circle with its normal.

#include "brivo/EditingContext.h"

#include "LibOrn/Math/Matrix4x4.h"

class PickFrameEditingContext : public EditingContext
{
public:
  PickFrameEditingContext(SceneRenderer &renderer, ViewUI &view, t_Tweak tweak);
  // The setting must be a frame (e_Frame).
  PickFrameEditingContext(SceneRenderer &renderer, ViewUI &view, t_Setting parameterNfo);

  void renderModel_preFrame() override {}
  bool renderWidget() override;
  void showTooltip() override {}
  bool mouseButton(unsigned x, unsigned y, unsigned button, unsigned flags) override;

  // Picks the frame at point p with normal n (any length); false, and
  // nothing stored, when n is too short to give a direction.
  bool pick(const LibOrn::Math::v3f &p, const LibOrn::Math::v3f &n);
  void discardFrame();
  // Row-major frame matrix: columns u, v, n, p (u, v the tangents of n).
  static LibOrn::Math::Matrix4x4<float> frameMatrix(const LibOrn::Math::v3f &p, const LibOrn::Math::v3f &n);
};

#pragma once
// The layer-height optimiser window: replaces a constant layer height by
// the per-height thicknesses of the adaptive slicing optimiser.
//
// Attached to the filament service's `z_layer_height_mm` record (a float
// setting that can vary per layer, with both bounds).  start() renders the
// scene and prepares the optimiser in the background; renderGUI(), called
// every frame by the widget that hosts it, shows the progress, then a
// slider over the layer counts that have a sequence: the chosen sequence is
// written into the setting's per-height values as (bottom, thickness) pairs,
// which the next job slices with.  The two heights bound the thicknesses;
// the combo chooses "Smooth" (consecutive thicknesses differ by at most one
// base step) or "Optimal" (free); "Refresh" runs again with them.
//
// Failures of a run (a range of heights too large for the tables, a scene
// that cannot be rendered, an inconsistent table) are shown in the window.  Main thread only; the
// optimiser's own threads are only waited for by start() and the
// destructor, while a previous run ends.

#include "libcore/EnumerableSettings.h"
#include "libslicer/AdaptiveSlicingOptimizer.h"

#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Memory/DHAutoPtr.h"

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class CSGTree;

class LayerThicknessSettingOptimizer : public EnumerableSettings::SettingOptimizer
{
public:
  typedef EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo> t_Setting;
  typedef LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> t_Scene;
  typedef std::vector<std::tuple<double, double, double>> t_Layers;
  // How a run is prepared: the optimiser, the scene, pixel size, base height
  // t (mm), nmin, nmax and the smoothness bound; false when nothing started.
  typedef std::function<bool(AdaptiveSlicingOptimizer &, t_Scene, float, float, int, int, int)> t_Prepare;

  static constexpr float c_PixelSizeMM = 0.25f;
  static constexpr float c_BaseHeightMM = 0.0025f;

  LayerThicknessSettingOptimizer();
  ~LayerThicknessSettingOptimizer() override;

  // Starts a run on `scene` for `setting` (asserted to be a per-layer float
  // with both bounds).  The first run takes the setting's bounds as the
  // heights.  An empty scene leaves the window closed; a range too large
  // for the tables, or an error rendering the scene (Fatal, such as "Out of
  // GPU memory"), opens it with the reason and no run.
  void start(t_Scene scene, t_Setting setting) override;
  bool started() override { return m_Started; }
  // One frame of the window's widgets; changed is set when the setting's
  // per-height values were just rewritten, inactive when the window is
  // closed.
  void renderGUI(bool &inactive, bool &changed) override;
  void close() override;

  // The slider's count when results (first .. last) arrive: a third of the
  // way for the first results (count < 0), else count clamped into them.
  static int chooseCount(int count, int first, int last);
  // Rewrites the setting's per-height values with (bottom, thickness) of
  // each layer, both rounded to single precision, and marks them as made
  // here; empty layers leave the setting as it was.
  static void storeLayers(const t_Layers &layers, EnumerableSettings::t_setting_nfo &setting);
  // The thickness steps of a height: floor(h / t + 0.5), at least 1.
  static int heightSteps(float heightMM);

  // ---- State, as the window shows it ------------------------------------------------
  int count() const { return m_Count; }
  int firstCount() const { return m_FirstCount; }
  int lastCount() const { return m_LastCount; }
  float minHeight() const { return m_MinHeight; }
  float maxHeight() const { return m_MaxHeight; }
  void setHeights(float minMM, float maxMM)
  {
    m_MinHeight = minMM;
    m_MaxHeight = maxMM;
  }
  int mode() const { return m_Mode; }
  // Why the last run failed or was refused ("" when it did not).
  const std::string &message() const { return m_Message; }
  AdaptiveSlicingOptimizer *optimizer() const { return m_Optimizer.get(); }

  t_Prepare m_Prepare;

private:
  void applyResults();
  void clampHeights();

  bool m_Started = false;
  std::shared_ptr<AdaptiveSlicingOptimizer> m_Optimizer;
  t_Scene m_Tree;
  t_Setting m_Setting;
  int m_FirstCount = -1;
  int m_LastCount = -1;
  int m_Count = -1;
  bool m_Pending = false;
  float m_MinHeight = 0.0f;
  float m_MaxHeight = 0.0f;
  int m_Mode = 0; // 0 "Smooth", 1 "Optimal"
  std::string m_Message;
};

#include "libfdm/FilamentSlicer/LayerThicknessSettingOptimizer.h"

#include "libservices/Localization.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

LayerThicknessSettingOptimizer::LayerThicknessSettingOptimizer()
{
  m_Prepare = [](AdaptiveSlicingOptimizer &o, t_Scene scene, float pixel, float t, int nmin, int nmax,
                 int D) { return o.prepare_async(scene, pixel, t, nmin, nmax, D); };
}

LayerThicknessSettingOptimizer::~LayerThicknessSettingOptimizer() {}

int LayerThicknessSettingOptimizer::heightSteps(float heightMM)
{
  // A settings script may lower the minimum below half a step: a count of 0
  // would leave no thickness (and divide by zero in the programming).
  const double steps = std::floor(double(heightMM) / double(c_BaseHeightMM) + 0.5);
  return steps < 1.0 ? 1 : (steps > 1e9 ? 1000000000 : int(steps));
}

int LayerThicknessSettingOptimizer::chooseCount(int count, int first, int last)
{
  if (count < 0) {
    return first + (last - first) / 3;
  }
  return std::max(first, std::min(count, last));
}

namespace {

// v rounded to single precision.  Through memory: GCC 12 at -O2 folds a
// plain double(float(v)) of a value it just loaded back into v.
double singlePrecision(double v)
{
  volatile float f = float(v);
  return double(f);
}

} // namespace

void LayerThicknessSettingOptimizer::storeLayers(const t_Layers &layers,
                                                 EnumerableSettings::t_setting_nfo &setting)
{
  if (layers.empty()) {
    return;
  }
  setting.key_values.clear();
  for (const auto &l : layers) {
    setting.key_values.emplace_back(singlePrecision(std::get<0>(l)), singlePrecision(std::get<1>(l)));
  }
  setting.key_values_display_only = true;
}

void LayerThicknessSettingOptimizer::start(t_Scene scene, t_Setting setting)
{
  orn_assert(!setting.isNull());
  orn_assert(setting->type == EnumerableSettings::e_Float);
  orn_assert(setting->flags & EnumerableSettings::e_CanBePerLayer);
  orn_assert(setting->rawptr_min != nullptr);
  orn_assert(setting->rawptr_max != nullptr);
  // The previous run, if still going, ends before a new one starts.
  m_Optimizer.reset(new AdaptiveSlicingOptimizer());
  m_Setting = setting;
  m_Tree = scene;
  m_Message.clear();
  if (m_MinHeight == 0.0f && m_MaxHeight == 0.0f) {
    m_MinHeight = *static_cast<const float *>(setting->rawptr_min);
    m_MaxHeight = *static_cast<const float *>(setting->rawptr_max);
  }
  // Heights typed the wrong way round bound the same range.
  if (m_MinHeight > m_MaxHeight) {
    std::swap(m_MinHeight, m_MaxHeight);
  }
  const int nmin = heightSteps(m_MinHeight);
  const int nmax = heightSteps(m_MaxHeight);
  bool prepared = false;
  try {
    prepared =
        m_Prepare(*m_Optimizer, scene, c_PixelSizeMM, c_BaseHeightMM, nmin, nmax, m_Mode == 0 ? 1 : -1);
  } catch (const LibOrn::Errors::Fatal &e) {
    // The callers are buttons in the middle of an interface frame, which
    // an error must not cut short.
    m_Message = e.message();
  }
  if (prepared) {
    m_Started = true;
    m_Pending = true;
    return;
  }
  if (m_Message.empty()) {
    m_Message = m_Optimizer->failure();
  }
  m_Optimizer.reset();
  // A refused range or a failed render stays open to say why and to take
  // other heights; an empty scene has nothing to optimise.
  m_Started = !m_Message.empty();
  m_Pending = false;
}

void LayerThicknessSettingOptimizer::close()
{
  m_Started = false;
  m_Setting = t_Setting();
}

void LayerThicknessSettingOptimizer::applyResults()
{
  const std::pair<int, int> fl = m_Optimizer->get_best_sequence_first_last();
  m_FirstCount = fl.first;
  m_LastCount = fl.second;
  m_Count = chooseCount(m_Count, fl.first, fl.second);
}

void LayerThicknessSettingOptimizer::clampHeights()
{
  if (m_Setting.isNull()) {
    return;
  }
  const float lo = *static_cast<const float *>(m_Setting->rawptr_min);
  const float hi = *static_cast<const float *>(m_Setting->rawptr_max);
  m_MinHeight = std::min(std::max(m_MinHeight, lo), hi);
  m_MaxHeight = std::min(std::max(m_MaxHeight, lo), hi);
}

void LayerThicknessSettingOptimizer::renderGUI(bool &inactive, bool &changed)
{
  changed = false;
  const float line = ImGui::GetTextLineHeight();
  bool running = false;
  if (m_Optimizer && !m_Optimizer->isReady()) {
    ImGui::SameLine();
    ImGui::ProgressBar(m_Optimizer->progress(), ImVec2(15.0f * line, 0.0f), "");
    ImGui::SameLine();
    running = true;
  } else if (m_Optimizer && m_Optimizer->failed()) {
    m_Message = m_Optimizer->failure();
    m_Optimizer.reset();
  }
  if (!running && !m_Message.empty()) {
    ImGui::TextWrapped("%s", m_Message.c_str());
  }
  bool restart = false;
  if (!running && m_Optimizer) {
    const bool pending = m_Pending;
    if (m_Pending) {
      m_Pending = false;
      applyResults();
    }
    ImGui::SameLine();
    const bool moved = ImGui::SliderInt(tr("Slices").c_str(), &m_Count, m_FirstCount, m_LastCount, "%d");
    if ((moved || pending) && !m_Setting.isNull()) {
      t_Layers layers;
      m_Optimizer->get_best_sequence(m_Count, layers);
      if (!layers.empty()) {
        storeLayers(layers, *m_Setting);
        changed = true;
      }
    }
  }
  if (!running) {
    ImGui::PushItemWidth(3.5f * line);
    ImGui::InputFloat((":" + tr("min height (mm)") + "  ").c_str(), &m_MinHeight, 0.0f, 0.0f, "%.3g");
    ImGui::SameLine();
    ImGui::InputFloat((":" + tr("max height (mm)") + "  ").c_str(), &m_MaxHeight, 0.0f, 0.0f, "%.3g");
    ImGui::PopItemWidth();
    ImGui::SameLine();
    ImGui::PushItemWidth(7.0f * line);
    const std::string smooth = tr("Smooth"), optimal = tr("Optimal");
    const char *items[2] = {smooth.c_str(), optimal.c_str()};
    const bool modeChanged = ImGui::Combo("##type", &m_Mode, items, 2);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    const bool refresh = ImGui::Button(tr("Refresh").c_str());
    restart = refresh || modeChanged;
  }
  clampHeights();
  if (restart && !m_Setting.isNull()) {
    start(m_Tree, m_Setting);
  }
  inactive = !m_Started;
}

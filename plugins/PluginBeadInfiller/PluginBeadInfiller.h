#pragma once
// The variable-width contouring plug-in: an infiller offered as the infill
// type "Variable-width contouring" of every brush, with four settings per
// brush ("vwc_num_beads_<b>", "vwc_bead_min_width_mm_<b>",
// "vwc_bead_max_width_mm_<b>", "vwc_overtakes_brivo_<b>", group
// "Brush_<b>") shown only while that brush's infill type is this plug-in.
// The values live here; the host reads and writes them through the
// registered pointers, so they never move once registered.

#include "BrivoInterface/PluginKinds.h"

#include <deque>

class PluginBeadInfiller : public BrivoInterface::IInfillerPlugin
{
public:
  bool initialize(BrivoInterface::IPluginEnvironment &env) override;
  void dispose() override {}
  void gui(bool) override {}
  bool addPluginSettings(BrivoInterface::EnumerableSettingsInterface &settings) override;
  std::string name() const override;
  std::string author() const override;
  std::string comment() const override;
  std::string guid() const override;
  std::unique_ptr<BrivoInterface::IInfillerInterface> createInfiller() override;

  // True while brush `brush`'s infill type in `settings` is this plug-in.
  bool isShown(const BrivoInterface::EnumerableSettingsInterface &settings, int brush) const;

private:
  std::deque<float> m_MinWidths;
  float m_MinWidthLower = 0.0f;
  std::deque<float> m_MaxWidths;
  float m_MaxWidthLower = 0.0f;
  std::deque<int> m_BeadCounts;
  int m_BeadCountLower = 0, m_BeadCountUpper = 5000;
  std::deque<bool> m_Replaces;
  bool m_ReplacesLower = false, m_ReplacesUpper = true;
};

extern "C" BrivoInterface::IPlugin *createPlugin();
extern "C" void destroyPlugin(BrivoInterface::IPlugin *plugin);

/*
 * Fills the inherited scaffold record for filament printing: most numbers are fixed, while the
 * bridge width, anchor radius, pillar cross and grid scale come from the arguments. Both
 * constructors end in setFilamentNumbers, the default one with literal values and the other with
 * what it reads from the metrics, so a number changed there reaches both.
 */
#include "libfdm/ScaffoldParametersFDM.h"

#include "libfdm/MetricsFDM.h"
#include "libfdm/SupportsParameters.h"

#include <cmath>
#include <limits>

ScaffoldParametersFDM::ScaffoldParametersFDM()
{
  setFilamentNumbers(0.4f, 0.001f, 2.0f, 0.8f);
}

ScaffoldParametersFDM::ScaffoldParametersFDM(const MetricsFDM *metrics)
{
  m_SupportExtruder = SupportsParameters::supportExtruder(*metrics);
  const float cross = SupportsParameters::settingValue(metrics, "support_pillar_cross_length", 2.0f);
  // NaN marks a missing diameter, since no real setting equals it; a diameter that is found is
  // halved, so 1.2 gives a radius of 0.6.
  const float anchor = SupportsParameters::settingValue(metrics, "support_anchor_diameter",
                                                        std::numeric_limits<float>::quiet_NaN());
  // Without the setting the rings cover 0.8 mm (not half a default diameter).
  setFilamentNumbers(SupportsParameters::supportNozzleMm(*metrics), metrics->xy_mm_per_int, cross,
                     std::isnan(anchor) ? 0.8f : 0.5f * anchor);
}

void ScaffoldParametersFDM::setFilamentNumbers(float nozzleMm, float xyMmPerInt, float crossLength,
                                               float anchorRadius)
{
  m_CatchHalfWidth = 2.5f;
  m_MaxBridgeLength = 30.0f;
  m_EndPullBack = 1.0f;
  m_BridgeThickness = 0.4f;
  m_BridgeWidth = 3.5f * nozzleMm;
  m_TipHeight = 3.0f;
  m_MaxTipDrop = 5.0f;
  m_MinTipDrop = 1.6f;
  m_MinSegmentLength = 0.1f;
  m_BridgeLevelStep = 0.2f;
  m_AnchorRadius = anchorRadius;
  m_MinPillarHeight = 0.0f;
  m_BridgeExtension = 1.0f;
  m_PillarCrossLength = crossLength;
  m_Scale = LibOrn::Math::Tuple<float, 3>(xyMmPerInt, xyMmPerInt, 1.0f);
  m_Offset = LibOrn::Math::Tuple<float, 3>(0.0f, 0.0f, 0.0f);
  m_PreferSecondCandidate = true;
  m_NumDirections = 4;
}

#include "libfdm/ScaffoldParametersFDM.h"

#include "libfdm/MetricsFDM.h"
#include "libfdm/SupportsCommon.h"

#include <cmath>
#include <limits>

ScaffoldParametersFDM::ScaffoldParametersFDM(const MetricsFDM *metrics)
{
  m_SupportExtruder = SupportsCommon::supportExtruder(metrics);
  const float cross = SupportsCommon::settingValue(metrics, "support_pillar_cross_length", 2.0f);
  const float anchor = SupportsCommon::settingValue(metrics, "support_anchor_diameter",
                                                    std::numeric_limits<float>::quiet_NaN());
  const float nozzle = SupportsCommon::supportNozzleMm(metrics);
  const float xy = metrics->xy_mm_per_int;
  m_CatchHalfWidth = 2.5f;
  m_MaxBridgeLength = 30.0f;
  m_EndPullBack = 1.0f;
  m_BridgeThickness = 0.4f;
  m_BridgeWidth = 3.5f * nozzle;
  m_TipHeight = 3.0f;
  m_MaxTipDrop = 5.0f;
  m_MinTipDrop = 1.6f;
  m_MinSegmentLength = 0.1f;
  m_BridgeLevelStep = 0.2f;
  // Without the setting the rings cover 0.8 mm (not half a default diameter).
  m_AnchorRadius = std::isnan(anchor) ? 0.8f : 0.5f * anchor;
  m_MinPillarHeight = 0.0f;
  m_BridgeExtension = 1.0f;
  m_PillarCrossLength = cross;
  m_Scale = LibOrn::Math::Tuple<float, 3>(xy, xy, 1.0f);
  m_Offset = LibOrn::Math::Tuple<float, 3>(0.0f, 0.0f, 0.0f);
  m_PreferSecondCandidate = true;
  m_NumDirections = 4;
}

#pragma once
// The numbers that steer the bridge-and-pillar scaffold of the bridge
// supports: how far a bridge may span, how thick and wide it is printed, how
// far below a point it may catch it, how pillars are drawn and how input
// coordinates are scaled.  ScaffoldParametersFDM (libfdm) fills them for a
// filament printer.  Never changed after construction.
//
// Units: lengths in mm; m_Scale turns input coordinates (grid units in x
// and y, mm in z) into mm.

#include "LibOrn/Math/Tuple.h"

class ScaffoldParameters
{
public:
  ScaffoldParameters() {}

  float m_CatchHalfWidth = 0.0f;          // half-width of the catch segment across the sweep at a point
  float m_MaxBridgeLength = 0.0f;         // longest bridge span; reach of half-bridge extensions
  float m_EndPullBack = 0.0f;             // pull-back of an extended bridge end towards the other end
  float m_BridgeThickness = 0.0f;         // lowest bridge height; printing window of a bridge; first level
  float m_BridgeWidth = 0.0f;             // width of a printed bridge (three lines)
  float m_TipHeight = 0.0f;               // tip under a point; foot of a pillar on the part
  float m_MaxTipDrop = 0.0f;              // a point is caught at most this far below it
  float m_MinTipDrop = 0.0f;              // and at least this far
  float m_MinSegmentLength = 0.0f;        // shortest pillar part kept; smallest offset with a diagonal
  float m_BridgeLevelStep = 0.0f;         // level added per crossing bridge at one height
  float m_AnchorRadius = 0.0f;            // radius of the anchor rings of a pillar on the bed
  float m_MinPillarHeight = 0.0f;         // a free end or point gets a ground pillar only above this
  float m_BridgeExtension = 0.0f;         // lengthening of every printed bridge at both ends
  float m_PillarCrossLength = 0.0f;       // span of the X cross of pillars and diagonals
  LibOrn::Math::Tuple<float, 3> m_Scale;  // input coordinates to mm
  LibOrn::Math::Tuple<float, 3> m_Offset; // added to every output point
  bool m_PreferSecondCandidate = true;    // which best-candidate record the search tries first
  int m_NumDirections = 4;                // bridge and cradle directions over 180 degrees
};

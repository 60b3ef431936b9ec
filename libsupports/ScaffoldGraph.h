#pragma once
// The record of a bridge scaffold: the points that need support, the
// horizontal bridges (from cradles or placed by the search) and the edges
// that hang each point or bridge end on a bridge below or on the ground.
// The bridging search fills it; the bridge supports own it and turn it into
// printable geometry (buildGeometry).  The display queries give the
// scaffold after a number of search bridges, for a step-by-step view.
//
// Units: mm; every query adds the parameters' offset to what it writes.
// An element id the graph does not hold is a Fatal error naming the id.

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libsupports/ScaffoldParameters.h"

#include <array>
#include <map>
#include <utility>
#include <vector>

class ScaffoldGraph
{
public:
  typedef LibOrn::Math::Tuple<float, 2> v2f;
  typedef LibOrn::Math::Tuple<float, 3> v3f;
  typedef std::pair<v3f, v3f> t_Segment;
  // Upper point, lower point, overhang direction.
  typedef std::pair<std::pair<v3f, v3f>, v2f> t_Tip;

  enum ElementType
  {
    e_SupportedPoint = 0,
    e_Ground = 1, // element id -1
    e_Bridge = 2
  };

  struct Edge;

  struct SupportedPoint
  {
    v3f position;
    v2f direction;
    Edge *supportingEdge = nullptr;
  };

  struct Bridge
  {
    bool isCradle = true;
    int id = 0; // cradle bridges and search bridges are numbered apart
    v3f initialA, initialB;
    float groundA = 0.0f, groundB = 0.0f;
    v3f finalA, finalB;
    bool extendedA = false, extendedB = false;
    std::vector<Edge *> landingEdges;
    std::array<Edge *, 2> endEdges = {{nullptr, nullptr}}; // under the left (0) and right (1) end
  };

  struct Edge
  {
    int topElement = 0;
    int bottomElement = -1; // -1: the ground
    ElementType topType = e_SupportedPoint;
    ElementType bottomType = e_Ground;
    v2f direction; // of a supported point; (0, 0) for a bridge end
    v3f topPoint, bottomPoint;

    bool hasTip() const;
    bool hasFoot() const;
    // The vertical pillar part (at the bottom point's x and y, plus the
    // offset); returns bottomType.
    int getVerticalPart(const ScaffoldParameters &params, v3f &upper, v3f &lower) const;
  };

  explicit ScaffoldGraph(LibOrn::Memory::Pointer::AutoPtr<ScaffoldParameters> params);
  ~ScaffoldGraph();
  ScaffoldGraph(const ScaffoldGraph &) = delete;
  ScaffoldGraph &operator=(const ScaffoldGraph &) = delete;

  // The printable geometry of the whole graph, appended to the lists.
  void buildGeometry(std::vector<t_Segment> &bridges, std::vector<t_Segment> &pillars,
                     std::vector<t_Tip> &tips, std::vector<t_Segment> &diagonals,
                     std::vector<v3f> &anchors) const;

  // Display queries: the scaffold after d search bridges (d < 0: all).
  bool isDisplayable(const Bridge *b, int d) const;
  bool isDisplayable(const Edge *e, int d) const;
  void getCurrentBridges(std::vector<t_Segment> &segments, int d) const;
  void getCurrentPillars(std::vector<t_Segment> &groundDrops, std::vector<t_Segment> &edgeParts, int d) const;
  void getCurrentCandidates(std::vector<t_Segment> &bridges, std::vector<t_Segment> &legs, int d) const;
  void getCurrentRequired(std::vector<v3f> &required, std::vector<v3f> &supported,
                          std::vector<t_Segment> &links, int d) const;

  // Look-ups by element id; an unknown id is a Fatal error naming it.
  ElementType elementType(int id) const;
  SupportedPoint &supportedPoint(int id) const;
  Bridge &bridge(int id) const;
  float bridgeLevel(int id) const;

  // Appends an edge (owned by the graph) and links it to its elements: the
  // supporting edge of a point, the end edge `side` (0 left, 1 right) of a
  // bridge on top, a landing edge of a bridge at the bottom.
  Edge *addEdge(int top, int bottom, const v2f &direction, const v3f &topPoint, const v3f &bottomPoint,
                int side);

  LibOrn::Memory::Pointer::AutoPtr<ScaffoldParameters> m_Parameters;
  std::map<int, SupportedPoint *> m_SupportedPoints;
  std::map<int, Bridge *> m_Bridges;
  std::vector<Edge *> m_Edges;
  std::map<int, ElementType> m_ElementTypes;
  int m_NextSearchBridgeId = 0;
  int m_NextBridgeId = 0;
  std::map<int, float> m_BridgeLevels;
  std::map<int, std::vector<std::array<v3f, 4>>> m_Candidates;

private:
  // The ends of bridge b as drawn (steps 1 to 3 of buildGeometry); an end
  // edge counts as standing on a bridge when that bridge's id is at most
  // `below` - 1.
  void drawnEnds(const Bridge &b, int below, v3f &A, v3f &B) const;
  bool landsOnBridgeBelow(const Edge *e, int below) const;
};

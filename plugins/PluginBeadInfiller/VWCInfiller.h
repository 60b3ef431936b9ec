#pragma once
// The infiller object of the variable-width contouring plug-in, one per
// brush and role.  Per region it builds the medial axis of the contours,
// peels it step by step into rings of beads whose width follows the local
// thickness, and returns each ring as tool paths carrying a per-vertex
// "flow_multiplier" (bead width over nozzle diameter); what no bead covers
// goes back as fallback contours.  With "vwc_overtakes_brivo_<b>" on, the
// beads replace the host's perimeters, shells and covers: the host settings
// that make those are overridden for the job and restored by
// terminateInfill, or when the object is destroyed without it.  The saved
// values are kept once per process and settings registry, counted, so that
// several replacing infillers of one job give back the values from before
// the job.
//
// An internal inconsistency of the medial-axis stages abandons the region:
// the message is written with the slice number and the whole region goes
// back as fallback contours.

#include "BrivoInterface/IInfillerInterface.h"

#include <string>
#include <vector>

class VWCInfiller : public BrivoInterface::IInfillerInterface
{
public:
  VWCInfiller() = default;
  ~VWCInfiller() override;

  void setNumSlices(int) override {}
  void setCoordSpaces(const v3f &, const v3f &, const v3f &, const v3f &, const v3f &, const v3f &) override
  {
  }
  void prepareInfill(int brush) override;
  void terminateInfill(int brush) override;
  void prepareInfillForSlice(int slice, const LibOrn::Geometry::AAB<2, int> &box, float z, double thickness,
                             int brush) override;
  bool generateInfill(int slice, float z, double thickness, int brush, const ClipperLib::Paths &surface,
                      std::vector<std::unique_ptr<BrivoInterface::IPath>> &paths, bool &keepOrder,
                      ClipperLib::Paths &fallback) override;

  // The per-slice parameters (tests).
  int extruder() const { return m_Extruder; }
  int beadCount() const { return m_BeadCount; }
  double minimalWidth() const { return m_MinWidth; }
  double maximalWidth() const { return m_MaxWidth; }
  bool replacesPerimeters() const { return m_ReplacesPerimeters; }

protected:
  // Fills one region (generateInfill without its handling of internal
  // inconsistencies, which throw VWCInconsistency).
  virtual bool fillRegion(int slice, const ClipperLib::Paths &surface,
                          std::vector<std::unique_ptr<BrivoInterface::IPath>> &paths,
                          ClipperLib::Paths &fallback);

private:
  // Gives back the host settings this object overrode (counted).
  void releaseSaved();

  int m_Extruder = -1;
  int m_BeadCount = 0;
  double m_Nozzle = 0.4;
  double m_MmPerUnit = 0.000244140625;
  double m_MinWidth = 0.3;
  double m_MaxWidth = 0.8;
  double m_ContainmentRatio = 1.05;
  bool m_ReplacesPerimeters = false;
  // Keys whose pre-job value this object holds a count on.
  std::vector<std::string> m_Held;
  const BrivoInterface::EnumerableSettingsInterface *m_HeldIn = nullptr;
};

// Writes contours to the error stream (diagnostics).
void printPaths(const std::vector<std::vector<ClipperLib::IntPoint>> &paths);

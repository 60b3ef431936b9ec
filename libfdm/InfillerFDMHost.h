#pragma once
// The filament infiller that stands for an infiller plug-in's pattern
// object inside the toolpath processor: it forwards the configuration calls
// and, per surface, copies the plug-in's finished paths into the node with
// the plug-in's ordering wish and its left-over region.  A plug-in that
// misbehaves (a tool outside 0..63, an exception from any call) fails the
// job with a Fatal naming the plug-in.

#include "libfdm/FDMInfiller.h"

#include "BrivoInterface/IInfillerInterface.h"

#include <string>

class InfillerFDMHost : public Infiller, public FDMInfiller
{
public:
  // Takes ownership of `infiller` (may be null: every call then fails).
  InfillerFDMHost(const std::string &name, BrivoInterface::IInfillerInterface *infiller);
  ~InfillerFDMHost() override;

  // Also points the plug-in at the settings (null clears it).
  void setMetrics(const MetricsAM *metrics) override;
  void setNumSlices(int num) override;
  void setCoordSpaces(const v3f &processingMin, const v3f &processingSize, const v3f &tightMin,
                      const v3f &tightSize, const v3f &contoursMin, const v3f &contoursSize) override;
  void prepareInfill(int brush) override;
  void terminateInfill(int brush) override;
  void prepareInfillForSlice(int slice, const LibOrn::Geometry::AAB<2, int> &box, float z, double thickness,
                             int brush) override;
  // Never called for a plug-in (assertion).
  bool generateInfill(int, float, double, int, const ClipperLib::Paths &,
                      std::vector<ClipperLib::Paths> &) override;
  // The plug-in's paths, their multipliers times the brush's
  // "flow_multiplier_" / "speed_multiplier_", appended to the node; the
  // node's keep_order and fallback_surface become the plug-in's.  Paths to
  // keep in order are stored back to front and reversed (layers are built
  // backwards), so that they print as given.  Returns the plug-in's
  // answer.  Filament settings required (assertion).
  bool infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                           LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                           const ClipperLib::Paths &surface) override;

  const std::string &name() const { return m_Name; }

private:
  // Runs one plug-in call; any exception becomes a Fatal naming the plug-in.
  template <class F> auto guarded(const char *what, F &&call) -> decltype(call());
  // The brush's multipliers, read from the settings once (in prepareInfill,
  // or at the first fill of a brush not prepared).
  struct t_Multipliers
  {
    int brush = -1; // the brush they were read for; -1 before
    float flow = 1.0f;
    float speed = 1.0f;
  };
  const t_Multipliers &multipliersOf(int brush);

  std::string m_Name;
  BrivoInterface::IInfillerInterface *m_PluginInfiller;
  t_Multipliers m_Multipliers;
};

#pragma once
// The program's own tool-path previewer of a filament job ("Default" in the
// job window's list).  At its first frame it turns every segment of every
// path of every layer, and the bridge scaffold's segments, into bead
// instances (DepositionTrackRendering) tagged with layer, extruder, path
// type and colour; it renders them in two passes (DepositionTrackContext)
// into its own targets only when something changed, and composes the image
// into the view every frame.  Its controls choose the layers shown, how
// much of the last one, the transparency of the layers below it and the
// path types shown; a tool-tip names the path type and extruder under the
// mouse.
//
// Path types are the names of ApplicationServiceProcessor::m_PreviewColors
// in the map's order; a name's position is its type id in the instances,
// in the first pass's u_TypesShowStatus and in the ids read back.  Main
// thread only (the OpenGL context).

#include "BrivoInterface/IPathPreviewer.h"
#include "BrivoInterface/PluginKinds.h"

#include "libfdm/PathsPreviewers/DepositionTrackContext.h"

#include "LibOrn/Math/Tuple.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Path;

class FilamentSlicerPreviewer : public BrivoInterface::IPathPreviewer
{
public:
  typedef LibOrn::Math::Tuple<int, 2> v2i;
  typedef LibOrn::Math::Tuple<float, 3> v3f;
  typedef std::vector<std::pair<std::string, bool>> t_TypesStatus;

  // A segment of the bridge scaffold, build space (mm).
  struct t_SupportSegment
  {
    v3f a, b;
  };
  // What a pixel of the id target names: the type is empty where no track is.
  struct t_TrackId
  {
    std::string type;
    int extruder = 0;
  };

  // The arguments of IPathPreviewer; needs a current GL context.
  FilamentSlicerPreviewer(const std::vector<t_LayerPtr> &layers,
                          LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports, FilamentSlicer *slicer,
                          const LibOrn::Geometry::AAB<3, float> &box, float zOffset);
  ~FilamentSlicerPreviewer() override;

  void createViewport(const v2i &origin, const v2i &size) override;
  void gui() override;
  void renderPreview(const t_Matrix &projection, const t_Matrix &view, bool pointerHeld,
                     bool clippingDrag) override;
  void renderToolTips(const v2i &pixel) override;

  // The support tracks (opening layer 0 when there are some), then the
  // support instances' end; called from renderPreview.
  void updateSupportMesh();
  // The tracks of every path of every layer, and the seam markers.
  void updateToolPathMeshes();
  // Per type, in order: 1 shown, 0 hidden.
  std::vector<int> getPathTypesShowStatus() const;
  // The track named by an RGBA pixel of the id target (extruder, type id,
  // 0, 255); ids outside the extruders or the types name none.
  t_TrackId trackAt(const unsigned char pixel[4]) const;

  // The type of a path drawn in its mixing colour: its first kind among
  // perimeter, cover, shell, support, bridge, shield and infill, else the
  // type it has without mixing (a gap fill is "Gapfill").
  static std::string mixingTypeName(uint32_t pathType);
  // The segments of the bridge scaffold's display lists (bridges, pillars,
  // connectors, tips, diagonals): empty for any other support structure.
  static std::vector<t_SupportSegment> scaffoldSegments(const SupportStructure *supports);

  // ---- State (the controls' values; read by the job window's tests) ----------------------------
  std::unique_ptr<DepositionTrackContext> m_Context;
  v2i m_ViewportSize;
  v2i m_ViewportOrigin;
  t_Matrix m_LastViewMatrix;
  bool m_Interacting = false;
  bool m_Dirty = true;
  bool m_SupportMeshBuilt = false;
  int m_FirstLayer = 0;
  int m_LastLayer = 0;
  float m_Progress = 100.0f;   // % of the last layer's instances
  float m_Transparency = 0.0f; // of the layers below the last, 0..1
  t_TypesStatus m_PathTypesStatus;
  // The tool of the last tower path drawn complemented: a tool change shows
  // as the complement of the tower's grey.
  int m_TowerTool = 0;
  // The tool-tip's last mouse position and what was found there.
  v2i m_ToolTipMouse{-1, -1};
  t_TrackId m_ToolTip;
  // Full renderings done (the two passes); a frame without change composes only.
  unsigned m_FullRenders = 0;
  // Window rectangles (top left, bottom right, pixels) of the controls drawn
  // last: "Legend" and each type's entry by name, for the interface tests.
  typedef std::pair<LibOrn::Math::Tuple<float, 2>, LibOrn::Math::Tuple<float, 2>> t_Rect;
  std::map<std::string, t_Rect> m_ControlRects;

private:
  struct t_Class
  {
    std::string name;
    v3f colour;
    bool travel = false;
    bool lift = false;
  };
  // The type, colour and flags of a path on a layer (the tower state moves).
  t_Class classify(const Path &path, bool spiralLayer, bool mixing);
  void addPathTracks(const Path &path, const t_Class &c, float zTop, float H);
  void addSeamMarkers(const Layer &layer, float zTop, float H);
  // Sets the store's type and colour to a type's.
  void useType(const std::string &name, const v3f &colour);
  int typeId(const std::string &name) const;
  void renderFullImage(const t_Matrix &projection, const t_Matrix &view);
  void composeImage();
  // One row of "<", ">" and a slider over a layer; true when it changed it.
  bool layerRow(const char *id, const std::string &label, int &value, int n, float &sliderX);
  void legend(bool &changed);
};

// The index of the first entry named `name`; a name not in the list is an
// assertion failure.
int getIndexInVectorOfString(const FilamentSlicerPreviewer::t_TypesStatus &v, const std::string &name);

// The program's own previewer as the filament service takes it: the first
// entry of its previewer list, beside the previewer plug-ins', under the
// name "Default".  The application owns one and binds it at start-up.
class FilamentSlicerPreviewerPlugin : public BrivoInterface::IPathPreviewerPlugin
{
public:
  std::string name() const override { return "Default"; }
  // Out of line: a copy of `supports` goes here, which needs the support
  // structure's class (the program holds the plug-in where it is only
  // declared).
  std::unique_ptr<BrivoInterface::IPathPreviewer>
  createPathPreviewer(const std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> &layers,
                      LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports, FilamentSlicer *slicer,
                      const LibOrn::Geometry::AAB<3, float> &box, float zOffset) override;
};

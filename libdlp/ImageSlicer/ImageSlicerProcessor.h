#pragma once
// The resin job: one run of the "DLPSlicer" service over a scene.
//
// The constructor checks the scene (something to slice, fits the bed, no
// script errors), chooses the slicer (the GPU dexel slicer, or the exact
// polygon slicer for scenes of meshes), slices the drainage-hole cylinders
// at once and starts the main slicer; it never throws for these expected
// failures but leaves a job whose error() is true.  Then the application
// steps it (ApplicationServiceProcessor::step, one bounded piece per call):
//
//   state 1 slicing     one slicer step per call (ImageSlicerSlicing.cpp);
//   state 2 processing  one layer image per call, drawn on the GPU with
//                       walls, covers, infill and drainage holes
//                       (ImageSlicerRaster.cpp), and, without supports,
//                       handed at once to the layer-file writer chosen by
//                       "export_format"; then, with "gen_supports", the
//                       support phases: overhangs, synthesis (one long
//                       call), one segment per call, one layer per call
//                       (ImageSlicerSupports.cpp);
//   state 4 saving      one layer per call: the preview data of the panel,
//                       and the layer to the writer when the supports held
//                       it back (ImageSlicerSave.cpp);
//   state 0             done: the panel "Contour preview" (gui(),
//                       ImageSlicerPanel.cpp) shows the layers in 3D
//                       (renderSlices(), ImageSlicerPreview.cpp) and saves
//                       the file when no output was chosen before.
//
// Layer images are 8-bit, one channel, row 0 at the lowest y of the pixel
// box; values are MetricsDLP::depositionValue (0 empty, 64 walls and
// covers, 128 supports, 255 infill; with anti-aliasing 0, 255 and grey
// edges).  With supports every layer is grown by 2b pixels on each side.  Contour
// units are layer pixels once the slicing stage has fitted them.  The job
// keeps its layers run-length coded (ResinLayerStore) and its contours
// packed (ResinLayers::PackedLayer), so that a tall print holds a few
// kilobytes a layer, and expands one where it is drawn, painted, previewed
// or written.
//
// The steps run on the main thread, which owns the OpenGL context.  What a
// layer needs of the CPU alone runs side by side on other threads, each
// layer apart (LibOrn::System::Parallel): the contours of every layer in the
// slicing stage's hand-off, the infill zones of the next few layers, and
// the encoding of the finished layers for their file (ResinLayerStream),
// which goes on while the next layers are drawn; the writer still gets
// them in layer order on the main thread.  The output does not depend on
// the number of threads.

#include "libdlp/DlpFormat.h"
#include "libdlp/ImageSlicer/ResinLayerGeometry.h"
#include "libdlp/ImageSlicer/ResinLayerStore.h"
#include "libdlp/ImageSlicer/ResinLayerStream.h"

#include "libpillars/SupportTypes.h"
#include "libpillars/SupportVoxels.h"

#include "libservices/ServiceJob.h"

#include "libslicer/Slicer.h"
#include "libslicer/SlicingPlan.h"

#include "LibOrn/GPUMesh/GPUMesh.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Image/Image.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Memory/DHAutoPtr.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CSGTree;
class ImageSlicer;
class Infiller;
class ImageSlicerProcessorContext;
class ImageSlicerPreviewContext;
class StencilFanMesh;

// Slices: the slicer's per-slice contours, read in place (they stay in the
// slicer until prepareProcess has read them).  Processed: the layer images,
// run-length coded.
class ImageSlicerProcessor : public ServiceJob<const Slicer::t_SliceContours *, ResinLayerStore>
{
public:
  typedef LibOrn::Image::ImageL8 t_Layer;
  typedef std::shared_ptr<t_Layer> t_LayerPtr;
  typedef ResinLayerStore t_Layers;
  typedef LibOrn::Geometry::AAB<3, float> t_Box;
  typedef LibOrn::Geometry::AAB<2, int> t_PixelBox;
  typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<unsigned char, 1>> t_RenderTarget;
  typedef LibOrn::Mesh::MVF_POSITION<float, 3> t_PointPos;
  typedef LibOrn::Mesh::MVF_COLOR0<float, 3> t_PointColour;
  typedef LibOrn::GPUMesh::GPUMesh_GL_VBO<LOKI_TYPELIST_2(t_PointPos, t_PointColour)> t_PointCloud;

  enum e_SubStage
  {
    e_NoSubStage = 0,
    e_Rendering = 1, // one layer per step
    e_Supports = 2   // the support phases (pillar supports)
  };

  // See the file comment.  `output` may be empty (the panel saves later).
  // Only a custom infill type whose folder holds neither a usable shader nor
  // a usable image throws (LibOrn::Errors::Fatal); every other failure is
  // reported through error() and errorString().
  ImageSlicerProcessor(ImageSlicer *service, LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene,
                       const std::string &output);
  // Ends every infiller (terminateInfill), then releases the GPU objects.
  ~ImageSlicerProcessor() override;

  // ---- Stepping protocol ------------------------------------------------
  // Engaged once the slicer has finished: the slicer's per-slice contours.
  std::optional<t_Sliced> stepSlicer() override;
  // Contour preparation and fit (the slices become m_Slices, in layer
  // pixels), GPU resources, streaming start; then state 2.
  void prepareProcess(const t_Sliced &contours) override;
  // One layer per call; the images after the last one.
  std::optional<t_Layers> stepProcess() override;
  // Takes the images; state 4.
  void prepareSave(t_Layers &&images) override;
  // One layer to the writer per call; then the footer and the save when
  // the output is known (true: done).
  bool stepSave() override;
  // Records the error and drops the writer.
  void manageFatalError(const LibOrn::Errors::Fatal &error) override;
  // The writer publishes its output at the job's output path; a writer
  // error is raised (Fatal).  Needs the writer (assertion).
  void save() override;
  // The panel of the finished job (false after "Close").
  bool gui() override;

  // ---- Streaming (the layer-file writer) ---------------------------------
  // Creates the writer of "export_format" and writes its header announcing
  // `numLayers` layers; Fatal for a format that names no writer.
  virtual void startStreaming(int numLayers);
  // One full-resolution layer, in layer order: encoded on the stream's
  // threads and written in order (ResinLayerStream).
  virtual void stepStreaming(int layer, const ResinLayerStore::t_Coded &image);
  // Lit pixels of every image, then the footer.
  virtual void doneStreaming();

  // ---- Preview ---------------------------------------------------------------
  // Draws the layers m_FirstLayer .. m_LastLayer as shaded cubes into the
  // current framebuffer and viewport (the panel calls it every frame).
  void renderSlices();
  // Sets the output path (the panel's "Save" after its dialog).
  void setOutputPath(const std::string &path) { m_OutputPath = path; }

  // Where the panel drew its controls in its last frame (window pixels, top
  // left origin, minimum and maximum corner): the sliders "last", "first"
  // and "transparency", the buttons "<last", ">last", "<first", ">first",
  // "save" (while shown) and "close".
  typedef std::pair<LibOrn::Math::Tuple<float, 2>, LibOrn::Math::Tuple<float, 2>> t_Rect;
  std::map<std::string, t_Rect> m_PanelRects;
  std::string m_SaveMessage; // why the panel's last "Save" failed (shown in the panel)

  // ---- State (read by the panel, the preview and the tests) ----------------
  ImageSlicer *m_ImageSlicer; // not owned
  std::shared_ptr<DlpFormat> m_FileExporter;
  bool m_Saved = false;
  // Panel and preview.
  int m_FirstLayer = 0, m_LastLayer = 0;
  float m_Transparency = 0.0f; // 0 .. 1, layers below the top one
  std::vector<std::shared_ptr<t_PointCloud>> m_PreviewPointClouds;
  LibOrn::Math::Tuple<int, 2> m_PreviewViewportSize;
  t_Matrix m_PreviewViewMatrix;
  std::shared_ptr<ImageSlicerPreviewContext> m_Preview; // G-buffer, shaders, quad; made on first use
  bool m_PreviewInteracting = false;
  bool m_PreviewDeferred = true;
  float m_PreviewScale = 1.0f;
  int m_PreviewLayerBudget = 0; // layers of the first preview pass; the largest int: no limit
  int m_PreviewNextLayer = 0;
  // The save stage keeps downsampled images and point clouds for the panel;
  // off in service mode, where no panel shows them.
  bool m_KeepPreview = true;
  // Progress.
  int m_NumSlicerSteps = 0;
  int m_ProcessSubStage = e_NoSubStage;
  // Slicing.
  std::unique_ptr<SlicingPlanner> m_SlicingPlanner;
  t_Box m_Box;           // the scene, mm; the millimetre frame of the layers
  t_Box m_ProcessingBox; // the GPU slicer's projection box, mm
  std::set<int> m_Brushes;
  bool m_UseDexelSlicer = false;
  float m_PixelsPerMM = 0.0f; // slicer units per mm; from prepareProcess on, layer pixels per mm
  std::shared_ptr<Slicer> m_Slicer;
  Slicer::Step *m_SlicerStep = nullptr;
  int m_FirstOutputSlice = 0; // plan slice of output slice 0 (the polygon slicer drops empty leading slices)
  // The pixel box of each slice packed into m_Slices (packSlice): the GPU
  // slicer's while it contours them, the polygon slicer's by
  // prepareProcess; gone once the layers' box is known.
  std::vector<t_PixelBox> m_SliceBoxes;
  // Drainage holes.
  bool m_HasHoles = false;
  LibOrn::Math::Tuple<float, 2> m_HolesOffset; // holes' grid origin minus the scene's, mm
  ClipperLib::IntPoint m_HolesOffsetUnits;     // the same in slicer units, exact
  int m_HolesFirstSlice = 0;                   // plan slice of the first hole slice (may be negative)
  int m_HolesEndSlice = 0;                     // m_HolesFirstSlice + the hole slices
  std::shared_ptr<Slicer> m_HolesSlicer;
  // Rendering.
  int m_CurrentLayer = 0;
  std::shared_ptr<t_RenderTarget> m_RenderTarget;
  unsigned m_MSTexture = 0, m_MSFramebuffer = 0, m_MSRenderbuffer = 0;
  int m_NumSamples = 1;
  unsigned m_ResolveTexture = 0, m_ResolveFramebuffer = 0;
  t_PixelBox m_PixelBox;
  std::map<int, std::shared_ptr<Infiller>> m_Infillers;
  t_Layers m_Images;        // the finished layers, run-length coded
  t_Layers m_PreviewImages; // their downsampled copies (panel)
  // Supports (ImageSlicerSupports.cpp).  The fine grid has one cell per
  // layer pixel and per layer, X = W + 4b by Y = H + 4b by Z = the layers + 1
  // (+ the lift layers with "lift_print"); layer pixel (c, r) of image z is
  // cell (c + 2b, r + 2b, z).  All of it exists only with "gen_supports".
  int m_SupportPhase = 4;  // 0 .. 3 while the support stage runs, 4 otherwise
  int m_SupportBorder = 2; // b: pixels, ceil(2 x pillar width); the grid's margin is 2b
  int m_LiftLayers = 0;    // empty layers under the print with "lift_print"
  PillarsBridges::t_Voxel m_VoxelGridSize = {{0, 0, 0}};
  PillarsBridges::t_OccupancyBits m_Voxels; // (part, needs support) per fine cell; phase 0 releases it
  PillarsBridges::t_Voxel m_ScaledGridSize = {{0, 0, 0}}, m_VoxelScaleFactor = {{1, 1, 1}};
  PillarsBridges::t_Occupancy m_ScaledVoxels; // the grid given to the synthesis
  PillarsBridges::t_AnchorMap m_ScaledToOriginal;
  PillarsBridges::t_SupportSegments m_SupportSegments; // synthesis coordinates (mirrored, coarse)
  std::vector<bool> m_SupportMask;                     // fine cells of the support volume
  PillarsBridges::t_Voxel m_SupportGridSize = {{0, 0, 0}};
  size_t m_SegmentIndex = 0;                 // next segment of phase 2
  size_t m_SupportImageIndex = 0;            // next image of phase 3
  double m_SupportSeconds[4] = {0, 0, 0, 0}; // wall time of each phase so far
  // Share of each phase in the stage's progress.
  static constexpr double c_SupportPhaseWeights[4] = {0.05, 0.2, 0.25, 0.5};
  // Layers (one entry per slice) of (polygon, brush): the part, and the
  // drainage-hole cylinders aligned on the same layers (empty without holes).
  ResinLayers::t_PackedLayers m_Slices, m_SlicesHoles;
  std::shared_ptr<ImageSlicerProcessorContext> m_Context;

protected:
  // The progress list: the slicer's steps, then rendering, supports and
  // saving (0 .. 1 within each; a single layer or image counts as done).
  enum e_SubStep
  {
    e_SlicerSubSteps = 0,
    e_RenderingSubStep = 1,
    e_SupportsSubStep = 2,
    e_SavingSubStep = 3
  };
  void setUpSubSteps();
  // Empty when the part fits the bed; else what is too large, naming the
  // bed setting: "the part measures 68.1 mm along x, more than
  // bed_size_x_mm 68.04".  The room is the bed less a positive
  // bed_part_offset_*_mm ("... less bed_part_offset_x_mm 10"), so a part
  // exactly that wide passes; a negative offset gives no room past the
  // bed's width.  The size is exact for scenes of meshes and tessellated
  // shapes; a scene measured on the GPU is refused here only when it surely
  // exceeds the bed, and is measured again on its layers (layersBedExcess).
  std::string bedExcess(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene);
  // The rule of bedExcess over a box the part holds at least (`least`),
  // named at the size `shown`.
  std::string bedExcess(const t_Box &least, const t_Box &shown) const;
  // The rule of bedExcess over the pixel box of the sliced layers
  // (m_PixelBox, before the fit to the printer), named at its size in mm.
  std::string layersBedExcess() const;
  // Raises Fatal "Geometry exceeds bed size! (layer <n> lights ...)" when
  // the writer would cut lit pixels of `image` (layer `layer`) off the
  // printer's grid, as it places the layer there; writers that write the
  // layer at its own size (B9J) cut nothing.  The part's box fits the bed
  // (bedExcess), but its pixels, its supports and their raft may still
  // pass the edge: a coarse xy_mm_per_pixel rounds the part outwards.
  // `printer` holds the writer's settings, taken when it was made: the
  // check runs on the encoding threads, while the settings may change.
  void checkLayerOnPrinter(int layer, const t_Layer &image,
                           const DlpFormat::t_EncodingSettings &printer) const;
  // Fails the job when its size over m_Box (see JobSize) is out of all
  // proportion: layers, pixels per layer, height against the bed.
  bool refusedBySize();
  // Covers as thick as walls, the slicer choice, the drainage holes and the
  // main slicer started.  False (reported) when the polygonal slicer was
  // asked for a scene it cannot cut or the material is empty; Fatal on GPU
  // or slicer errors.
  bool prepareSlicing(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene);
  // One slice's contours, their points mapped by `toPixels`, packed into
  // its layer in m_Slices and its box in m_SliceBoxes; any thread, side by
  // side with other slices (the GPU slicer's as soon as each is contoured).
  void packSlice(int slice, const std::vector<Slicer::s_contour> &contours,
                 const ResinLayers::t_UnitsToPixels &toPixels);
  // The union of one brush-wrapped cylinder per picked drainage hole (null
  // when none); sets m_HasHoles.
  LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> drainageHoleTree();
  // Slices the hole tree to the end with the kind of the main slicer and
  // places its slices on the main plan (m_HolesOffsetUnits, m_HolesFirstSlice).
  void sliceHoles(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> holes);
  // One resin infiller per brush with infill (ImageSlicerInfill.cpp).
  void createInfillers();
  void prepareInfillers(int layer);
  void terminateInfillers();
  // Writes the infill of the zones of one layer into its image.
  void infillLayer(int layer, const std::map<int, ClipperLib::Paths> &zones, const t_LayerPtr &image);
  // The second half of prepareProcess: render targets, layer program, zone
  // builder, streaming start; then the rendering sub-stage of state 2.
  void prepareRendering();
  // One layer of the rendering sub-stage.
  void renderLayer(int L);
  // Hands the layer just drawn to the writer when nothing changes it later.
  void streamRenderedLayer(int L);
  // Whether the infill of a brush draws into one of these zones.
  bool drawsInfill(const std::map<int, ClipperLib::Paths> &zones) const;
  // Draws one layer (parity pass, shell value, holes cut) into the
  // multisample buffers or the render target and reads it back.
  t_LayerPtr drawLayer(StencilFanMesh &contours, StencilFanMesh &zones, StencilFanMesh &holes,
                       bool multisample);
  // ---- Supports (ImageSlicerSupports.cpp) ----
  // Lift layers and support border; with "gen_supports" the fine grid (all
  // clear) and the empty lift images with "lift_print".
  void prepareSupports(int W, int H);
  // Layer L's occupancy (any non-zero pixel of `image`, W x H) into the grid.
  void recordSupportLayer(int L, const t_Layer &image);
  // One step of the support stage; the images after the last one.
  std::optional<t_Layers> stepSupports();
  // Phase 0: anchors under the overhangs, then the coarse grid.
  void findOverhangs();
  // Phase 1: the synthesis (one long step); Fatal on its errors.
  void synthesiseSupports();
  // Phase 2: one segment into the support mask (the raft after the last).
  void drawSupportSegment();
  // Phase 3: image i grown by 2b per side, the support painted where empty.
  void paintSupports(size_t i);
  // 0 .. 1 over the four phases, weighted by c_SupportPhaseWeights.
  double supportProgress() const;
  // The folder of the support exemplars.
  std::string supportExemplarFolder() const;
  // Where the support synthesis makes the folder of its exchange files:
  // the per-user folder, or in service mode, which never writes there, the
  // system's temporary folder.
  std::string supportWorkFolder() const;
  void createRenderTargets(int w, int h);
  void releaseRenderTargets();
  // Reads the bound read framebuffer's red channel into a new layer.
  t_LayerPtr readLayer(int w, int h);
  // The panel's "Save": the dialog, then save(); a writer error stays in
  // m_SaveMessage and keeps the button.
  void saveFromPanel();
  // The panel's "Close": frees the layers, previews, writer and slicer.
  void closeJob();
  // The downsampled image and the point cloud of one saved layer.
  void addPreviewLayer(int index, const t_LayerPtr &layer);
  // The number of layers the writer is told: the rendered ones (and lift
  // layers queued with the supports).
  int announcedLayers() const;

  std::unique_ptr<ResinLayers::ZoneBuilder> m_Zones;
  // What the last layer drawn was drawn from, when nothing else (infill,
  // supports) drew into it: a layer drawn from the same is that image again.
  bool m_LastLayerPlain = false;
  std::map<int, ClipperLib::Paths> m_LastLayerZones;
  ResinLayers::PackedLayer m_LastLayerHoles;
  std::string m_FormatName; // the writer kind of this run
  // The layers on their way into m_FileExporter, from startStreaming to the
  // end of the save stage.  Without supports a layer goes as soon as it is
  // drawn; with them, once painted (the save stage).
  std::unique_ptr<ResinLayerStream> m_Stream;
  // Layers handed to the stream so far.
  size_t streamedLayers() const { return m_Stream ? m_Stream->pushed() : 0; }
  // Ends the stream: every layer written (write), or dropped.
  void endStream(bool write);
  // Memory the layers being encoded may hold at once, bytes.
  static constexpr uint64_t c_EncodingMemory = uint64_t(64) << 20;
  // The threads that encode the layers for the writer: one per core the
  // process may use, within c_EncodingMemory.
  int encodingThreads() const;
};

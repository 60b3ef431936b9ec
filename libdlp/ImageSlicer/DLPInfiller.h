#pragma once
// The resin side of the infillers: an infiller draws 2D paths, as a
// filament printer would follow them; a resin layer needs pixels.  The
// adaptor asks the infiller for its paths over one infill zone, widens them
// into bands of the brush's infill line thickness, keeps what lies in the
// zone and draws the bands on the GPU into the layer image with the infill
// exposure value.
//
// A resin infiller is a class that joins DLPInfiller with one concrete
// infiller (the *_dlp classes below); the resin job makes one per
// brush with infill, prepares it for every layer and calls
// infillSurfaceForDLP for every zone.  In prepareInfill each one hands its
// pattern the record of the brush read from the resin settings given to
// setMetrics (the cellular patterns' cells are the infill line thickness /
// 5).  Main thread only: the drawing needs the OpenGL context.

#include "libinfiller/CustomInfiller.h"
#include "libinfiller/FromImageLabelInfiller.h"
#include "libinfiller/HierarchicalInfiller.h"
#include "libinfiller/Infiller.h"
#include "libinfiller/PhasorPlateInfiller.h"
#include "libinfiller/PolyFoamInfiller.h"
#include "libinfiller/ProgressiveInfiller.h"

#include "AutoBindShader/dlpinfiller_draw.h"

#include "LibOrn/GLHelpers/AutoBindShader.h"

#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Image/Image.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

#include "clipper/clipper.hpp"

#include <memory>
#include <string>

// The infill zone of one brush in one layer.  Pixel x corresponds to
// (x - m_PixelMin.x) * m_BoxSize.x / m_PixelSize.x + m_BoxMin.x mm, and
// likewise for y: the box is the millimetre frame of the layer image.
struct DlpSurface
{
  int m_Brush = 0;
  // The layer image under construction: its pixel (i, j) is the pixel
  // point m_PixelMin + (i, j).
  std::shared_ptr<LibOrn::Image::ImageL8> m_Image;
  // The zone in pixel coordinates: outer rings counter-clockwise, holes
  // clockwise (non-zero rule).
  ClipperLib::Paths m_Contours;
  LibOrn::Math::Tuple<float, 3> m_BoxMin;  // mm
  LibOrn::Math::Tuple<float, 3> m_BoxSize; // mm, > 0 on x and y
  LibOrn::Math::Tuple<int, 2> m_PixelMin;
  LibOrn::Math::Tuple<int, 2> m_PixelSize; // the image's width and height, > 0
};

class DLPInfiller
{
public:
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<unsigned char, 4>> t_RenderTarget;

  // `infiller`: the infiller part of the same object (not owned).
  explicit DLPInfiller(Infiller *infiller);

  // Writes depositionValue("infill") where the infiller's paths, widened to
  // "infill_thickness_mm_<brush>", cover the zone of `surface` (thickness
  // and z in mm, z = layer x layer height).  False, leaving the image
  // untouched, when the infiller has no resin settings or reports no
  // infill; true otherwise, also when the bands cover no pixel (a line
  // thickness under half a grid unit, a zone spanning no pixel).  The
  // surface must hold an image; OpenGL failures raise Fatal.
  virtual bool infillSurfaceForDLP(int layer, float z, double thickness, int brush, DlpSurface &surface);

protected:
  // Destroyed through the infiller side only.
  ~DLPInfiller();
  DLPInfiller(const DLPInfiller &) = delete;
  DLPInfiller &operator=(const DLPInfiller &) = delete;

  Infiller *m_Infiller;
  AutoBindShader::Shader<AutoBindShader::dlpinfiller_draw_precompiled> *m_DrawShader;
  LibOrn::Memory::Pointer::AutoPtr<t_RenderTarget> m_InfillRenderTarget; // the last call's, empty at first
};

// The resin settings the infiller was given (setMetrics), with the grid
// cell of the cellular patterns of `brush` (the infill line thickness / 5);
// assertion when there are none.
const MetricsAM &resinSettingsOf(const Infiller &infiller);
float resinCellSize(const MetricsAM &settings, int brush);

// A debugging aid: one SVG file of `paths` (grid units) with `box` as its
// view box; filled black shapes, or 10 px black open strokes.  Fatal when
// the file cannot be written.
void dump_paths_svg(const std::string &file, const LibOrn::Geometry::AAB<2, float> &box,
                    const ClipperLib::Paths &paths, bool filled);

// The progressive infiller for resin layers (infill types "Automatic" and
// "Progressive").
class ProgressiveInfiller_dlp : public virtual ProgressiveInfiller, public virtual DLPInfiller
{
public:
  // The infiller part is complete before the adaptor takes its address.
  ProgressiveInfiller_dlp() : DLPInfiller(this) {}
  void prepareInfill(int brush) override;
};

// The cubic cell infiller for resin layers (infill type "Cubic").
class HierarchicalInfiller_dlp : public virtual HierarchicalInfiller, public virtual DLPInfiller
{
public:
  HierarchicalInfiller_dlp() : DLPInfiller(this) {}
  void prepareInfill(int brush) override;
};

// The foam infiller for resin layers (infill type "Polyfoam").
class PolyFoamInfiller_dlp : public virtual PolyFoamInfiller, public virtual DLPInfiller
{
public:
  PolyFoamInfiller_dlp() : DLPInfiller(this) {}
  void prepareInfill(int brush) override;
};

// The phasor plates for resin layers (infill type "Phasor").
class PhasorPlateInfiller_dlp : public virtual PhasorPlateInfiller, public virtual DLPInfiller
{
public:
  PhasorPlateInfiller_dlp() : DLPInfiller(this) {}
  void prepareInfill(int brush) override;
};

// A custom folder's shader for resin layers.  Its "ui_" parameters have no
// resin settings: a shader that declares some is refused when prepared.
class CustomInfiller_dlp : public virtual CustomInfiller, public virtual DLPInfiller
{
public:
  explicit CustomInfiller_dlp(const std::string &folder) : CustomInfiller(folder), DLPInfiller(this) {}
  void prepareInfill(int brush) override;
};

// A custom folder's cell image for resin layers.
class FromImageLabelInfiller_dlp : public virtual FromImageLabelInfiller, public virtual DLPInfiller
{
public:
  explicit FromImageLabelInfiller_dlp(const std::string &folder)
      : FromImageLabelInfiller(folder), DLPInfiller(this)
  {
  }
  void prepareInfill(int brush) override;
};

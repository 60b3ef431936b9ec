#pragma once
// The kernel-field optimiser of the "Quivaro" infill: a grid of resX x resY
// cells over the normalised square [0, 1]^2, one plane-wave kernel per cell
// (the angle of its wave vector, a phase, two constraint bits).  Neighbouring
// waves are made to agree, so that stripes continue from cell to cell,
// while constrained angles and phases stay.  It works on a pyramid of
// levels in GPU buffers: level 0 is averaged down to 1 x 1, then the coarse
// solution is copied back up level by level and corrected by repeated
// neighbour passes.  The field can be drawn at any resolution as a stripe
// image (the infill pattern) or a distortion view, or read back.
//
// Kernel word (one uint per cell, cell (x, y) at x + y width): bits 0-14
// the angle code a (angle 2 (a / 32767 - 0.5) pi), bits 15-29 the phase
// code, bits 30-31 the mode (1 angle constrained, 2 phase constrained).
//
// Main thread only: every operation but the codecs needs the program's GL
// context, which must also be current when a used optimiser is destroyed.
// The programs are compiled by the first start (or run, or render).

#include "LibOrn/Image/Image.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class Quivaro
{
public:
  struct t_kernel
  {
    float angle = 0.0f; // radians
    float phase = 0.0f; // radians
    unsigned mode = 0;
  };

  enum e_Constraint
  {
    e_None = 0,
    e_Angle = 1,
    e_Phase = 2,
    e_AngleAndPhase = 3
  };

  // One level of the pyramid: size[0] x size[1] words in a shader-storage
  // buffer, and a second buffer of the same size into which a correction
  // pass writes while it reads `buffer`; the two then swap, so `buffer`
  // always holds the level's present state.  Both are deleted with the
  // level.
  struct s_layer
  {
    LibOrn::Math::Tuple<int, 2> size;
    unsigned buffer = 0;
    unsigned spare = 0;
    s_layer(int w, int h);
    ~s_layer();
    s_layer(const s_layer &) = delete;
    s_layer &operator=(const s_layer &) = delete;
  };

  // Holds the GPU programs.
  class Context
  {
  public:
    virtual ~Context() {}
  };

  Quivaro();
  virtual ~Quivaro();
  Quivaro(const Quivaro &) = delete;
  Quivaro &operator=(const Quivaro &) = delete;

  // Sets the resolution and builds the pyramid (contents undefined).
  void start(int resX, int resY);
  // Builds the pyramid for the stored resolution: each level halves the
  // previous one (rounding up) down to 1 x 1.  A non-square resolution
  // prints a warning; Fatal for a resolution below 1 on either axis.
  void init();
  // Writes every level-0 cell: m_Angle (m_UseAngles 0) or m_Angles with
  // their constraints, and m_Phase.
  void reset();
  // Constrains the level-0 cell at `position` (normalised; outside [0, 1)
  // it is clamped to the border cell) to stripes running along `direction`
  // and/or the phase.
  void addConstraint(LibOrn::Math::Tuple<double, 2> position, LibOrn::Math::Tuple<double, 2> direction,
                     double phase, bool angleConstrained, bool phaseConstrained);
  void downsample(int level);
  void upsample(int level);
  void optimize(int level);
  // The whole schedule on the present level 0 (after start, reset and any
  // constraints), from the 1 x 1 level down.
  bool step();
  // start, reset, then the schedule from level n - 2 down.
  void run(int resX, int resY);
  // Draws the stripes (or the distortion view) of level 0 into the current
  // framebuffer and viewport.
  void render(LibOrn::Math::Tuple<float, 4> color, bool showDistortion);
  // The stripes drawn at w x h: opaque white on one half of each period,
  // transparent black on the other; row 0 is the field's row 0.
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::Image::ImageRGBA> getFieldAsImage(int w, int h);
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::Image::ImageRGBA> getDistortionFieldAsImage(int w, int h);
  // Level 0 read back: result[x][y].
  std::vector<std::vector<t_kernel>> getOptimizedKernels() const;

  unsigned encodeKernel(unsigned angleCode, unsigned phaseCode, unsigned mode) const;
  t_kernel decodeKernel(unsigned word) const;
  // The 15-bit code of an angle folded by pi into [-pi/2, pi/2].
  static unsigned encodeAngle(double a);

  int stepNumber() const;
  int totalSteps() const;
  std::string stepDescription() const;

  // The level sizes, finest first.
  std::vector<LibOrn::Math::Tuple<int, 2>> levelSizes() const;
  // Level `level` read back as words.
  std::vector<unsigned> levelWords(int level) const;

  int m_Stage = 0;
  int m_NumIterations = 8;
  double m_Freq = 201.06192982974676; // 64 pi: 32 stripe periods across the field
  int m_UseAngles = 0;
  int m_ResX = 0, m_ResY = 0;
  float m_Angle = 0.0f;
  double m_Phase = 0.0;
  std::vector<std::pair<float, e_Constraint>> m_Angles;
  int m_Level = 0, m_Pass = 0;
  std::vector<std::shared_ptr<s_layer>> m_OptimizationLevels;

private:
  void ensureContext();
  void pass(int program, int level);
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::Image::ImageRGBA> renderImage(int w, int h, bool distortion);

  std::unique_ptr<Context> m_Context;
  unsigned m_QuadBuffer = 0;
  unsigned m_QuadArray = 0;
};

#pragma once
// The incremental slicing protocol shared by every slicer.
//
// A service cuts a scene into closed integer contours, one list per slice of
// a slicing plan, without blocking its interface:
//
//   Slicer::Step *s = slicer.start(...);      // each slicer has its own start
//   while (!slicer.step(s)) { show the progress queries of s }
//   slicer.done(&s);                          // s is null afterwards
//   read m_Contours, *slicer.fpMMPerInt() and m_Warnings
//
// step() is never called again once it has returned true; the progress
// queries and step() always receive the live run state of this slicer
// (never null, never another slicer's).  done() may abandon a run early: the
// contours produced so far stay in m_Contours.  A slicer serves one run at a
// time and may run again (each run replaces the output).  Errors are
// LibOrn::Errors::Fatal exceptions from start() or step(); the run state of
// a step that threw may only be handed to done().  Everything runs on the
// thread that owns the OpenGL context; nothing is locked.

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"

#include "clipper/clipper.hpp"

#include <string>
#include <vector>

class Slicer
{
public:
  // One closed contour of one slice.
  struct s_contour
  {
    int brush = 0;                                   // 0 .. 255
    std::vector<LibOrn::Math::Tuple<int, 2>> points; // integer units of *fpMMPerInt()
  };

  // Base of the run states: each slicer derives its own.
  class Step
  {
  public:
    virtual ~Step() {}
  };

  typedef LibOrn::Memory::Array::Array<std::vector<s_contour>, LibOrn::Memory::Array::InitNop,
                                       LibOrn::Memory::Array::CheckNop>
      t_SliceContours;

  Slicer() {}
  virtual ~Slicer() {}

  // One bounded piece of work; true once the whole plan is sliced and
  // m_Contours is complete.
  virtual bool step(Step *s) = 0;
  // Deletes *s (when not null) and sets it to null.
  virtual void done(Step **s) = 0;
  // Number of user-visible stages of this slicer.
  virtual int numProcessingSteps() = 0;
  // Index (from 0) of the stage the run is in.
  virtual int currentProcessingStep(Step *s) = 0;
  // A short text naming that stage ("" outside the stages).
  virtual std::string currentProcessStepDescription(Step *s) = 0;
  // Fraction 0 .. 1 of that stage already done.
  virtual float currentProcessStepProgress(Step *s) = 0;
  // Address of the millimetres per integer unit of the output points.
  virtual float *fpMMPerInt() = 0;

  // The output: element s holds the contours of slice s.
  t_SliceContours m_Contours;
  // Report lines of the last run, each ending with a newline.
  std::string m_Warnings;

protected:
  // Frees the previous output and makes n empty slices.
  void resetContours(int n);
  // The usual done(): deletes *s (when s is not null) and nulls it.
  static void deleteStep(Step **s);
  // The end of every run(): step(s) until it returns true, then done(&s),
  // also when a step throws (the error propagates).
  void finishRun(Step *s);

private:
  Slicer(const Slicer &) = delete;
  Slicer &operator=(const Slicer &) = delete;
};

// Appends one closed Clipper path per contour, in list order, without
// clearing paths: (x, y) becomes (x, y, 0) in 64 bits; the brush is dropped.
void toClipperPaths(const std::vector<Slicer::s_contour> &contours, ClipperLib::Paths &paths);

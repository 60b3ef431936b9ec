#pragma once
// The nozzle state that path ordering carries from path to path and from
// layer to layer, the cost of moving from one state to another, and the
// state at a vertex of a path.
//
// Ordering works in computation order, backwards in time (the processor
// reverses every layer at the end): a state "after" a path is where the
// nozzle is before that path in the print.

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Path.h"

#include <cstdint>

struct CurrentPos
{
  typedef LibOrn::Math::Tuple<int, 2> v2i;
  typedef LibOrn::Math::Tuple<float, 2> v2f;

  v2i pos = v2i(0, 0);       // nozzle position, grid units
  v2f dir = v2f(1.0f, 0.0f); // unit direction of motion at pos; (0, 0) when undefined
  int slice = -1;            // slice of the path the state was taken from; -1 unknown
  uint32_t type = 0;         // PathType bits of that path; 0 unknown
  int extruder = -1;         // tool of that path; -1 unknown
  bool mixed = false;        // that path carries a non-zero (or NaN) mixing ratio

  // Cost of moving from this state to `to` (smaller is better; not seconds).
  // A hop whose squared length is below small_sq_distance_threshold onto a
  // shell, a brim or an inner perimeter without mixing ratios costs
  // max(A, B) in [0, 1], where A and B measure how much the motion turns at
  // each end (0: straight on, 1: straight back or direction unknown); any
  // other move costs its squared length + 1.
  double timeTo(const CurrentPos &to) const;

  // Squared length (grid units^2) below which short hops are ranked by their
  // turns; 0 until the ordering of a layer sets it to 32 w^2 (w the largest
  // nozzle width of the run).  One value per thread, so that pipelines on
  // different threads never see each other's.
  static thread_local uint64_t small_sq_distance_threshold;
};

// The state at vertex k of `path` (k taken modulo the vertex count for the
// position): the tangent of an open path is p[1]-p[0] at k = 0, p[k+1]-p[k-1]
// inside, p[k]-p[k-1] at the last vertex (any other k ends the program,
// "k == sz - 1"); a cyclic path (stored closed, more than two vertices, else
// "sz > 2") skips its repeated vertex.  dir is the normalised tangent,
// negated when !forward, (0, 0) when shorter than 1e-9.
CurrentPos posAndTangentAt(int slice, const LibOrn::Memory::Pointer::AutoPtr<Path> &path, int k,
                           bool forward);

// The normalised tangent posAndTangentAt gives at vertex k of a cyclic
// outline `p` (stored closed, more than two vertices), before any negation.
CurrentPos::v2f loopTangentAt(const std::vector<Path::t_Vertex> &p, int k);

#pragma once
// One point of a print that needs support.  The record is also a stored
// format: settings files keep a list of them as the raw bytes of the list
// (28 bytes per record, little-endian, no header), so the layout is fixed.

#include "LibOrn/Math/Tuple.h"

#include <cstddef>
#include <cstdint>

struct t_overhang_point
{
  LibOrn::Math::Tuple<int32_t, 2>
      pos;           // position on the integer grid (mm = value * xy_mm_per_int from the world corner)
  int32_t slice = 0; // index of the slice the point belongs to
  LibOrn::Math::Tuple<float, 2> dir; // unit direction of the tool path, (0, 0) when undefined
  float free_distance = 0.0f;        // free room below the point in mm; FLT_MAX while unknown
  uint8_t required = 0;              // 1 when the point must be supported
  uint8_t padding[3] = {0, 0, 0};    // no meaning; never read
};

static_assert(sizeof(t_overhang_point) == 28, "t_overhang_point is a stored 28-byte record");
static_assert(offsetof(t_overhang_point, slice) == 8 && offsetof(t_overhang_point, dir) == 12 &&
                  offsetof(t_overhang_point, free_distance) == 20 &&
                  offsetof(t_overhang_point, required) == 24,
              "t_overhang_point field offsets are part of the settings file format");

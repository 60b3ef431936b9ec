#pragma once
// The bottom and top height of one slice, in mm.  Settings files store lists
// of them byte for byte (16 bytes per record, little-endian).

struct t_slice_position
{
  double bottom = 0.0;
  double top = 0.0;
};

static_assert(sizeof(t_slice_position) == 16, "t_slice_position is a stored 16-byte record");

#pragma once
// The identity of a CSG node.
//
// Every node gets one at construction, in construction order, and never
// copies it from another node (a clone gets a fresh one).  Maps and sets
// kept per node (creation lines of a script, primitive ids of the dexel
// processing context) are keyed by it, so its order is part of the contract:
// Data1, then Data2, Data3 and the eight bytes of Data4, all unsigned.
// Nodes are made on the main thread only; the counter is not locked.

#include <cstdint>

struct _UniqueID
{
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  // Next Data1 to hand out: 0 at program start, never reset, wraps around
  // after 2^32 nodes.
  static uint32_t UniqueData1;

  // A fresh identifier: Data1 from the counter (then incremented), the rest 0.
  static _UniqueID next();

  bool operator==(const _UniqueID &o) const;
  bool operator!=(const _UniqueID &o) const { return !(*this == o); }
  // Lexicographic over Data1, Data2, Data3, Data4[0..7], unsigned.
  bool operator<(const _UniqueID &o) const;
};

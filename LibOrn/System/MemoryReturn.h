#pragma once
// Freed pages go back to the system.
//
// The C library returns the pages of a freed block to the system only when
// the block was mapped on its own or lies at the top of the heap.  It maps
// a block on its own above a threshold, but raises the threshold to the
// size of every such block freed: after the first one, blocks of that size
// come from the heap, and a block freed below a top still in use keeps its
// pages.  A program that allocates and frees buffers of many megabytes
// again and again (Mesa's software renderer keeps every GPU buffer and
// texture in such blocks) then holds tens of megabytes it no longer uses.
// Fixing the threshold instead would map, and fault in afresh, every block
// of that size each time it is allocated: the blocks that a job renews for
// each of its layers cost far more then.

namespace LibOrn {
namespace System {

// Returns the free pages of every heap of the process to the system (at
// once; the heaps stay as they are).  False when the C library has no such
// call or returned nothing.
bool returnFreedMemory();

} // namespace System
} // namespace LibOrn

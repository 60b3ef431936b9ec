#pragma once
// Large blocks go back to the system when they are freed.
//
// The C library maps a large block on its own and unmaps it when it is
// freed, but it raises its threshold for that to the size of every mapped
// block freed: after the first one, blocks of that size come from the heap,
// and a heap whose top is in use keeps their pages when they are freed.  A
// program that allocates and frees buffers of many megabytes again and again
// (Mesa's software renderer keeps every GPU buffer and texture in such
// blocks) then holds pages it no longer uses, tens of megabytes above what
// it needs at once.  Fixing the threshold keeps every block of a megabyte or
// more mapped on its own.

#include <cstddef>

namespace LibOrn {
namespace System {

// Blocks of at least this many bytes are mapped on their own.
const size_t c_OwnMappingBytes = size_t(1) << 20;

// Fixes the threshold for the whole process; call it first thing in main.
// False when the C library refused (or is not one that has the threshold).
bool returnLargeBlocksWhenFreed();

} // namespace System
} // namespace LibOrn

/*
 * Raises the Fatal errors behind CheckAll's two checks; the file and line in the text name the
 * throw here, not the caller's access.
 */
#include "LibOrn/Memory/Array.h"

#include "LibOrn/Errors/Fatal.h"

namespace LibOrn {
namespace Memory {
namespace Array {

void CheckAll::throwOutOfBounds()
{
  throw LibOrn::Errors::Fatal("Memory::Array - access out of bounds, file %s, line %d", __FILE__, __LINE__);
}

void CheckAll::throwNotEmpty()
{
  throw LibOrn::Errors::Fatal("Memory::Array - array already initialized, file %s, line %d", __FILE__,
                              __LINE__);
}

} // namespace Array
} // namespace Memory
} // namespace LibOrn

#include "LibOrn/Memory/Pointer.h"

#include "LibOrn/Errors/Fatal.h"

namespace LibOrn {
namespace Memory {
namespace Pointer {

void CheckValid::throwInvalid()
{
  throw LibOrn::Errors::Fatal("Invalid pointer !, file %s, line %d", __FILE__, __LINE__);
}

} // namespace Pointer
} // namespace Memory
} // namespace LibOrn

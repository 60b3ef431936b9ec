/*
 * Counts live primitives so that the first constructor makes the shared quad and the last
 * destructor releases it.
 */
#include "libcsg_context/RasterizablePrimitives.h"

int RasterizablePrimitives::s_RefCounter = 0;
LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUHelpers::SimpleQuad> RasterizablePrimitives::s_SimpleQuad;

RasterizablePrimitives::RasterizablePrimitives()
{
  if (s_RefCounter == 0) {
    using LibOrn::GPUHelpers::SimpleQuad;
    // Made before the count rises: if this throws, the count stays zero and the next primitive
    // tries again.
    s_SimpleQuad = LibOrn::Memory::Pointer::AutoPtr<SimpleQuad>(new SimpleQuad());
  }
  ++s_RefCounter;
}

RasterizablePrimitives::~RasterizablePrimitives()
{
  --s_RefCounter;
  if (s_RefCounter == 0) {
    s_SimpleQuad = nullptr;
  }
}

// Must not compile (the test LibOrn_Memory_AutoPtrOfAnIncompleteClassDoesNotCompile
// compiles it): the last owner lets go where the class is only declared,
// which would free the object without running its destructor.
#include "LibOrn/Memory/AutoPtr.h"

class OnlyDeclared;

void letGo(OnlyDeclared *raw)
{
  LibOrn::Memory::Pointer::AutoPtr<OnlyDeclared> owner(raw);
}

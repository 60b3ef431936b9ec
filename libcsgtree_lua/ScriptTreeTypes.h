#pragma once
// The CSG tree as the script runtime uses it: node handles and the few
// constructions a run needs to build its scene root.

#include "libcsgtree/CSGTree.h"

#include "LibOrn/Memory/AutoPtr.h"

#include <vector>

class ScriptHost;
typedef LibOrn::Memory::Pointer::AutoPtr<ScriptHost> ScriptHostPtr;
typedef _UniqueID UniqueIdKey;

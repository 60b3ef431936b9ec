#pragma once
// A DynamicLinker reference for renderers built in tests, where no plug-in
// loader exists: the renderers never dereference it without the
// application's plug-in query, which tests do not install.

#include "librenderer/RendererPlugins.h"

inline const DynamicLinker &testLinker()
{
  alignas(16) static char s_Storage[16] = {};
  return reinterpret_cast<const DynamicLinker &>(s_Storage);
}

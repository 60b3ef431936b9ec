// The GPU texture templates live in their headers; this unit instantiates
// the pixel types the system uses, so that errors in them show up when the
// library is built.

#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/GPUTex/Tex2D.h"
#include "LibOrn/GPUTex/Tex3D.h"

namespace LibOrn {
namespace GPUTex {

template class GL_CompilePolicy<GL_APIPolicy, Math::Tuple<unsigned char, 1>>;
template class GL_CompilePolicy<GL_APIPolicy, Math::Tuple<unsigned char, 3>>;
template class GL_CompilePolicy<GL_APIPolicy, Math::Tuple<unsigned char, 4>>;
template class GL_CompilePolicy<GL_APIPolicy, Math::Tuple<float, 1>>;
template class GL_CompilePolicy<GL_APIPolicy, Math::Tuple<float, 4>>;
template class RenderTarget2D<Math::Tuple<unsigned char, 4>>;
template class RenderTarget2D<Math::Tuple<float, 4>>;

} // namespace GPUTex
} // namespace LibOrn

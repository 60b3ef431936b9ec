#pragma once
// The painted 3D field on the GPU: the 64 x 64 x 64 grid laid out as 8 x 8
// tiles of 64 x 64 texels in one 512 x 512 RGBA8 2D texture (slice z at
// column (z mod 8) * 64 and row (z / 8) * 64), and the GLSL shading codes
// that look it up on the model (scalar fields through a colour map with an
// optional logarithmic scale, direction fields as interpolated vectors,
// mixing ratios blended from five base colours).
//
// Uniforms of the codes: u_ParameterTexture (the tiled field), u_ColorMap
// (1024 x 1 colour map), u_ParameterRemapTrl / u_ParameterRemapScl (scene mm
// to [0,1]^3 over the field box), u_LogScale (scalar code: the log factor,
// 0 for linear), u_NumRatios and u_BaseColors[5] (ratios code).

#include "libcore/EnumerableSettings.h"

#include "LibOrn/GPUTex/Tex2D.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <string>

typedef LibOrn::Math::Tuple<unsigned char, 4> t_FieldTexel;
typedef EnumerableSettings::t_Field t_FieldGrid;
typedef LibOrn::GPUTex::Tex2D<t_FieldTexel> t_FieldTexture;

// Side of the field grid and of the tiled texture.
const int c_FieldSize = 64;
const int c_FieldTextureSize = 512;

// Pixel (column, row) of grid texel (x, y, z) in the tiled texture.
LibOrn::Math::Tuple<int, 2> fieldTexelPixel(int x, int y, int z);

// The tiled texture of a 64^3 grid (assertion on any other size).
LibOrn::Memory::Pointer::AutoPtr<t_FieldTexture> tex2DFromArray3D(const t_FieldGrid &field);
// Uploads `block`, whose first texel is grid texel box.mins, one sub-image
// per slice.
void updateTex2DFromArray3D(LibOrn::Memory::Pointer::AutoPtr<t_FieldTexture> texture,
                            const LibOrn::Geometry::AAB<3, int> &box, const t_FieldGrid &block);

extern const std::string c_Tex3DToTex2D;
extern const std::string c_Tex3DToTex2DLookup;
extern const std::string c_Tex3DToTex2DLookupDirectionField;
extern const std::string c_FieldParameterEditShadingCode;
extern const std::string c_DirectionFieldParameterEditShadingCode;
extern const std::string c_FieldParameterEditShadingCodeRatios;

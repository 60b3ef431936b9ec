#pragma once
// Binary data as text: zlib packing and Base64.
//
// Byte results go into a caller-provided Array<unsigned char> whose
// allocSize() bounds the result; it is never grown.  After a Fatal the
// output holds whatever was written so far.  No state: any thread, on
// distinct arrays.
//
// Stored binary values (painted fields of the settings) are the Base64 text
// (default alphabet) of a zlib stream of the raw bytes, with no length
// header: use packToBase64 / unpackFromBase64 for that form.

#include <string>

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Memory/Array.h"

namespace LibOrn {
namespace ArrayHelpers {

using LibOrn::Memory::Array::Array;

// "A-Za-z0-9+/" then the padding "=" (RFC 4648): characters 0..63 are the
// digits, character 64 the padding.
extern const std::string default_base64_chars;
// The same with '_' as digits 62 and 63 and as padding: gives keys made of
// letters, digits and underscores.  Encode only; it cannot be decoded
// unambiguously.
extern const std::string custom_base64_chars;

// Room pack() needs for size input bytes whatever they hold: zlib's bound
// plus the one byte pack() requires to be left unused.
unsigned int packBound(unsigned int size);

// Compresses size bytes at data into out (zlib stream, default level) within
// out.allocSize(); sets out's size to the packed length and returns it.
// Throws Fatal "[ArrayHelpers::pack] error" on a stream error or when the
// stream does not fit strictly inside the allocation (allocate packBound()).
unsigned int pack(const unsigned char *data, unsigned int size, Array<unsigned char> &out);

// Expands the zlib stream of size bytes at data into out within
// out.allocSize(); sets out's size to the bytes produced and returns it.
// A stream longer than the room yields exactly allocSize() bytes.  Throws
// Fatal "[ArrayHelpers::unpack] error" on corrupt data (bad header, bad
// checksum, preset dictionary) and on a truncated stream that ends before
// filling the room.
unsigned int unpack(const unsigned char *data, unsigned int size, Array<unsigned char> &out);

// Base64 text of the bytes with the given 65-character alphabet (no line
// breaks; empty input gives an empty string).
std::string base64_encode(const unsigned char *data, unsigned int size, const std::string &chars);
std::string base64_encode(const unsigned char *data, unsigned int size);

// Decodes text into out within out.allocSize(); sets and returns out's size.
// Decoding stops silently at the first padding character or non-digit
// (space, line break...).  Throws Fatal "[ArrayHelpers::base64_decode]
// output buffer is not large enough" when the bytes do not fit.
unsigned int base64_decode(const std::string &text, Array<unsigned char> &out, const std::string &chars);
unsigned int base64_decode(const std::string &text, Array<unsigned char> &out);

// The stored form of a binary value: Base64 (default alphabet) of the zlib
// stream of the bytes.  Works for any data, incompressible included.
std::string packToBase64(const unsigned char *data, unsigned int size);

// Reads the stored form back into out, which gets exactly size bytes.
// Throws Fatal when the text is not a complete, intact stream of exactly
// size bytes (truncated, corrupt, too short or too long); callers add the
// name of the file or setting.
void unpackFromBase64(const std::string &text, unsigned int size, Array<unsigned char> &out);

} // namespace ArrayHelpers
} // namespace LibOrn

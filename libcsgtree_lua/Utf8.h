#pragma once
// UTF-8 to wide text, for the output log of scripts.

#include <string>

class Utf8Converter
{
public:
  // Decodes UTF-8 into code points up to U+10FFFF.  Invalid input (bad lead
  // or continuation bytes, overlong forms, surrogates, truncated sequences)
  // throws std::range_error("wstring_convert::from_bytes"); nothing is
  // replaced silently.
  std::wstring fromBytes(const std::string &text) const;
};

/*
 * Cuts paths and names at their last separator or dot, substitutes text until a pattern is gone,
 * and reads whole files through System::File.
 */
#include "LibOrn/System/StlHelpers.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"

namespace LibOrn {
namespace StlHelpers {

namespace {

// Position of the later of the last "/" and the last backslash, or npos.
size_t lastSeparator(const std::string &path)
{
  return path.find_last_of("/\\");
}

} // namespace

std::string extractFileName(const std::string &path)
{
  size_t pos = lastSeparator(path);
  // For "a/b/" pos + 1 equals the size, which substr accepts, giving an empty name.
  return (pos == std::string::npos) ? path : path.substr(pos + 1);
}

std::string extractPath(const std::string &path)
{
  size_t pos = lastSeparator(path);
  // A separator at position 0 leaves nothing before it: "/a" gives an empty string.
  return (pos == std::string::npos) ? path : path.substr(0, pos);
}

std::string extractExtension(const std::string &name)
{
  size_t pos = name.find_last_of('.');
  return (pos == std::string::npos) ? name : name.substr(pos + 1);
}

std::string removeExtensionFromFileName(const std::string &name)
{
  size_t pos = name.find_last_of('.');
  return (pos == std::string::npos) ? name : name.substr(0, pos);
}

std::string replaceBy(const std::string &pattern, const std::string &replacement, const std::string &subject)
{
  // Either case would loop forever: each search restarts at the beginning.
  if (pattern.empty() || replacement.find(pattern) != std::string::npos) {
    throw Errors::Fatal("[replaceBy] - pattern '%s' is empty or occurs in its replacement '%s'",
                        pattern.c_str(), replacement.c_str());
  }
  std::string text = subject;
  // Searching from the start again catches matches that a replacement forms with its neighbours:
  // with "//" to "/", "a///b" becomes "a//b", then "a/b".
  for (size_t pos = text.find(pattern); pos != std::string::npos; pos = text.find(pattern)) {
    text.replace(pos, pattern.size(), replacement);
  }
  return text;
}

std::string loadFileIntoString(const char *path)
{
  std::string content, why;
  if (!System::File::readInputFile(path, content, &why)) {
    // Looked up only after the read has failed, to choose the message; a missing file needs no
    // reason.
    if (System::File::kindOf(path) == System::File::e_Missing) {
      throw Errors::Fatal("[loadFileIntoString] - error opening file '%s'", path);
    }
    throw Errors::Fatal("[loadFileIntoString] - error opening file '%s': %s", path, why.c_str());
  }
  return content;
}

// An empty file and an unreadable one look the same to the caller; the throwing form tells them
// apart.
std::string loadFileIntoString(const char *path, const std::nothrow_t &)
{
  std::string content;
  System::File::readInputFile(path, content); // empty when it cannot be read
  return content;
}

} // namespace StlHelpers
} // namespace LibOrn

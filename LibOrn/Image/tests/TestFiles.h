#pragma once
// File helpers shared by the image and mesh tests: a temporary folder, file
// bytes, committed fixtures, and the message of an expected Fatal.

#include "LibOrn/Errors/Fatal.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace TestFiles {

// A fresh folder under the system's temporary folder, removed with its
// content when the object dies.
class TempDir
{
public:
  TempDir()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "brivo-test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char *made = mkdtemp(buf.data());
    if (made == nullptr) {
      throw std::runtime_error("cannot create a temporary folder");
    }
    m_Path = made;
  }
  ~TempDir()
  {
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string file(const std::string &name) const { return m_Path + "/" + name; }

private:
  std::string m_Path;
};

inline std::string readBytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeBytes(const std::string &path, const std::string &bytes)
{
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A committed fixture of the calling test's folder.
inline std::string fixture(const std::string &name)
{
  return std::string(BRIVO_TEST_DATA_DIR) + "/fixtures/" + name;
}

// A hostile file built by a test: a few bytes that a reader must refuse.
struct t_HostileBytes
{
  const char *name;
  const char *fileName; // its extension picks the reader
  std::string bytes;
  const char *cause; // part of the message that refuses it
};

inline void PrintTo(const t_HostileBytes &c, std::ostream *os)
{
  *os << c.name;
}

// The message of the Fatal that f throws, or "<no error>".
template <class F> std::string fatalMessage(F f)
{
  try {
    f();
  } catch (LibOrn::Errors::Fatal &e) {
    return e.message();
  }
  return "<no error>";
}

} // namespace TestFiles

#pragma once
// File helpers shared by the image and mesh tests: a temporary folder, file
// bytes, committed fixtures, and the message of an expected Fatal.

#include "LibOrn/Errors/Fatal.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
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

// Deterministic mutants of a valid file for the readers' fuzz tests: bytes
// flipped, set to 0 / 0xFF / a digit, cut off, duplicated or dropped, from a
// fixed seed, so a failure names a reproducible case.
inline std::vector<std::string> mutants(const std::string &seed, unsigned count, uint32_t rng = 12345)
{
  auto next = [&rng]() {
    rng = rng * 1664525u + 1013904223u;
    return rng >> 8;
  };
  std::vector<std::string> out;
  for (unsigned i = 0; i < count; ++i) {
    std::string m = seed;
    const unsigned edits = 1 + next() % 4;
    for (unsigned e = 0; e < edits && !m.empty(); ++e) {
      const size_t at = next() % m.size();
      switch (next() % 7) {
      case 0:
        m[at] = char(m[at] ^ (1 << (next() % 8)));
        break;
      case 1:
        m[at] = '\0';
        break;
      case 2:
        m[at] = char(0xFF);
        break;
      case 3:
        m[at] = char('0' + next() % 10);
        break;
      case 4:
        m.resize(at);
        break;
      case 5:
        m.insert(at, m.substr(at, 1 + next() % 16));
        break;
      default:
        m.erase(at, 1 + next() % 8);
        break;
      }
    }
    out.push_back(m);
  }
  return out;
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

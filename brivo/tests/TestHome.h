#pragma once
// A private home folder per test: HOME points at a fresh temporary folder
// while the object lives, so per-user files never touch the real home.

#include "LibOrn/System/tests/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

inline bool contains(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// One triangle as an ASCII STL, from (0,0,0) to (10,0,0) and (0,5,2).
const char *const c_TriangleStl =
    "solid t\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 10 0 0\n"
    "   vertex 0 5 2\n  endloop\n endfacet\nendsolid t\n";

class TestHome
{
public:
  TestHome()
  {
    const char *home = std::getenv("HOME");
    m_SavedHome = home != nullptr ? home : "";
    setenv("HOME", m_Folder.path().substr(0, m_Folder.path().size() - 1).c_str(), 1);
  }
  ~TestHome() { setenv("HOME", m_SavedHome.c_str(), 1); }
  TestHome(const TestHome &) = delete;
  TestHome &operator=(const TestHome &) = delete;

  // Ends with "/".
  const std::string &path() const { return m_Folder.path(); }
  std::string brivoFolder() const { return path() + ".brivo/"; }
  // Writes a file under the home folder (relative path; folders are made).
  std::string write(const std::string &relative, const std::string &text) const
  {
    std::string full = path() + relative;
    for (size_t i = path().size(); i < full.size(); ++i) {
      if (full[i] == '/') {
        mkdir(full.substr(0, i).c_str(), 0700);
      }
    }
    return m_Folder.write(relative, text);
  }
  static std::string read(const std::string &file)
  {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

private:
  LibOrnTest::TempFolder m_Folder;
  std::string m_SavedHome;
};

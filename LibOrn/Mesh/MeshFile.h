#pragma once
// A C file owned for the length of one read or write: closed on every path
// out of a reader, with checked block reads for files that come from users.

#include "LibOrn/System/File.h"
#include "LibOrn/System/WorkBound.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace LibOrn {
namespace Mesh {

class MeshFile
{
public:
  MeshFile(const char *path, const char *mode) { System::File::__fopen_s(&m_File, path, mode); }
  ~MeshFile() { close(); }
  MeshFile(const MeshFile &) = delete;
  MeshFile &operator=(const MeshFile &) = delete;

  bool isOpen() const { return m_File != nullptr; }
  FILE *handle() { return m_File; }

  // True when all n bytes were read.
  bool read(void *dst, size_t n) { return n == 0 || fread(dst, 1, n, m_File) == n; }
  bool write(const void *src, size_t n) { return n == 0 || fwrite(src, 1, n, m_File) == n; }

  // Byte count of the whole file; the read position is kept.
  uint64_t size()
  {
    const off_t here = ftello(m_File);
    fseeko(m_File, 0, SEEK_END);
    const off_t end = ftello(m_File);
    fseeko(m_File, here, SEEK_SET);
    return end < 0 ? 0 : uint64_t(end);
  }
  // Bytes from the read position to the end of the file.
  uint64_t remaining()
  {
    const off_t here = ftello(m_File);
    const uint64_t total = size();
    return here < 0 || uint64_t(here) > total ? 0 : total - uint64_t(here);
  }

  // Closes the file; false when a buffered write failed.
  bool close()
  {
    if (m_File == nullptr) {
      return true;
    }
    const bool ok = ferror(m_File) == 0;
    const bool closed = fclose(m_File) == 0;
    m_File = nullptr;
    return ok && closed;
  }

private:
  FILE *m_File = nullptr;
};

// True for a regular file: a reader never opens a FIFO or a device, whose
// read would wait for a writer or never end.
inline bool isRegularFile(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writing millions of vertices or triangles takes seconds: work under a
// time bound stops between chunks of them (at element 0, 65536, ...).
inline void checkBoundBetweenChunks(size_t element)
{
  if ((element & 65535) == 0) {
    System::WorkBound::check();
  }
}

} // namespace Mesh
} // namespace LibOrn

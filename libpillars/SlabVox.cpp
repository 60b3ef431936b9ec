/*
 * Converts between voxel files and grids in memory, and puts finished bytes on disk. readSlabVox
 * checks the length and the sizes before it touches a voxel, and encodeSlabVox walks the same
 * loops in the other direction, so the two must change together. The two writers take bytes that
 * are already encoded and share writeAll; one replaces its target by a rename, the other creates a
 * new file in place.
 */
#include "libpillars/SlabVox.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/TemporaryNames.h"
#include "LibOrn/System/TemporaryOutputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using LibOrn::Errors::Fatal;

namespace PillarsBridges {

namespace {

const size_t c_HeaderBytes = 12;
const size_t c_PaletteBytes = 768;

int32_t readLE32(const unsigned char *p)
{
  // Each byte is widened to unsigned before the shift, since a top byte of 128 or more shifted by
  // 24 would overflow an int. Bytes 16, 1, 0, 0 give 16 + 256 = 272.
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

void putLE32(std::string &s, int32_t v)
{
  const uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; ++i) {
    s.push_back(char((u >> (8 * i)) & 0xFF));
  }
}

} // namespace

t_SlabVox readSlabVox(const std::string &path, const char *what)
{
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    throw Fatal("[pillars] %s '%s': cannot open the file (%s)", what, path.c_str(), strerror(errno));
  }
  std::vector<unsigned char> bytes;
  unsigned char buf[1 << 16];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
    bytes.insert(bytes.end(), buf, buf + n);
  }
  // fread returns 0 at the end of the file and on an error alike, so the stream is asked which it
  // was while it is still open.
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) {
    throw Fatal("[pillars] %s '%s': cannot read the file", what, path.c_str());
  }
  // Must come before the sizes are decoded, which reads the first 12 bytes.
  if (bytes.size() < c_HeaderBytes) {
    throw Fatal("[pillars] %s '%s': %zu bytes, too short for the three sizes", what, path.c_str(),
                bytes.size());
  }
  t_SlabVox v;
  for (int a = 0; a < 3; ++a) {
    v.size[a] = readLE32(&bytes[size_t(4 * a)]);
    if (v.size[a] < 0) {
      throw Fatal("[pillars] %s '%s': negative size %d", what, path.c_str(), int(v.size[a]));
    }
  }
  const uint64_t X = uint64_t(v.size[0]), Y = uint64_t(v.size[1]), Z = uint64_t(v.size[2]);
  // Each factor is below 2^31, so the first product fits; the second is
  // only formed when the first leaves room for it.
  const uint64_t xy = X * Y;
  // The test on Z avoids a division by zero; a grid with Z = 0 passes with no voxels. Sizes 65536
  // x 65536 x 1 fail the first comparison, as 4294967296 exceeds 2147483647.
  if ((Z != 0 && xy > uint64_t(INT32_MAX) / Z) || xy * Z >= uint64_t(INT32_MAX)) {
    throw Fatal("[pillars] %s '%s': sizes %d x %d x %d are too large", what, path.c_str(), int(v.size[0]),
                int(v.size[1]), int(v.size[2]));
  }
  const uint64_t count = xy * Z;
  // A 20 x 10 x 5 grid needs 12 + 1000 + 768 = 1780 bytes, and one without voxels still needs 780.
  const uint64_t needed = c_HeaderBytes + count + c_PaletteBytes;
  if (uint64_t(bytes.size()) < needed) {
    throw Fatal("[pillars] %s '%s': sizes %d x %d x %d need %llu bytes, the file holds %zu", what,
                path.c_str(), int(v.size[0]), int(v.size[1]), int(v.size[2]), (unsigned long long)needed,
                bytes.size());
  }
  v.cells.resize(size_t(count));
  const unsigned char *p = &bytes[c_HeaderBytes];
  const int32_t SX = v.size[0], SY = v.size[1], SZ = v.size[2];
  for (int32_t x = 0; x < SX; ++x) {
    for (int32_t yf = 0; yf < SY; ++yf) {
      for (int32_t zf = 0; zf < SZ; ++zf) {
        // In a 2 x 2 x 3 grid the first voxel byte belongs to cell (0, 1, 2), index 0 + 2 * (1 + 2
        // * 2) = 10.
        const size_t y = size_t(SY - 1 - yf), z = size_t(SZ - 1 - zf);
        v.cells[size_t(x) + size_t(SX) * (y + size_t(SY) * z)] = *p++;
      }
    }
  }
  // The loops have moved `p` past the last voxel, so it now points at the palette.
  v.palette.assign(p, p + c_PaletteBytes);
  return v;
}

std::string encodeSlabVox(const std::array<int32_t, 3> &size, const std::vector<uint8_t> &cells,
                          const std::vector<uint8_t> &palette)
{
  const int32_t SX = size[0], SY = size[1], SZ = size[2];
  std::string s;
  s.reserve(c_HeaderBytes + cells.size() + c_PaletteBytes);
  putLE32(s, SX);
  putLE32(s, SY);
  putLE32(s, SZ);
  for (int32_t x = 0; x < SX; ++x) {
    for (int32_t yf = 0; yf < SY; ++yf) {
      for (int32_t zf = 0; zf < SZ; ++zf) {
        const size_t y = size_t(SY - 1 - yf), z = size_t(SZ - 1 - zf);
        s.push_back(char(cells[size_t(x) + size_t(SX) * (y + size_t(SY) * z)]));
      }
    }
  }
  // Always emits 768 bytes, because readSlabVox rejects a file whose palette is short.
  for (size_t i = 0; i < c_PaletteBytes; ++i) {
    s.push_back(char(i < palette.size() ? palette[i] : 0));
  }
  return s;
}

namespace {

// Writes all of `bytes` to `fd`: 0, or the error.
int writeAll(int fd, const std::string &bytes)
{
  const char *p = bytes.data();
  size_t remains = bytes.size();
  while (remains > 0) {
    // write may accept only part of the bytes, so the loop goes on from where it stopped. An
    // interrupted call is simply repeated.
    const ssize_t n = write(fd, p, remains);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // A return of 0 sets no errno; EIO stands in for it, so the caller sees a failure and the
      // loop cannot spin.
      return n < 0 ? errno : EIO;
    }
    p += n;
    remains -= size_t(n);
  }
  return 0;
}

} // namespace

void writeFileReplacing(const std::string &path, const std::string &bytes, const char *what)
{
  LibOrn::System::File::removeStaleTemporaries(path);
  // The temporary shares the target's folder because a rename cannot cross file systems.
  std::string name = LibOrn::System::File::temporaryPrefix(path, "tmp") + "XXXXXX";
  const int fd = LibOrn::System::File::makeTemporaryFile(name);
  if (fd < 0) {
    throw Fatal("[pillars] %s '%s': cannot create a temporary file beside it (%s)", what, path.c_str(),
                strerror(errno));
  }
  // `err` keeps the first failure: later steps run only while it is 0, except close, which must
  // run in any case.
  int err = writeAll(fd, bytes);
  // mkstemp creates the file readable by its owner only; the exemplars it
  // writes are installed with the program, for every user to read.
  if (err == 0 && fchmod(fd, 0644) != 0) {
    err = errno;
  }
  // Closed before the rename, since some write errors are reported only here and must keep the old
  // file in place.
  if (close(fd) != 0 && err == 0) {
    err = errno;
  }
  if (err == 0 && LibOrn::System::File::renameTemporary(name, path) != 0) {
    err = errno;
  }
  if (err != 0) {
    LibOrn::System::File::removeTemporary(name);
    throw Fatal("[pillars] %s '%s': cannot write the file (%s)", what, path.c_str(), strerror(err));
  }
}

void writeFileExclusively(const std::string &path, const std::string &bytes, const char *what)
{
  // Without a rename, the file is visible under its final name while it is still being written.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw Fatal("[pillars] %s '%s': cannot create the file (%s)", what, path.c_str(), strerror(errno));
  }
  int err = writeAll(fd, bytes);
  if (close(fd) != 0 && err == 0) {
    err = errno;
  }
  if (err != 0) {
    // Reached only after open created the file, so a file that was there before is never removed.
    // The cause is already in `err`, as unlink may change errno.
    unlink(path.c_str());
    throw Fatal("[pillars] %s '%s': cannot write the file (%s)", what, path.c_str(), strerror(err));
  }
}

} // namespace PillarsBridges

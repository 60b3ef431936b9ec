#include "libdlp/DlpFormat.h"

#include "libdlp/MetricsDLP.h"
#include "libdlp/SliceRescale.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/OutputPath.h"
#include "LibOrn/System/TemporaryNames.h"
#include "LibOrn/System/TemporaryOutputs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using LibOrn::Errors::Fatal;

namespace {

// The permissions a file created by fopen would get: 0666 less the umask.
mode_t newFileMode()
{
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

} // namespace

namespace {

DlpFormat::t_EncodingSettings encodingSettingsOf(const MetricsDLP *m)
{
  DlpFormat::t_EncodingSettings e;
  if (m != nullptr) {
    e.bedX_mm = m->bed_size_x_mm;
    e.bedY_mm = m->bed_size_y_mm;
    e.offsetX_mm = m->bed_part_offset_x_mm;
    e.offsetY_mm = m->bed_part_offset_y_mm;
    e.resolutionX = m->resolution_x;
    e.resolutionY = m->resolution_y;
    e.pixel_mm = m->xy_mm_per_pixel;
    e.antialiasing = m->use_antialiasing;
  }
  return e;
}

} // namespace

DlpFormat::DlpFormat(const MetricsDLP *metrics, const std::string &outputPath)
    : m_Metrics(metrics), m_OutputPath(outputPath), m_NumVoxels(0), m_CurrentLayer(1), m_File(nullptr),
      m_EncodingSettings(encodingSettingsOf(metrics)), m_TmpComplete(false)
{
}

DlpFormat::~DlpFormat()
{
  if (m_File != nullptr) {
    fclose(m_File);
    m_File = nullptr;
  }
  if (!m_TmpPath.empty()) {
    LibOrn::System::File::removeTemporary(m_TmpPath);
  }
}

void DlpFormat::writeString(FILE *file, std::string text)
{
  writeRaw(file, text.data(), text.size());
}

void DlpFormat::writeRaw(FILE *file, const void *data, size_t count)
{
  if (file == nullptr) {
    throw Fatal("[%s] no temporary file is open: writing '%s' before it was created or after it was finished",
                name().c_str(), m_TmpPath.c_str());
  }
  if (count > 0 && fwrite(data, 1, count, file) != count) {
    throwWriteError();
  }
}

void DlpFormat::save(const std::string &path)
{
  if (path.empty()) {
    return;
  }
  if (!m_TmpComplete) {
    throw Fatal("[%s] cannot save '%s': the layers are not all written yet", name().c_str(), path.c_str());
  }
  makeFoldersAbove(path);
  if (!m_SavedPath.empty()) {
    Dlp::publishFile(m_SavedPath, path, Dlp::e_CopyOnly);
    m_Folders.landed();
    m_SavedPath = path;
    return;
  }
  const bool moved = Dlp::publishFile(m_TmpPath, path, Dlp::e_MoveOrCopy);
  m_Folders.landed();
  if (!moved) {
    LibOrn::System::File::removeTemporary(m_TmpPath);
  }
  // Gone either way; the destructor must not touch the name again (it may
  // even be the target).
  m_TmpPath.clear();
  m_SavedPath = path;
}

void DlpFormat::makeFoldersAbove(const std::string &file)
{
  // One that cannot be made (a file in the way) is left to the write that
  // follows, whose message names the file the user asked for.
  try {
    m_Folders.makeAbove(file);
  } catch (const Fatal &) {
  }
}

const MetricsDLP &DlpFormat::metrics() const
{
  if (m_Metrics == nullptr) {
    throw Fatal("[%s] the writer has no resin settings", name().c_str());
  }
  return *m_Metrics;
}

const DlpFormat::t_EncodingSettings &DlpFormat::encodingSettings() const
{
  metrics();
  return m_EncodingSettings;
}

std::unique_ptr<DlpFormat::t_Slice> DlpFormat::onPrinterGrid(const t_Slice &slice, float slicePixel_mm) const
{
  const t_EncodingSettings &e = encodingSettings();
  return Dlp::rescaleSlice(slice, slicePixel_mm, e.bedX_mm, e.bedY_mm, e.offsetX_mm, e.offsetY_mm,
                           e.resolutionX, e.resolutionY);
}

void DlpFormat::openTmpFile(const std::string &path)
{
  if (m_File != nullptr) {
    fclose(m_File);
    m_File = nullptr;
  }
  m_TmpComplete = false;
  makeFoldersAbove(path);
  const std::string tmp = makeTmpFile(path);
  m_File = fopen(tmp.c_str(), "wb");
  if (m_File == nullptr) {
    const int err = errno;
    LibOrn::System::File::removeTemporary(tmp);
    throw Fatal("Could not open file %s for streaming (%s)", tmp.c_str(), strerror(err));
  }
  if (!m_TmpPath.empty() && m_TmpPath != tmp) {
    LibOrn::System::File::removeTemporary(m_TmpPath); // the file of an earlier createTmpFile
  }
  m_TmpPath = tmp;
}

std::string DlpFormat::makeTmpFile(const std::string &path) const
{
  if (path.empty()) {
    // Not ".tmp" in whatever the working folder happens to be.
    throw Fatal("[%s] no output path to stream the layers into", name().c_str());
  }
  // A name of its own: jobs writing the same output at once (two programs
  // running one script) must not stream into one file.  m_TmpPath stays as
  // it was on failure: the destructor must not delete a file this writer
  // never made.
  LibOrn::System::File::removeStaleTemporaries(path);
  std::string tmp = LibOrn::System::File::temporaryPrefix(path, "tmp") + "XXXXXX";
  const int fd = LibOrn::System::File::makeTemporaryFile(tmp);
  if (fd < 0) {
    throw Fatal("Could not open file %s for streaming (%s)", tmp.c_str(), strerror(errno));
  }
  // mkstemp makes the file 0600; the published file, renamed or linked from
  // it, gets the mode of every other output (0666 less the umask).
  fchmod(fd, newFileMode());
  close(fd);
  return tmp;
}

void DlpFormat::writeBytes(const void *data, size_t count)
{
  writeRaw(m_File, data, count);
}

void DlpFormat::closeTmpFile()
{
  if (m_File == nullptr) {
    throw Fatal("[%s] no temporary file is open: '%s' was not created or is finished already", name().c_str(),
                m_TmpPath.c_str());
  }
  FILE *f = m_File;
  m_File = nullptr;
  if (fclose(f) != 0) {
    throwWriteError();
  }
  m_TmpComplete = true;
}

void DlpFormat::throwWriteError() const
{
  const int e = errno;
  throw Fatal("Could not write file %s (%s)", m_TmpPath.c_str(), e != 0 ? strerror(e) : "write failed");
}

namespace Dlp {

namespace {

// Closes fd and removes `name`, then raises the save error.
[[noreturn]] void failPublish(int fd, const std::string &name, const std::string &source,
                              const std::string &target, int error)
{
  if (fd >= 0) {
    close(fd);
  }
  if (!name.empty()) {
    LibOrn::System::File::removeTemporary(name);
  }
  throw Fatal("Could not save %s to %s (%s)", source.c_str(), target.c_str(), strerror(error));
}

// Copies everything readable from `in` to `out`; 0, or the errno of the
// failure.
int copyAll(int in, int out)
{
  std::vector<char> buffer(size_t(1) << 20);
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return n < 0 ? errno : 0;
    }
    const char *p = buffer.data();
    size_t remains = size_t(n);
    while (remains > 0) {
      const ssize_t w = write(out, p, remains);
      if (w < 0 && errno == EINTR) {
        continue;
      }
      if (w <= 0) {
        return w < 0 ? errno : ENOSPC;
      }
      p += w;
      remains -= size_t(w);
    }
  }
}

} // namespace

bool publishFile(const std::string &source, const std::string &target, e_Publish mode)
{
  const std::string why = LibOrn::System::File::whyNotReplaceableByFile(target);
  if (!why.empty()) {
    throw Fatal("Could not save %s to %s (%s)", source.c_str(), target.c_str(), why.c_str());
  }
  if (mode == e_MoveOrCopy && LibOrn::System::File::renameTemporary(source, target) == 0) {
    return true;
  }
  std::string tmp = LibOrn::System::File::temporaryPrefix(target, "part") + "XXXXXX";
  int out = LibOrn::System::File::makeTemporaryFile(tmp);
  if (out < 0) {
    failPublish(-1, "", source, target, errno);
  }
  if (mode == e_LinkOrCopy) {
    // The reserved name gives way to a link of the source; should another
    // process take the name meanwhile, the link fails and the copy follows.
    close(out);
    unlink(tmp.c_str());
    if (link(source.c_str(), tmp.c_str()) == 0) {
      if (LibOrn::System::File::renameTemporary(tmp, target) != 0) {
        failPublish(-1, tmp, source, target, errno);
      }
      return false;
    }
    out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (out < 0) {
      const int error = errno;
      LibOrn::System::File::forgetTemporary(tmp); // not ours any more
      failPublish(-1, "", source, target, error);
    }
  }
  const int in = open(source.c_str(), O_RDONLY);
  if (in < 0) {
    failPublish(out, tmp, source, target, errno);
  }
  int error = fchmod(out, newFileMode()) != 0 ? errno : copyAll(in, out);
  close(in);
  if (error != 0) {
    failPublish(out, tmp, source, target, error);
  }
  if (fsync(out) != 0) {
    failPublish(out, tmp, source, target, errno);
  }
  if (close(out) != 0) {
    failPublish(-1, tmp, source, target, errno);
  }
  if (LibOrn::System::File::renameTemporary(tmp, target) != 0) {
    failPublish(-1, tmp, source, target, errno);
  }
  return false;
}

} // namespace Dlp

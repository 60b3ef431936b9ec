#pragma once
// File tests and folder listings over POSIX calls.
//
// Paths are plain C strings handed to the C library unchanged.  Folder paths
// given to the listings must end with "/": entry paths are formed by plain
// concatenation.  Listings return bare entry names (never full paths).

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace LibOrn {
namespace System {
namespace File {

// A file's modification time: on this platform the low word holds whole
// seconds since the Unix epoch and the high word is 0.
struct t_FileTime
{
  uint32_t low = 0;
  uint32_t high = 0;
};

// Opens `path` with fopen(path, mode); stores the handle, or null on failure,
// through `out` and returns it too.  Never throws: callers test the handle.
// A mode that only reads ("r", "rb") opens as openInputStream does, so that
// no reader waits on a FIFO or a device.
FILE *__fopen_s(FILE **out, const char *path, const char *mode);

// Opens an input for reading without waiting on it: the open itself does
// not block (a FIFO without a writer would hold it for ever), and the open
// file is then checked, so that a FIFO, device or folder put under the name
// after any earlier test of the path is refused all the same.  Returns the
// descriptor (blocking again, close-on-exec) of a regular file, or -1 with
// `reason` (when given) set to "it does not exist", "it is a folder, not a
// file", "it is not a regular file (a FIFO, device or socket)" or "it cannot
// be read: <system message>".
int openInputFile(const char *path, std::string *reason = nullptr);
// The same as a C stream opened "rb"; null with `reason` set.
FILE *openInputStream(const char *path, std::string *reason = nullptr);
// Why readInputFile gave no content, for callers that word it themselves.
enum e_ReadFault
{
  e_ReadDone,     // no fault: the content was read
  e_OpenRefused,  // openInputFile refused the path
  e_ReadError,    // a read of the open file failed
  e_ReadTooLarge, // the file holds more than the bytes allowed
};
// The whole content of the regular file `path` into `content`; false with
// `reason` set when it cannot be opened as above, a read fails, or it holds
// more than `maxBytes` bytes ("it is larger than <maxBytes> bytes"), and
// `fault` (when given) set to which of them.
bool readInputFile(const char *path, std::string &content, std::string *reason = nullptr,
                   size_t maxBytes = size_t(-1), e_ReadFault *fault = nullptr);

// True when `path` names something that may be opened for reading: it is
// there and readable; folders count as present.  Asked of the file system
// without opening, so a FIFO or a device answers at once.
bool exists(const char *path);

// What `path` names (links followed).
enum e_Kind
{
  e_Missing,
  e_RegularFile,
  e_Folder,
  e_Special // FIFO, device, socket
};
e_Kind kindOf(const char *path);
// Why an input cannot be read from `path` ("it does not exist", "it is a
// folder, not a file", "it is not a regular file (a FIFO, device or
// socket)", "it cannot be read"); empty for a readable regular file.
// Readers of outside input call it before they open, so that nothing waits
// on a FIFO or a device.
std::string notAFileReason(const char *path);

// Byte count of an existing file (opened as openInputFile does, measured
// by seeking to the end).  A file that cannot be opened is a programming
// error: assertion "f != NULL" ends the process.
int32_t size(const char *path);

// Creates the folder with permissions 0700.  `path` must not be null
// (assertion "path != NULL").  Failure, such as an existing folder, is silent.
void createDirectory(const char *path);

// Writes the `size` bytes at `data` to the descriptor `fd`, resuming after
// a signal and a short write; false when a write fails.  Through the
// system's calls alone (it allocates nothing): the deadline writes with it
// while other threads may be inside the allocator.
bool writeAll(int fd, const char *data, size_t size);

// Whether the open folder `fd` is the root of a mount: a file system, or a
// folder bind-mounted from anywhere (the same file system too), lies there,
// and what is in it is not the folder's own.  Told by the mount identity of
// the folder against that of its parent (a device number tells apart other
// file systems only); the device numbers decide on a system that gives no
// mount identity.  Through the system's calls alone (it allocates nothing).
bool isMountRoot(int fd);

// The system's folder for temporary files, without a trailing "/": $TMPDIR
// when it is set and not empty, else "/tmp".  Work files that must not land
// among the user's own (service mode never writes the per-user folder) go
// into a folder of their own made there.
std::string systemTemporaryFolder();

// Copy of `path` with every backslash turned into "/".  The result lives in a
// shared 2048-character buffer overwritten by the next call (not reentrant).
// A null path fails the assertion "path != NULL", a path of 2048 characters
// or more the assertion "c < N".
const char *adaptPath(const char *path);

// Modification time of `path`; {0, 0} when the file cannot be opened.
t_FileTime timestamp(const char *path);

// Orders by high word, then low word, both unsigned.
bool operator<(const t_FileTime &a, const t_FileTime &b);

// Replaces `names` with the names of the regular files of `folder` (which ends
// with "/"), symbolic links followed, in the order the system returns them
// (unsorted).  Entries whose status cannot be read are skipped.
// Throws Fatal "File::listFiles - cannot list directory '<folder>'" when the
// folder cannot be opened; `names` is already empty then.
void listFiles(const char *folder, std::vector<std::string> &names);

// As listFiles, for sub-folders; "." and ".." are among the names (callers
// skip them).  Throws Fatal "File::listDirectories - cannot list directory
// '<folder>'" when the folder cannot be opened; `names` is already empty then.
void listDirectories(const char *folder, std::vector<std::string> &names);

// Non-throwing forms for callers that treat a missing folder as an empty one:
// same listing, but a folder that cannot be opened leaves `names` empty and
// gives false.  Call as listDirectories(folder, names, std::nothrow).
bool listFiles(const char *folder, std::vector<std::string> &names, const std::nothrow_t &);
bool listDirectories(const char *folder, std::vector<std::string> &names, const std::nothrow_t &);

} // namespace File
} // namespace System
} // namespace LibOrn

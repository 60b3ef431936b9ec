#pragma once
// Safe replacement of a whole file: the content goes to a temporary file
// beside the target, is flushed to disk and renamed over the target, so a
// reader never sees a half-written file and a failed write keeps the old
// one.

#include <string>
#include <sys/types.h>

namespace LibOrn {
namespace System {
namespace File {

// Writes `content` (any bytes) to `file` through a temporary file in the
// same folder.  The permissions of an existing file are kept; a new file
// gets 0666 less the umask.  False when any step fails; the old file (if
// any) is then untouched, the temporary file removed and errno tells why the
// step failed (ENOSPC for a full disk).
bool replaceFileContent(const std::string &file, const std::string &content);

// The first half of a replacement, for writers that stream their content:
// creates an empty file beside `file`, named `file` + ".tmp-", the
// process id, "-" and six characters (the temporaries of killed runs of
// `file` removed first), with the permissions the result should have (as above), and
// returns its descriptor and, in `temporary`, its name.  -1 (errno set)
// when it cannot be made.  The caller writes, closes, and renames it over
// `file` when complete, or removes it.
int createTemporaryBeside(const std::string &file, std::string &temporary);

// The mode open() or mkdir() would give a new entry asked with `mode`,
// under the process's umask.
mode_t usualMode(mode_t mode);

} // namespace File
} // namespace System
} // namespace LibOrn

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
// `file` when complete (renameTemporary), or removes it (removeTemporary):
// until then it is an output under way (TemporaryOutputs.h).
int createTemporaryBeside(const std::string &file, std::string &temporary);

// Renames `from` (a file, folder, link or anything else) to `to` only when
// nothing bears the name `to`, not even a dangling link.  0 when renamed;
// otherwise the reason as an errno value, EEXIST when the name is taken, and
// `from` and `to` are as before.  No other program can slip a file under
// `to` meanwhile: renameat2 with RENAME_NOREPLACE, or, on a file system
// without it, a hard link made under `to` and `from` then removed (a
// folder, which takes no hard link, is renamed after a look at `to`).
int renameNoReplace(const std::string &from, const std::string &to);

// The mode open() or mkdir() would give a new entry asked with `mode`,
// under the process's umask.
mode_t usualMode(mode_t mode);

} // namespace File
} // namespace System
} // namespace LibOrn

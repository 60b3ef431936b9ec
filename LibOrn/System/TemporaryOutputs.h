#pragma once
// The temporaries of the outputs this process has under way, so that a run
// ended at its deadline (Deadline.h) leaves none of them behind.
//
// Writers make their output under a temporary name beside the target and
// rename it into place when it is complete (TemporaryNames.h, OutputPath.h).
// A temporary is registered here from the moment it exists until it has been
// renamed into place or removed; the deadline removes whatever is registered
// when it ends the run.  Making a temporary, and renaming one into place,
// exclude that removal: a temporary is never left unregistered, and an
// output is either wholly in place under its name (renamed before the
// deadline: complete, and kept) or not there at all.  Once the removal has
// begun, a rename waits for the end of the process and never happens.
//
//   std::string name = temporaryPrefix(target, "tmp") + "XXXXXX";
//   const int fd = makeTemporaryFile(name);     // registered
//   ... write, close ...
//   if (renameTemporary(name, target) != 0) {   // unregistered once in place
//     removeTemporary(name);                    // removed and unregistered
//   }
//
// Thread-safe.

#include <functional>
#include <string>
#include <vector>

namespace LibOrn {
namespace System {
namespace File {

// mkstemps on `pattern`, which ends in "XXXXXX" and `suffixLength` more
// characters, with the file registered: its descriptor, and `pattern` holds
// its name; -1 (errno set, nothing registered) when it cannot be made.
int makeTemporaryFile(std::string &pattern, int suffixLength = 0);
// mkdtemp on `pattern` (ending in "XXXXXX"), with the folder registered;
// false (errno set) when it cannot be made.
bool makeTemporaryFolder(std::string &pattern);

// rename(2) of the registered `temporary` to `target`, unregistering it once
// renamed: 0, or -1 with errno set (it stays registered).
int renameTemporary(const std::string &temporary, const std::string &target);
// Runs `publish`, steps that put temporaries in place (an exchange of
// folders, a link), so that the deadline's removal never comes amid them:
// it waits for them to end, and once it has begun `publish` never runs.
void publishExclusively(const std::function<void()> &publish);

// Removes `temporary` (a file, or a folder with everything in it; links are
// removed, never followed) and unregisters it.  Silent: what cannot be
// removed stays.
void removeTemporary(const std::string &temporary);
// Unregisters `temporary` without touching the file system (a writer that
// removed or renamed it itself).
void forgetTemporary(const std::string &temporary);

// The temporaries registered now, oldest first.
std::vector<std::string> temporariesUnderWay();

// The deadline's removal: stops every later registration and rename for
// good, then removes every registered temporary.  A rename or publication
// that holds the registry past a quarter of a second (a hanging network
// folder) keeps it: then nothing is removed, for that publication may have
// the older output under a temporary name.  Allocates nothing (the other
// threads may be anywhere, inside the allocator too).  Only for a process
// that ends right after.
void removeTemporariesForGood();

} // namespace File
} // namespace System
} // namespace LibOrn

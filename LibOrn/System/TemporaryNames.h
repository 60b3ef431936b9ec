#pragma once
// The temporary names under which outputs are written beside their target
// before they are renamed into place, and the clean-up of those a killed run
// left behind.
//
// A temporary name carries the id of the process that made it:
// "<target>.<kind>-<pid>-<six random characters>[<suffix>]" (kind "tmp",
// "part", "old").  The next run that writes the same target removes the
// temporaries of processes that are gone, never one of a running process,
// so two programs writing one output at once never lose each other's file.

#include <string>

namespace LibOrn {
namespace System {
namespace File {

// The start of a temporary name of `target`: target + "." + kind + "-" +
// this process's id + "-".  mkstemp's six "X" (and a suffix) follow.
std::string temporaryPrefix(const std::string &target, const char *kind);

// Removes, beside `target`, the temporary files and folders of `target`
// (named as above, any kind) whose process no longer runs.  Silent: what
// cannot be removed stays.
void removeStaleTemporaries(const std::string &target);

} // namespace File
} // namespace System
} // namespace LibOrn

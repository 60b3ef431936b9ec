#pragma once
// Where the running program lives, and a sleep of the calling thread.

namespace LibOrn {
namespace System {

namespace Application {

// Folder of the running executable, ending with "/" (from the link
// "/proc/self/exe").  The result lives in a shared 1024-character buffer,
// rewritten by every call.  When the link cannot be read the process writes
// "Error resolving symlink /proc/self/exe.\n" to standard error and exits with
// status 1; when it fills the whole buffer, "Path too long. Truncated.\n" and
// status 1.
const char *executablePath();

} // namespace Application

namespace Process {

// Suspends the calling thread for `ms` milliseconds.
void sleep(unsigned ms);

} // namespace Process

} // namespace System
} // namespace LibOrn

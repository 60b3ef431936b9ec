#pragma once
// The temporary names under which outputs are written beside their target
// before they are renamed into place, and the clean-up of those a killed run
// left behind.
//
// A temporary name carries the id of the process that made it and the six
// random characters of mkstemp/mkdtemp:
//   files   "<target>.tmp-<pid>-<random>", "<target>.body-<pid>-<random>",
//           "<target>.part-<pid>-<random>", and "<target>.part-<pid>-<random>
//           <extension of target>" (writers that choose the format by the
//           extension);
//   folders "<target>.tmp-<pid>-<random>" (being filled), "<target>.old-<pid>-
//           <random>" (an older output stepping aside).
// The next run that writes the same target removes the temporaries of
// processes that are gone, never one of a running process, so two programs
// writing one output at once never lose each other's file.  Only those exact
// forms go, only what the running user (the effective user id) owns, and
// only what a writer leaves there: a regular file, or a folder holding
// nothing but the regular files its writer puts in it.  Anything
// else beside the output is the user's, however much its name looks like
// one of these ("out.gcode.notes-2024-january.txt", a folder
// "out.gcode.old-1999-prints" of the user's files).

#include <functional>
#include <string>

namespace LibOrn {
namespace System {
namespace File {

// Names of the entries a folder writer makes (bare names, no folder).
typedef std::function<bool(const std::string &name)> t_OwnEntry;

// The start of a temporary name of `target`: target + "." + kind + "-" +
// this process's id + "-".  mkstemp's six "X" (and a suffix) follow.
std::string temporaryPrefix(const std::string &target, const char *kind);

// The process id in `name` when it is a temporary file name of `target`'s
// file name `base` (forms above), else 0.
long temporaryFileOwner(const std::string &name, const std::string &base);
// The same for a temporary folder name.
long temporaryFolderOwner(const std::string &name, const std::string &base);

// Removes, beside `target`, the temporary files of `target` (forms above)
// whose process no longer runs: regular files of the running user only.
// Silent: what cannot be removed stays.
void removeStaleTemporaries(const std::string &target);
// The same, and the temporary folders of `target` whose process no longer
// runs, the running user's, when they hold only regular files of that user
// that `own` accepts or temporary files of such names (a writer that
// publishes into the folder makes them); a folder holding anything else
// stays, whole.  An older output set aside (".old-") while nothing bears
// `target` is put back in its place instead: its run ended between setting
// it aside and publishing the new one.
void removeStaleTemporaries(const std::string &target, const t_OwnEntry &own);
// For work folders made by mkdtemp as `stem` + ".tmp-<pid>-<random>" (not
// outputs: nothing is ever renamed to `stem`): removes, beside `stem`, only
// folders of that exact form whose process no longer runs, the running
// user's, holding nothing but regular files of that user whose names `own`
// accepts.  Never a file, never a folder of another form or holding
// anything else, and nothing is renamed.
void removeStaleWorkFolders(const std::string &stem, const t_OwnEntry &own);

} // namespace File
} // namespace System
} // namespace LibOrn

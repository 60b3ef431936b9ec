#pragma once
// Where a written output may go, and how it takes the place of what had its
// name before.
//
// Writers make their output under a temporary name beside the target and
// rename it into place when complete.  A rename replaces whatever bears the
// name: a device node, a FIFO, a symbolic link, another program's folder.
// So a file output may only replace a regular file, and a folder output
// only an older folder of the same writer (one holding nothing but files
// the writer makes); anything else is refused before it is touched.
//
// Temporary names carry the writer's process id and random characters
// (mkstemp), so several programs writing the same output at once never share
// an intermediate file: the last one renamed wins, whole; the temporaries of
// a run that was killed are removed by the next one (TemporaryNames.h), those
// of a run ended at its deadline by the run itself (TemporaryOutputs.h).

#include "LibOrn/System/TemporaryNames.h"

#include <string>

namespace LibOrn {
namespace System {
namespace File {

// Why a finished file may not be renamed to `path`: empty when nothing bears
// the name or a regular file does; otherwise what is there ("a folder of that
// name exists", "it is a device", "it is a FIFO", "it is a symbolic link",
// "it is a socket") or why the name cannot be examined (the system's
// reason, e.g. "Not a directory").
std::string whyNotReplaceableByFile(const std::string &path);

// Creates a fresh empty file named `prefix` followed by this process's id, a
// "-", six random characters and `suffix` (which keeps an extension last for
// writers that choose the format by it), with mode 0666 less the umask,
// after removing the temporaries of `target` that killed runs left
// (TemporaryNames.h: `prefix` is `target` + "." + a kind + "-").  Returns its
// name, registered as an output under way until the caller renames it into
// place (renameTemporary) or removes it (removeTemporary, TemporaryOutputs.h).  Throws
// LibOrn::Errors::Fatal "[<who>] cannot create a file beside '<target>':
// <reason>" when it cannot.
std::string createTemporaryFile(const std::string &prefix, const std::string &suffix,
                                const std::string &target, const char *who);

// Creates a fresh empty folder `target` + ".tmp-" + the process id + "-" +
// six random characters beside `target` (the temporaries of killed runs
// removed first, their folders when they hold only what `own` accepts),
// with mode 0777 less the umask (it becomes the output).  Returns its name,
// an output under way until publishFolder puts it in place (or the caller
// removes it: removeTemporary).  Throws Fatal "[<who>] cannot create a folder beside '<target>': <reason>"
// when it cannot (no parent folder, a file in its place, no permission).
std::string createTemporaryFolder(const std::string &target, const t_OwnEntry &own, const char *who);

// Why a finished folder may not be renamed to `target`: empty when nothing
// bears the name, or when a folder (not a link to one) does that holds only
// regular files whose names `own` accepts; otherwise what is there ("a file
// of that name exists", "it is a symbolic link", "it holds '<entry>',
// which this writer does not make", ...).
std::string whyNotReplaceableByFolder(const std::string &target, const t_OwnEntry &own);

// Puts the complete folder `staging` (made by createTemporaryFolder beside
// `target`) in place of `target`: renamed when `target` is free, exchanged
// with an older output folder (whyNotReplaceableByFolder) which is then
// removed (or held with it, under a HeldPublications); the deadline of a
// run (Deadline.h) never comes amid the steps that put it in place.  On any failure `staging` is removed,
// `target` is as before, and Fatal "[<who>] cannot put the folder '<target>' in place: <reason>" is thrown.
void publishFolder(const std::string &staging, const std::string &target, const t_OwnEntry &own,
                   const char *who);

// True when the last component of `path` (after its last "/") is empty,
// "." or "..": the name ends in a folder, and no file can be written under
// it.
bool endsInFolderName(const std::string &path);

// A script's output name resolved against the script's folder.
struct t_OutputName
{
  std::string path;     // absolute when `refusal` is empty
  std::string refusal;  // why the name is refused; empty when accepted
  bool outside = false; // refused for leading outside the folder it is confined to
};

// A folder that no output may enter, confined or not: one the program keeps
// its own files in, which a script's output would replace.
struct t_ClosedFolder
{
  std::string path; // empty: none
  std::string what; // how the refusal calls it, e.g. "the per-user folder"
};

// Resolves `name` against `folder` (the folder of the script; relative
// names are relative to it, whatever the working folder).  An empty name is
// refused.  A name that is `closed` or lies in it, ".." and symbolic links
// (the name's own included) followed, is refused first: "it lies in
// <what> '<closed path>'".  With `confined`, the result must lie inside
// `folder`: absolute names are refused, so are ".." components that climb
// above it, and existing folders (and the name itself) are followed through
// symbolic links, so that a link inside cannot lead out.  The refusal says
// which rule the name breaks; it never names a file other than `folder` and
// `closed`.
t_OutputName resolveOutputName(const std::string &folder, const std::string &name, bool confined,
                               const t_ClosedFolder &closed = t_ClosedFolder());

} // namespace File
} // namespace System
} // namespace LibOrn

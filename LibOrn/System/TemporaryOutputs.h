#pragma once
// The outputs this process has under way, so that a run ended at its
// deadline (Deadline.h), or one that fails, leaves none of them behind: their
// temporaries, the folders made for them, and the outputs a call put in
// place but that count only once the call is known to have ended in time.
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
//   OutputFolders folders;
//   folders.makeAbove(target);                  // the missing ones, registered
//   std::string name = temporaryPrefix(target, "tmp") + "XXXXXX";
//   const int fd = makeTemporaryFile(name);     // registered
//   ... write, close ...
//   if (renameTemporary(name, target) != 0) {   // unregistered once in place
//     removeTemporary(name);                    // removed and unregistered
//   } else {
//     folders.landed();                         // the folders are the output's
//   }                                           // (else they go with `folders`)
//
// Thread-safe.

#include <chrono>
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
// renamed: 0, or -1 with errno set (it stays registered).  While a
// HeldPublications lives, an output put in place so (not a file renamed into
// a temporary folder) is held with it, and the regular file it replaces is
// kept aside until then.
int renameTemporary(const std::string &temporary, const std::string &target);
// Runs `publish`, steps that put temporaries in place (an exchange of
// folders, a link), so that the deadline's removal never comes amid them:
// it waits for them to end, and once it has begun `publish` never runs.
void publishExclusively(const std::function<void()> &publish);
// Inside publishExclusively, while a HeldPublications lives: the folder
// `target` was put in place by hand (a rename or an exchange), and the
// registered temporary `older` (empty: none) holds what bore its name
// before.  Both are held, `older` no longer a temporary, to come back
// should the call not count; true.  Without a hold nothing changes and the
// answer is false: the caller removes `older`.
bool holdPublished(const std::string &target, const std::string &older);

// Removes `temporary` (a file, or a folder with everything in it; links are
// removed, never followed, and no mount point is entered: neither another
// file system nor a folder bind-mounted there from the same one) and
// unregisters it.  What resists removal (an immutable file, a mount point)
// stays and is named on standard error; false then.
bool removeTemporary(const std::string &temporary);
// Unregisters `temporary` without touching the file system (a writer that
// removed or renamed it itself).
void forgetTemporary(const std::string &temporary);

// The temporaries registered now, oldest first.
std::vector<std::string> temporariesUnderWay();
// The folders registered as made for outputs under way, outermost first.
std::vector<std::string> outputFoldersUnderWay();

// The folders made for one output that did not exist before it: they go
// again when the output does not land (the object is destroyed before
// landed(), or the deadline comes), when nothing else was put in them; a
// folder that was there before is never among them.
class OutputFolders
{
public:
  OutputFolders() = default;
  ~OutputFolders();
  OutputFolders(const OutputFolders &) = delete;
  OutputFolders &operator=(const OutputFolders &) = delete;

  // Makes the missing folders above `file` (its path up to the last "/";
  // a bare name lies in the working folder), with permissions 0777 less the
  // umask, and registers those it made.  Throws LibOrn::Errors::Fatal
  // "cannot create the folder '<folder>': <reason>" when one cannot be made
  // (a file in the way); those made before stay registered.
  void makeAbove(const std::string &file);
  // The output is in place: the folders are its own.  Under a
  // HeldPublications they stay registered with it until it is kept.
  void landed();
  // Removes now, innermost first, the folders made that are empty.
  void removeEmpty();

private:
  std::vector<std::string> m_Made; // outermost first
};

// The outputs put in place during its life (renameTemporary,
// folderPublished, and the folders made for them) are held: they count
// once keep() is called; revoke(), the destructor without keep(), or the
// deadline takes them away again, with the folders made for them, and puts
// back the older outputs they replaced.  For a call whose outcome is known
// only once it has ended (a service job stopped at a bound of the whole run
// after its output was in place).  One at a time.
class HeldPublications
{
public:
  HeldPublications();
  void keep();
  void revoke();
  ~HeldPublications();
  HeldPublications(const HeldPublications &) = delete;
  HeldPublications &operator=(const HeldPublications &) = delete;

private:
  bool m_Decided = false;
};

// The deadline's removal: stops every later registration and rename for
// good, takes away the held publications, then removes every registered
// temporary and the empty folders made for outputs, and names on standard
// error what resists.  It ends by `until`: a rename or publication that
// holds the registry past a quarter of a second (a hanging network folder)
// keeps it, and then nothing is removed, for that publication may have the
// older output under a temporary name; what is still to remove at `until`
// stays, named.  Allocates nothing (the other threads may be anywhere,
// inside the allocator too).  Only for a process that ends right after.
void removeTemporariesForGood(std::chrono::steady_clock::time_point until);

} // namespace File
} // namespace System
} // namespace LibOrn

#pragma once
// Work spread over threads: a loop whose iterations run side by side on a
// process-wide pool of worker threads, and the number of threads to use.
//
// The pool starts its threads on first use and keeps them, asleep, for the
// next loop; it grows to the largest number of threads a loop has asked
// for.  The caller's thread takes part in its own loop, so a loop always
// finishes, also when every worker is busy with another caller's loop or
// when a loop is started from inside another one.
//
//   LibOrn::System::Parallel::forEach(count, threads, [&](int i) { out[i] = f(in[i]); });

#include <functional>

namespace LibOrn {
namespace System {
namespace Parallel {

// The threads side-by-side work uses when nothing else says: the positive
// whole number in the environment variable BRIVO_THREADS (at most 256),
// else the processors this process may run on (its CPU affinity, so that
// `taskset -c 0,1` gives 2), at least 1.  Read at every call.
int defaultThreads();

// Calls work(i) once for every i in [0, count) on up to `threads` threads
// (the caller's among them; threads <= 1 or count <= 1 runs every call on
// the caller's thread, in order).  Iterations are handed out in increasing
// order, but may run and end in any order: work must only write what
// belongs to its index.  Returns once every started call has ended.  When
// calls throw, no further index is started and, once the running calls
// have ended, the exception of the lowest index that threw is rethrown:
// every lower index has run, so it is the exception a plain loop would have
// met first.  The time bound of the caller's work (WorkBound) is in force
// while each index runs, on whichever thread runs it, and is checked before
// each index: past its end the index throws the bound's error instead of
// running.
void forEach(int count, int threads, const std::function<void(int)> &work);

} // namespace Parallel
} // namespace System
} // namespace LibOrn

#pragma once
// Starting an outside program (the desktop's URL opener, the dialog program)
// from an argument vector: looked up on PATH, run directly (never through a
// command interpreter, so no argument is ever read as shell text), waited
// for.

#include <string>
#include <vector>

// Runs arguments[0] (a name looked up on PATH, or a path) with the
// arguments and waits for it.  Its standard output goes into *output when
// given (at most maxOutput bytes are kept; the rest is read and dropped),
// else it is inherited.  Returns the exit status, 128 + the signal number
// when it was killed, -1 when it could not be started (or arguments is
// empty).
int runChildProcess(const std::vector<std::string> &arguments, std::string *output = nullptr,
                    size_t maxOutput = 1 << 16);

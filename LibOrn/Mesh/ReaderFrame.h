#pragma once
// The error frame of a mesh reader: a Fatal leaving the reader gets one
// caller note, and a line naming the file when its own text does not (the
// parser's and the grammar's fixed messages do not know the file).  A stop
// at the run's bound passes as it is: it is no fault of the file.

#include "LibOrn/Errors/Fatal.h"

#include <cstring>

#define LIBORN_RETHROW_NAMING_FILE(e, path)                                                                  \
  do {                                                                                                       \
    LibOrn::Errors::rethrowIfBoundStop(e);                                                                   \
    if (strstr((e).message(), (path)) == nullptr) {                                                          \
      throw LibOrn::Errors::Fatal("%s\n  [file] '%s'\n  [caller] file %s, line %d", (e).message(), (path),   \
                                  __FILE__, __LINE__);                                                       \
    }                                                                                                        \
    LIBORN_RETHROW_WITH_CALLER(e);                                                                           \
  } while (0)

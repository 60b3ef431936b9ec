#pragma once
// Assertions, active in every build.  A failed one prints
// "**ASSERT FAILED** <condition>, file <file>, line <line>" on standard error
// and ends the process through the normal exit path with status -1 (255 as
// the parent sees it).  They guard the program's own invariants; conditions
// reachable from user input throw LibOrn::Errors::Fatal instead.

void orn_assert_func(bool condition, const char *text, const char *file, int line);

#define orn_assert(condition) orn_assert_func(static_cast<bool>(condition), #condition, __FILE__, __LINE__)

// The checked form that throws instead of ending the program: used by bounds
// checks whose failure a caller may want to report.
#define orn_check_throw(condition)                                                                           \
  do {                                                                                                       \
    if (!(condition)) {                                                                                      \
      throw LibOrn::Errors::Fatal("**ASSERT FAILED** " #condition ", file %s, line %d", __FILE__, __LINE__); \
    }                                                                                                        \
  } while (0)

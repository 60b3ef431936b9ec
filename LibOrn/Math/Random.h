#pragma once
// Pseudo-random numbers from the C library's global generator.
//
// Both share rand()'s state: srand() seeds them, and any other user of
// rand() moves the same sequence.  Not thread-safe; call from the main
// thread.

namespace LibOrn {
namespace Math {

// (rand() % 2147483647) * 2^-31, rounded to float: in [0, 1]; it reaches
// exactly 1.0f for rand() values from 2147483584 to 2147483646, where the
// product rounds up.
float rnd();

// ((rand() % 2147483647) * 2^-31 - 0.5) * 2, rounded to float: in [-1, 1].
float srnd();

// The mappings rnd() and srnd() apply to one rand() value (non-negative),
// for callers that draw from their own generator.
float rndOf(int randValue);
float srndOf(int randValue);

} // namespace Math
} // namespace LibOrn

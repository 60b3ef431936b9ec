#pragma once
// When this program was built, in the compiler's forms: the date as
// "Mmm dd yyyy" ("Dec  7 2026", day padded with a space) and the time as
// "hh:mm:ss".  Kept in one small source file of its own, so that the build
// time changes one object and no other object differs between two builds.

namespace LibOrn {
namespace System {

const char *buildDate();
const char *buildTime();

} // namespace System
} // namespace LibOrn

#include "LibOrn/System/BuildStamp.h"

namespace LibOrn {
namespace System {

const char *buildDate()
{
  return __DATE__;
}
const char *buildTime()
{
  return __TIME__;
}

} // namespace System
} // namespace LibOrn

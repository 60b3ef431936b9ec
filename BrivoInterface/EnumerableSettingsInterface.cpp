#include "BrivoInterface/EnumerableSettingsInterface.h"

namespace BrivoInterface {

// Out of line so that the virtual tables have one home in the interface
// library.
EnumerableSettingsInterface::SettingInterface::~SettingInterface() {}
EnumerableSettingsInterface::~EnumerableSettingsInterface() {}

} // namespace BrivoInterface

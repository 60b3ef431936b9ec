/*
 * Defines the interface version text and has every plug-in object copy it when it is constructed.
 */
#include "BrivoInterface/IPlugin.h"

namespace BrivoInterface {

const std::string InterfaceVersion = "0.11";

IPluginEnvironment::~IPluginEnvironment() {}

IPlugin::IPlugin() : m_InterfaceVersion(InterfaceVersion) {}

IPlugin::~IPlugin() {}

std::string IPlugin::guid() const
{
  return std::string();
}

} // namespace BrivoInterface

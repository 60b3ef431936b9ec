#include "brivo/PluginLoader.h"

const char *const DynamicLinker::s_PluginFolder = "brivo-plugins";

DynamicLinker::DynamicLinker(const std::string &appFolder,
                             std::unique_ptr<BrivoInterface::IPluginEnvironment> environment)
    : m_AppFolder(appFolder), m_Environment(std::move(environment))
{
}

DynamicLinker::~DynamicLinker() {}

bool DynamicLinker::loadPlugins(bool) { return false; }

#pragma once
// The environments the host hands to IPlugin::initialize.  The host builds
// one IApplicationEnvironment; each part derives virtually from
// IPluginEnvironment, so a plug-in casts the reference it receives to the
// part it needs.  Pointers are the host's and not owned; the classes they
// point at are the program's (a plug-in that uses them is built with the
// program's headers).
//
// Binary interface: never reorder, insert or remove a base or a member.

#include "BrivoInterface/IPlugin.h"

class Localization;
class ScriptHost;

// The application's translations.
class ILocalizationEnvironment : public virtual BrivoInterface::IPluginEnvironment
{
public:
  Localization *m_Localization = nullptr;
};

// The application's script host.
class ILuaEnvironment : public virtual BrivoInterface::IPluginEnvironment
{
public:
  ScriptHost *m_ScriptHost = nullptr;
};

// The host's ImGui context (its own copy of the pointer).
class IImGuiEnvironment : public virtual BrivoInterface::IPluginEnvironment
{
public:
  ImGuiContext *m_ImGuiContext = nullptr;
};

class IApplicationEnvironment : public ILocalizationEnvironment,
                                public ILuaEnvironment,
                                public IImGuiEnvironment
{
public:
  ~IApplicationEnvironment() override;
};

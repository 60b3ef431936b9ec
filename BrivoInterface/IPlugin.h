#pragma once
// The root of every plug-in and the two entry points a plug-in library
// exports.
//
// This header is compiled into the program and into every plug-in; each side
// calls the other only through the virtual tables below, so the declaration
// order of the virtual operations (and of the data members) is part of the
// plug-in binary interface: never reorder, insert or remove one.  Kinds
// append their own operations after guid() (PluginKinds.h).
//
// A plug-in library exports, with C linkage:
//   BrivoInterface::IPlugin *createPlugin();          // required: a new object
//   void destroyPlugin(BrivoInterface::IPlugin *p);   // deletes p (null: nothing)
// The object is created and destroyed inside the library; the host never
// deletes it itself.  The host keeps the library open at least as long as the
// object lives.

#include <string>

struct ImGuiContext;

namespace BrivoInterface {

class EnumerableSettingsInterface;

// The version of this interface, "0.11".  Each side has its own copy (the
// program, and every plug-in through its own copy of this library); the host
// accepts a plug-in only when the copy the plug-in was built with is equal,
// byte for byte.
extern const std::string InterfaceVersion;

// What a plug-in receives in initialize; every environment derives virtually
// from it (PluginEnvironments.h), so a plug-in can cast the reference it
// receives to the environment it needs.
class IPluginEnvironment
{
public:
  virtual ~IPluginEnvironment();
  // The host's ImGui context: a plug-in that draws with its own copy of ImGui
  // makes it current before drawing.  Not owned.
  ImGuiContext *m_ImGuiContext = nullptr;
};

class IPlugin
{
public:
  // Copies this side's InterfaceVersion into the object.
  IPlugin();
  virtual ~IPlugin();

  // Called once after loading; false refuses the plug-in (it is then
  // destroyed and its library closed).
  virtual bool initialize(IPluginEnvironment &environment) = 0;
  // Called once at shutdown, before any plug-in is destroyed: other plug-ins
  // are still alive.
  virtual void dispose() = 0;
  // Draws the plug-in's own panel (Dear ImGui, host's context); `finished`
  // is true while a finished job is shown.
  virtual void gui(bool finished) = 0;
  // Declares the plug-in's settings in a host registry; the result is
  // informative only.
  virtual bool addPluginSettings(EnumerableSettingsInterface &settings) = 0;
  // Unique registration key and display name.
  virtual std::string name() const = 0;
  virtual std::string author() const = 0;
  // One line, shown as a tool-tip.
  virtual std::string comment() const = 0;
  // The identifier checked against the host's official list (36 characters,
  // 8-4-4-4-12 upper-case hexadecimal); empty for an unofficial plug-in.
  virtual std::string guid() const;

  // The interface version this plug-in was built with.
  const std::string &interfaceVersion() const { return m_InterfaceVersion; }

protected:
  std::string m_InterfaceVersion;
};

// IPlugin with defaults for the kinds whose plug-ins may leave operations
// out: initialize accepts, nothing to dispose or draw, no settings, empty
// texts.  It adds no virtual operation, so a kind deriving from it keeps
// IPlugin's table followed by its own.
class IPluginDefaults : public IPlugin
{
public:
  bool initialize(IPluginEnvironment &) override { return true; }
  void dispose() override {}
  void gui(bool) override {}
  bool addPluginSettings(EnumerableSettingsInterface &) override { return true; }
  std::string name() const override { return std::string(); }
  std::string author() const override { return std::string(); }
  std::string comment() const override { return std::string(); }
};

} // namespace BrivoInterface

// Signatures of the two entry points.
typedef BrivoInterface::IPlugin *(*t_CreatePluginFunction)();
typedef void (*t_DestroyPluginFunction)(BrivoInterface::IPlugin *);

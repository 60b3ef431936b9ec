#pragma once
// Tweaks: user-editable parameters that a model script declares while it
// runs (ui_* functions).  Each tweak carries a settings record that points at
// its value, so the whole set can be saved to and loaded from a settings file.

#include "libcore/EnumerableSettings.h"

#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Script;

class Tweak
{
public:
  typedef EnumerableSettings::t_setting_nfo t_setting_nfo;

  Tweak() : m_Script(nullptr), m_Used(false), m_SettingNfo(new t_setting_nfo()) {}
  virtual ~Tweak() = default;
  // Label of the tweak's action button in the tweak panel; empty when the
  // tweak has none.
  virtual std::string UIActionName() const { return std::string(); }
  // Points the record at the tweak's members and sets its type (done at
  // construction and again by every declaration).
  virtual void bindRecord() {}

protected:
  void bind(EnumerableSettings::e_Type type, void *value, void *min = nullptr, void *max = nullptr)
  {
    m_SettingNfo->type = type;
    m_SettingNfo->rawptr = value;
    m_SettingNfo->rawptr_min = min;
    m_SettingNfo->rawptr_max = max;
  }

public:
  Script *m_Script; // the script that declared it last; not owned
  bool m_Used;      // declared during the current run
  LibOrn::Memory::Pointer::AutoPtr<t_setting_nfo> m_SettingNfo;
};

class TweakScalar : public Tweak
{
public:
  TweakScalar(float value, float min, float max) : m_Value(value), m_Min(min), m_Max(max) { bindRecord(); }
  void bindRecord() override { bind(EnumerableSettings::e_Float, &m_Value, &m_Min, &m_Max); }
  float m_Value, m_Min, m_Max;
};

class TweakScalarBox : public Tweak
{
public:
  TweakScalarBox(float value, float step) : m_Value(value), m_Step(step) { bindRecord(); }
  void bindRecord() override { bind(EnumerableSettings::e_Float, &m_Value); }
  float m_Value, m_Step;
};

class TweakNumber : public Tweak
{
public:
  TweakNumber(int32_t value, int32_t min, int32_t max) : m_Value(value), m_Min(min), m_Max(max)
  {
    bindRecord();
  }
  void bindRecord() override { bind(EnumerableSettings::e_Int, &m_Value, &m_Min, &m_Max); }
  int32_t m_Value, m_Min, m_Max;
};

class TweakNumberBox : public Tweak
{
public:
  explicit TweakNumberBox(int32_t value) : m_Value(value) { bindRecord(); }
  void bindRecord() override { bind(EnumerableSettings::e_Int, &m_Value); }
  int32_t m_Value;
};

class TweakBool : public Tweak
{
public:
  explicit TweakBool(bool value) : m_Value(value) { bindRecord(); }
  void bindRecord() override { bind(EnumerableSettings::e_Bool, &m_Value); }
  bool m_Value;
};

class TweakText : public Tweak
{
public:
  explicit TweakText(const std::string &value) : m_Value(value) { bindRecord(); }
  void bindRecord() override { bind(EnumerableSettings::e_String, &m_Value); }
  std::string m_Value;
};

class TweakRadio : public Tweak
{
public:
  typedef std::vector<std::pair<int32_t, std::string>> t_Options;
  TweakRadio(int32_t value, const t_Options &options) : m_Value(value), m_Options(options) { bindRecord(); }
  void bindRecord() override { bind(EnumerableSettings::e_Int, &m_Value); }
  int32_t m_Value; // identifier of the selected option
  t_Options m_Options;
};

class TweakCombo : public Tweak
{
public:
  TweakCombo(int32_t value, const std::vector<std::string> &items) : m_Value(value), m_Items(items)
  {
    bindRecord();
  }
  void bindRecord() override { bind(EnumerableSettings::e_Int, &m_Value); }
  int32_t m_Value; // 0-based index of the selected item
  std::vector<std::string> m_Items;
};

class TweakPick : public Tweak
{
public:
  TweakPick() { bindRecord(); }
  void bindRecord() override
  {
    bind(EnumerableSettings::e_Float, m_Frame.data());
    m_SettingNfo->num_components = 16;
  }
  std::string UIActionName() const override { return "Pick surface"; }
  LibOrn::Math::Matrix4x4<float> m_Frame; // identity until a frame is picked
};

class TweakFile : public Tweak
{
public:
  TweakFile(const std::string &path, const std::string &folder) : m_Path(path), m_Folder(folder)
  {
    bindRecord();
  }
  void bindRecord() override { bind(EnumerableSettings::e_String, &m_Path); }
  std::string UIActionName() const override { return "Select file"; }
  std::string m_Path;   // the chosen file, empty until one is chosen
  std::string m_Folder; // where the file dialog opens
};

class TweakField : public Tweak
{
public:
  TweakField()
  {
    bindRecord();
    // The painter starts a tweak's field at 0, not at a declared setting's 0.5.
    m_SettingNfo->editRare().field_fill_values = EnumerableSettings::t_Ratios(0.0f);
    m_SettingNfo->editRare().field_brush_values = EnumerableSettings::t_Ratios(0.0f);
  }
  void bindRecord() override
  {
    bind(EnumerableSettings::e_Field, nullptr);
    m_SettingNfo->num_components = 1;
  }
  std::string UIActionName() const override { return "Paint field"; }
};

#pragma once
// The previewers' own interface settings: records that point at a frame's
// member variables, drawn as Dear ImGui widgets by imguiSetting, which runs
// the record's change handler when the widget changed the variable.  The
// record owns none of the variables; they must outlive it.

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace nubo {

template <class T> struct RangeT
{
  T *value = nullptr;
  T minimum = T(0);
  T maximum = T(0);
  std::string format; // empty: the widget's default
  int flags = 0;      // ImGuiSliderFlags
};

template <class T> struct RangeT2
{
  std::pair<T, T> *value = nullptr;
  T minimum = T(0);
  T maximum = T(0);
  std::string format;
  int flags = 0;
};

struct ComboBoxData
{
  std::vector<std::string> items; // in display order, not empty
  int *selected = nullptr;        // index within items
};

struct NamedSetting
{
  typedef std::variant<float *, int *, bool *, RangeT<float>, RangeT<int>, RangeT2<int>, ComboBoxData>
      t_Value;

  t_Value value;
  std::string name;  // key, "layers_range_last"
  std::string label; // shown beside the widget, its ImGui identifier
  std::string group; // "Previewer"
  std::string tooltip;
  std::function<void()> onChange; // may be empty
  const bool *visible = nullptr;  // null: always shown
};

// Draws the record (inside the current ImGui window).  True only when the
// widget changed the variable and the handler ran; a hidden record draws
// nothing.  A bare float* draws no widget.
bool imguiSetting(NamedSetting &setting);

} // namespace nubo

// Setting values kept in memory: a copy of everything a settings file keeps
// of each setting, put back onto the same records.

#include "libcore/EnumerableSettings.h"

#include <cstring>

namespace {
typedef BrivoInterface::EnumerableSettingsInterface I;

// Bytes of the value variable of the types stored by value; 0 for texts and
// for types without a variable of their own.
size_t plainValueBytes(const EnumerableSettings::t_setting_nfo &s)
{
  switch (s.type) {
  case I::e_Float:
    return sizeof(float) * size_t(std::max(1, s.num_components));
  case I::e_Int:
  case I::e_Select:
    return sizeof(int);
  case I::e_Bool:
    return sizeof(bool);
  case I::e_Ratios:
    return sizeof(EnumerableSettings::t_Ratios);
  default:
    return 0;
  }
}
} // namespace

struct EnumerableSettings::ValueSnapshot::t_Entry
{
  AutoPtr<t_setting_nfo> record;
  // The value variable's bytes (sized as plainValueBytes), or its text.
  unsigned char bytes[sizeof(float) * 16] = {};
  std::string text;
  std::vector<std::pair<double, double>> key_values;
  std::vector<std::pair<float, t_Ratios>> key_ratios;
  bool key_values_display_only = false;
  t_Field field;
  LibOrn::Geometry::AAB<3, float> field_box_mm;
  t_Ratios field_fill_values;
  t_Ratios field_brush_values;
  std::vector<t_overhang_point> overhang_points;
  std::vector<t_slice_position> overhang_points_slices;
  LibOrn::Math::Tuple<float, 2> overhang_points_world_corner_mm;
  float overhang_points_xy_mm_per_int = 0.0f;
  bool overhang_points_edited         = false;
  LibOrn::Math::Tuple<float, 3> frame_origin;
  LibOrn::Math::Tuple<float, 3> frame_normal;
  bool frame_picked = false;
  float frame_size  = 1.0f;
};

static_assert(sizeof(float) * 16 >= sizeof(EnumerableSettings::t_Ratios), "a ratio set fits the value bytes");

EnumerableSettings::ValueSnapshot::ValueSnapshot()                                           = default;
EnumerableSettings::ValueSnapshot::~ValueSnapshot()                                          = default;
EnumerableSettings::ValueSnapshot::ValueSnapshot(ValueSnapshot &&) noexcept                  = default;
EnumerableSettings::ValueSnapshot &EnumerableSettings::ValueSnapshot::operator=(ValueSnapshot &&) noexcept = default;

EnumerableSettings::ValueSnapshot EnumerableSettings::captureValues() const
{
  ValueSnapshot snapshot;
  snapshot.m_Entries.resize(m_Settings.size());
  size_t n = 0;
  for (const auto &kv : m_Settings) {
    const t_setting_nfo &s    = *kv.second;
    ValueSnapshot::t_Entry &e = snapshot.m_Entries[n++];
    e.record                  = kv.second;
    if (s.rawptr != nullptr) {
      const size_t bytes = std::min(plainValueBytes(s), sizeof(e.bytes));
      if (bytes > 0) {
        std::memcpy(e.bytes, s.rawptr, bytes);
      } else if (s.type == I::e_String) {
        e.text = *static_cast<const std::string *>(s.rawptr);
      }
    }
    e.key_values                      = s.key_values;
    e.key_ratios                      = s.key_ratios;
    e.key_values_display_only         = s.key_values_display_only;
    if (s.hasField()) {
      e.field = s.field;
    }
    e.field_box_mm                    = s.field_box_mm;
    e.field_fill_values               = s.field_fill_values;
    e.field_brush_values              = s.field_brush_values;
    e.overhang_points                 = s.overhang_points;
    e.overhang_points_slices          = s.overhang_points_slices;
    e.overhang_points_world_corner_mm = s.overhang_points_world_corner_mm;
    e.overhang_points_xy_mm_per_int   = s.overhang_points_xy_mm_per_int;
    e.overhang_points_edited          = s.overhang_points_edited;
    e.frame_origin                    = s.frame_origin;
    e.frame_normal                    = s.frame_normal;
    e.frame_picked                    = s.frame_picked;
    e.frame_size                      = s.frame_size;
  }
  return snapshot;
}

void EnumerableSettings::restoreValues(const ValueSnapshot &snapshot)
{
  // Both are in key order: one walk pairs them.
  auto it = m_Settings.begin();
  for (const ValueSnapshot::t_Entry &e : snapshot.m_Entries) {
    const std::string &key = e.record->name;
    while (it != m_Settings.end() && it->first < key) {
      ++it;
    }
    if (it == m_Settings.end()) {
      break;
    }
    if (it->first != key || it->second.raw() != e.record.raw()) {
      continue;
    }
    t_setting_nfo &s = *it->second;
    if (s.rawptr != nullptr) {
      const size_t bytes = std::min(plainValueBytes(s), sizeof(e.bytes));
      if (bytes > 0) {
        std::memcpy(s.rawptr, e.bytes, bytes);
      } else if (s.type == I::e_String) {
        *static_cast<std::string *>(s.rawptr) = e.text;
      }
    }
    s.key_values                      = e.key_values;
    s.key_ratios                      = e.key_ratios;
    s.key_values_display_only         = e.key_values_display_only;
    if (e.field.size() > 0) {
      s.field = e.field;
    } else {
      s.field.erase();  // assigning an empty array would keep the old one
    }
    s.field_box_mm                    = e.field_box_mm;
    s.field_fill_values               = e.field_fill_values;
    s.field_brush_values              = e.field_brush_values;
    s.overhang_points                 = e.overhang_points;
    s.overhang_points_slices          = e.overhang_points_slices;
    s.overhang_points_world_corner_mm = e.overhang_points_world_corner_mm;
    s.overhang_points_xy_mm_per_int   = e.overhang_points_xy_mm_per_int;
    s.overhang_points_edited          = e.overhang_points_edited;
    s.frame_origin                    = e.frame_origin;
    s.frame_normal                    = e.frame_normal;
    s.frame_picked                    = e.frame_picked;
    s.frame_size                      = e.frame_size;
  }
}

// Setting values kept in memory: a copy of everything a settings file keeps
// of each setting, put back onto the same records.

#include "libcore/EnumerableSettings.h"

#include <cstring>
#include <memory>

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

// What a record holds besides its value: per-height values, a painted
// field, overhang points, a frame.  Nearly every record holds none of it,
// so the snapshot keeps these only for the records that do.
struct t_Extras
{
  typedef EnumerableSettings::t_setting_nfo R;
  decltype(R::key_values) key_values;
  decltype(R::key_ratios) key_ratios;
  bool key_values_display_only = false;
  decltype(R::field) field;
  decltype(R::field_box_mm) field_box_mm;
  decltype(R::field_fill_values) field_fill_values;
  decltype(R::field_brush_values) field_brush_values;
  decltype(R::overhang_points) overhang_points;
  decltype(R::overhang_points_slices) overhang_points_slices;
  decltype(R::overhang_points_world_corner_mm) overhang_points_world_corner_mm;
  float overhang_points_xy_mm_per_int = 0.0f;
  bool overhang_points_edited = false;
  decltype(R::frame_point) frame_point;
  decltype(R::frame_normal) frame_normal;
  bool frame_set = false;
  float frame_radius = 1.0f;
};

namespace {

const EnumerableSettings::t_setting_nfo &defaultRecord()
{
  static const EnumerableSettings::t_setting_nfo record;
  return record;
}

bool sameBox(const LibOrn::Geometry::AAB<3, float> &a, const LibOrn::Geometry::AAB<3, float> &b)
{
  return a.mins == b.mins && a.maxs == b.maxs;
}

// True when the record holds nothing but its value (every extra as a new
// record has it).
bool valueOnly(const EnumerableSettings::t_setting_nfo &s)
{
  const EnumerableSettings::t_setting_nfo &d = defaultRecord();
  return s.key_values.empty() && s.key_ratios.empty() &&
         s.key_values_display_only == d.key_values_display_only && !s.hasField() &&
         sameBox(s.field_box_mm, d.field_box_mm) && s.field_fill_values == d.field_fill_values &&
         s.field_brush_values == d.field_brush_values && s.overhang_points.empty() &&
         s.overhang_points_slices.empty() &&
         s.overhang_points_world_corner_mm == d.overhang_points_world_corner_mm &&
         s.overhang_points_xy_mm_per_int == d.overhang_points_xy_mm_per_int &&
         s.overhang_points_edited == d.overhang_points_edited && s.frame_point == d.frame_point &&
         s.frame_normal == d.frame_normal && s.frame_set == d.frame_set && s.frame_radius == d.frame_radius;
}

template <class From, class To> void copyExtras(const From &from, To &to)
{
  to.key_values = from.key_values;
  to.key_ratios = from.key_ratios;
  to.key_values_display_only = from.key_values_display_only;
  to.field_box_mm = from.field_box_mm;
  to.field_fill_values = from.field_fill_values;
  to.field_brush_values = from.field_brush_values;
  to.overhang_points = from.overhang_points;
  to.overhang_points_slices = from.overhang_points_slices;
  to.overhang_points_world_corner_mm = from.overhang_points_world_corner_mm;
  to.overhang_points_xy_mm_per_int = from.overhang_points_xy_mm_per_int;
  to.overhang_points_edited = from.overhang_points_edited;
  to.frame_point = from.frame_point;
  to.frame_normal = from.frame_normal;
  to.frame_set = from.frame_set;
  to.frame_radius = from.frame_radius;
}

} // namespace

struct EnumerableSettings::ValueSnapshot::t_Entry
{
  AutoPtr<t_setting_nfo> record;
  // The value variable's bytes (sized as plainValueBytes), or its text.
  unsigned char bytes[sizeof(float) * 16] = {};
  std::string text;
  std::unique_ptr<t_Extras> extras; // null: the record held none
};

static_assert(sizeof(float) * 16 >= sizeof(EnumerableSettings::t_Ratios), "a ratio set fits the value bytes");

EnumerableSettings::ValueSnapshot::ValueSnapshot() = default;
EnumerableSettings::ValueSnapshot::~ValueSnapshot() = default;
EnumerableSettings::ValueSnapshot::ValueSnapshot(ValueSnapshot &&) noexcept = default;
EnumerableSettings::ValueSnapshot &
EnumerableSettings::ValueSnapshot::operator=(ValueSnapshot &&) noexcept = default;

namespace {

void fillEntry(EnumerableSettings::ValueSnapshot::t_Entry &e,
               const EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo> &record)
{
  const EnumerableSettings::t_setting_nfo &s = *record;
  e.record = record;
  if (s.rawptr != nullptr) {
    const size_t bytes = std::min(plainValueBytes(s), sizeof(e.bytes));
    if (bytes > 0) {
      std::memcpy(e.bytes, s.rawptr, bytes);
    } else if (s.type == I::e_String) {
      e.text = *static_cast<const std::string *>(s.rawptr);
    }
  }
  if (!valueOnly(s)) {
    e.extras.reset(new t_Extras());
    copyExtras(s, *e.extras);
    if (s.hasField()) {
      e.extras->field = s.field;
    }
  }
}

void restoreEntry(const EnumerableSettings::ValueSnapshot::t_Entry &e, EnumerableSettings::t_setting_nfo &s)
{
  if (s.rawptr != nullptr) {
    const size_t bytes = std::min(plainValueBytes(s), sizeof(e.bytes));
    if (bytes > 0) {
      std::memcpy(s.rawptr, e.bytes, bytes);
    } else if (s.type == I::e_String) {
      *static_cast<std::string *>(s.rawptr) = e.text;
    }
  }
  if (e.extras) {
    copyExtras(*e.extras, s);
  } else {
    copyExtras(defaultRecord(), s);
  }
  if (e.extras && e.extras->field.size() > 0) {
    s.field = e.extras->field;
  } else {
    s.field.erase(); // assigning an empty array would keep the old one
  }
}

} // namespace

void EnumerableSettings::ValueSnapshot::keep(const AutoPtr<t_setting_nfo> &record)
{
  if (m_Full || record.isNull() || !m_Kept.insert(record.raw()).second) {
    return;
  }
  m_Entries.emplace_back();
  fillEntry(m_Entries.back(), record);
}

EnumerableSettings::ValueSnapshot EnumerableSettings::captureValues() const
{
  ValueSnapshot snapshot;
  snapshot.m_Full = true;
  snapshot.m_Entries.resize(m_Settings.size());
  size_t n = 0;
  for (const auto &kv : m_Settings) {
    fillEntry(snapshot.m_Entries[n++], kv.second);
  }
  return snapshot;
}

void EnumerableSettings::restoreValues(const ValueSnapshot &snapshot)
{
  if (!snapshot.m_Full) {
    for (auto e = snapshot.m_Entries.rbegin(); e != snapshot.m_Entries.rend(); ++e) {
      auto it = m_Settings.find(e->record->name);
      if (it != m_Settings.end() && it->second.raw() == e->record.raw()) {
        restoreEntry(*e, *it->second);
      }
    }
    return;
  }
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
    restoreEntry(e, *it->second);
  }
}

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
  typedef EnumerableSettings::t_setting_rare Q;
  decltype(R::key_values) key_values;
  bool key_values_display_only = false;
  decltype(Q::key_ratios) key_ratios;
  decltype(Q::field) field;
  decltype(Q::field_box_mm) field_box_mm;
  decltype(Q::field_fill_values) field_fill_values;
  decltype(Q::field_brush_values) field_brush_values;
  decltype(Q::overhang_points) overhang_points;
  decltype(Q::overhang_points_slices) overhang_points_slices;
  decltype(Q::overhang_points_world_corner_mm) overhang_points_world_corner_mm;
  float overhang_points_xy_mm_per_int = 0.0f;
  bool overhang_points_edited = false;
  decltype(Q::frame_point) frame_point;
  decltype(Q::frame_normal) frame_normal;
  bool frame_set = false;
  float frame_radius = 1.0f;
};

namespace {

// What a record reads when it holds no rarely held state.
const EnumerableSettings::t_setting_rare &defaultRare()
{
  static const EnumerableSettings::t_setting_nfo record;
  return record.rare();
}

bool sameBox(const LibOrn::Geometry::AAB<3, float> &a, const LibOrn::Geometry::AAB<3, float> &b)
{
  return a.mins == b.mins && a.maxs == b.maxs;
}

// True when the parts copyExtras copies, and the field, are as a record
// without rarely held state reads them (From: t_setting_rare or t_Extras).
template <class From> bool atDefaults(const From &r)
{
  const EnumerableSettings::t_setting_rare &d = defaultRare();
  return r.key_ratios.empty() && r.field.size() == 0 && sameBox(r.field_box_mm, d.field_box_mm) &&
         r.field_fill_values == d.field_fill_values && r.field_brush_values == d.field_brush_values &&
         r.overhang_points.empty() && r.overhang_points_slices.empty() &&
         r.overhang_points_world_corner_mm == d.overhang_points_world_corner_mm &&
         r.overhang_points_xy_mm_per_int == d.overhang_points_xy_mm_per_int &&
         r.overhang_points_edited == d.overhang_points_edited && r.frame_point == d.frame_point &&
         r.frame_normal == d.frame_normal && r.frame_set == d.frame_set && r.frame_radius == d.frame_radius;
}

// True when the record holds nothing but its value (every extra as a new
// record has it).
bool valueOnly(const EnumerableSettings::t_setting_nfo &s)
{
  return s.key_values.empty() && !s.key_values_display_only && (!s.hasRare() || atDefaults(s.rare()));
}

// The rarely held parts a settings file keeps, but the field (copied only
// where one is held).
template <class From, class To> void copyExtras(const From &from, To &to)
{
  to.key_ratios = from.key_ratios;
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
    e.extras->key_values = s.key_values;
    e.extras->key_values_display_only = s.key_values_display_only;
    copyExtras(s.rare(), *e.extras);
    if (s.hasField()) {
      e.extras->field = s.rare().field;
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
  s.key_values = e.extras ? e.extras->key_values : decltype(s.key_values)();
  s.key_values_display_only = e.extras ? e.extras->key_values_display_only : false;
  const bool kept = e.extras && !atDefaults(*e.extras);
  if (!kept && !s.hasRare()) {
    return; // a record without a block reads the defaults already
  }
  EnumerableSettings::t_setting_rare &r = s.editRare();
  if (kept) {
    copyExtras(*e.extras, r);
  } else {
    copyExtras(defaultRare(), r);
  }
  if (kept && e.extras->field.size() > 0) {
    r.field = e.extras->field;
  } else {
    r.field.erase(); // assigning an empty array would keep the old one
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
  fileAll();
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
      } else if (e->record->member_copy) {
        // A waiting family member's own variables, through the copy that changed them.
        restoreEntry(*e, *e->record);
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

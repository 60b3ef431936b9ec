// The hard limits of the values that readers use as indices or divisors.
//
// Settings scripts and settings files store values without range checks (a
// profile may go past a panel range on purpose), but some values would make
// the toolpath stage or the G-code writer read outside an array or divide by
// zero.  Those are brought back here, each repair reported.

#include "libfdm/MetricsFDM.h"

#include "LibOrn/CppHelpers/Console.h"

#include <cmath>
#include <iostream>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;

namespace {

// An empty source reports nothing (a reading whose messages were given
// before).
void reportRepair(const std::string &source, const std::string &key, double was, const std::string &range,
                  double now)
{
  if (source.empty()) {
    return;
  }
  std::cerr << red << "[MetricsFDM] '" << source << "': " << key << " = " << was << " is outside " << range
            << "; set to " << now << gray << std::endl;
}

void nothingToNote() {}

// `before` runs just before a repair changes the value.
template <class F = void (*)()>
bool holdInt(const std::string &source, const std::string &key, int &v, int lo, int hi,
             F before = nothingToNote)
{
  if (v >= lo && v <= hi) {
    return true;
  }
  before();
  const int was = v;
  v = v < lo ? lo : hi;
  reportRepair(source, key, was, std::to_string(lo) + ".." + std::to_string(hi), v);
  return false;
}

// A positive finite value, else `fallback`.
template <class F = void (*)()>
bool holdPositive(const std::string &source, const std::string &key, float &v, float fallback,
                  F before = nothingToNote)
{
  if (std::isfinite(v) && v > 0.0f) {
    return true;
  }
  before();
  const float was = v;
  v = fallback;
  reportRepair(source, key, was, "positive numbers", v);
  return false;
}

// At most `hi` (NaN included), else `hi`.
template <class F = void (*)()>
bool holdAtMost(const std::string &source, const std::string &key, float &v, float hi,
                F before = nothingToNote)
{
  if (v <= hi) {
    return true;
  }
  before();
  const float was = v;
  v = hi;
  reportRepair(source, key, was, "0.." + std::to_string(int(hi)), v);
  return false;
}

} // namespace

bool MetricsFDM::isSizeCap(const void *bound) const
{
  return bound == &m_MachineSizeMax || bound == &m_GridScaleMax;
}

MetricsFDM::e_HardLimit MetricsFDM::hardLimitOf(const t_setting_nfo &s) const
{
  if (s.rawptr == nullptr) {
    return e_NoHardLimit;
  }
  switch (s.type) {
  case e_Select:
    return s.rawptr != &m_SelectedPrinter ? e_ChoiceLimit : e_NoHardLimit; // -1: no printer yet
  case e_Int:
    // Every extruder index (per brush, raft, supports) shares these bounds.
    return s.rawptr_min == &m_ExtruderIndexMin ? e_ExtruderIndexLimit
           : s.rawptr == &extruder_count       ? e_ExtruderCountLimit
           : s.rawptr_min == &m_MixCountMin    ? e_MixCountLimit
                                               : e_NoHardLimit;
  case e_Float:
    return s.rawptr_min == &m_NozzleDiameterMin || s.rawptr_min == &m_FilamentDiameterMin ||
                   s.rawptr_min == &m_LayerHeightMin || s.rawptr == &xy_mm_per_int ||
                   s.rawptr == &xy_mm_per_pixel
               ? e_DivisorLimit
           : isSizeCap(s.rawptr_max) ? e_SizeLimit
                                     : e_NoHardLimit;
  default:
    return e_NoHardLimit;
  }
}

bool MetricsFDM::sanitizeValues(const std::string &source)
{
  // Declared settings only, recognised by the variables they point at (the
  // registry is empty while printer folders are checked).  The records a
  // limit applies to are a few thousand of the registry's tens of
  // thousands: they are picked once per set of declarations.
  if (m_GuardedRevision != revision()) {
    m_GuardedRecords.clear();
    for (const auto &kv : filedSettings()) {
      if (hardLimitOf(*kv.second) != e_NoHardLimit) {
        m_GuardedRecords.push_back(kv.second);
      }
    }
    m_GuardedRevision = revision();
  }
  bool ok = true;
  // Scripts may move shared bounds ("bed_size_x_mm_max = 1e30"); the panel
  // then clamps by them.  The sizes a machine can have come first, so that
  // the values below are held by them.
  const struct
  {
    const char *name;
    float *bound;
    float cap;
  } c_SizeCaps[] = {{"machine size maximum", &m_MachineSizeMax, c_MaxMachineSizeMM},
                    {"integer grid scale maximum", &m_GridScaleMax, c_MaxGridScaleMM}};
  for (const auto &b : c_SizeCaps) {
    if (!(*b.bound > 0.0f && *b.bound <= b.cap)) {
      const float was = *b.bound;
      *b.bound = b.cap;
      reportRepair(source, b.name, was, "0.." + std::to_string(int(b.cap)), b.cap);
      ok = false;
    }
  }
  for (const AutoPtr<t_setting_nfo> &record : m_GuardedRecords) {
    t_setting_nfo &s = *record;
    auto note = [this, &record] { noteChange(record); };
    switch (hardLimitOf(s)) {
    case e_NoHardLimit:
      break;
    case e_ChoiceLimit: {
      const int last = s.selections.empty() ? 0 : int(s.selections.size()) - 1;
      ok &= holdInt(source, s.name, *static_cast<int *>(s.rawptr), 0, last, note);
      break;
    }
    case e_ExtruderIndexLimit:
      ok &= holdInt(source, s.name, *static_cast<int *>(s.rawptr), 0, c_NumExtruders - 1, note);
      break;
    case e_ExtruderCountLimit:
      ok &= holdInt(source, s.name, *static_cast<int *>(s.rawptr), 1, c_NumExtruders, note);
      break;
    case e_MixCountLimit:
      ok &= holdInt(source, s.name, *static_cast<int *>(s.rawptr), 1, t_Ratios::size(), note);
      break;
    case e_DivisorLimit: {
      // The fallback is the setting's lower bound as declared.
      const float fallback = s.rawptr == &xy_mm_per_int             ? m_GridScaleMin
                             : s.rawptr == &xy_mm_per_pixel         ? m_PixelSizeMin
                             : s.rawptr_min == &m_LayerHeightMin    ? 0.005f
                             : s.rawptr_min == &m_NozzleDiameterMin ? 0.001f
                                                                    : 0.1f;
      ok &= holdPositive(source, s.name, *static_cast<float *>(s.rawptr), fallback, note);
      for (auto &key : s.key_values) {
        float kv2 = float(key.second);
        if (!holdPositive(source, s.name.str() + " (per height)", kv2, fallback, note)) {
          key.second = kv2;
          ok = false;
        }
      }
      if (isSizeCap(s.rawptr_max)) {
        ok &= holdAtMost(source, s.name, *static_cast<float *>(s.rawptr), *static_cast<float *>(s.rawptr_max),
                         note);
      }
      break;
    }
    case e_SizeLimit:
      ok &= holdAtMost(source, s.name, *static_cast<float *>(s.rawptr), *static_cast<float *>(s.rawptr_max),
                       note);
      break;
    }
  }
  // The index and divisor bounds are held in the same limits as the values.
  const struct
  {
    const char *name;
    int *bound;
    int lo, hi;
  } c_IntBounds[] = {{"extruder index minimum", &m_ExtruderIndexMin, 0, c_NumExtruders - 1},
                     {"extruder index maximum", &m_ExtruderIndexMax, 0, c_NumExtruders - 1},
                     {"extruder count minimum", &m_ExtruderCountMin, 1, c_NumExtruders},
                     {"extruder count maximum", &m_ExtruderCountMax, 1, c_NumExtruders},
                     {"mixed filament count minimum", &m_MixCountMin, 1, t_Ratios::size()},
                     {"mixed filament count maximum", &m_MixCountMax, 1, t_Ratios::size()}};
  for (const auto &b : c_IntBounds) {
    ok &= holdInt(source, b.name, *b.bound, b.lo, b.hi);
  }
  const struct
  {
    const char *name;
    float *bound;
    float fallback;
  } c_FloatBounds[] = {{"layer height minimum", &m_LayerHeightMin, 0.005f},
                       {"grid step minimum", &m_PixelSizeMin, 0.001f},
                       {"integer grid scale minimum", &m_GridScaleMin, 0.0001f},
                       {"nozzle diameter minimum", &m_NozzleDiameterMin, 0.001f},
                       {"filament diameter minimum", &m_FilamentDiameterMin, 0.1f}};
  for (const auto &b : c_FloatBounds) {
    ok &= holdPositive(source, b.name, *b.bound, b.fallback);
  }
  return ok;
}

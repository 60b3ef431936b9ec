// The checks every value from outside goes through (scripts, settings files,
// printer profiles): what a record takes, and what a given number or choice
// becomes for it.  They read the record's type, flags, bounds and choices
// only, so they hold whichever object keeps those.

#include "libcore/EnumerableSettings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <locale>
#include <set>
#include <sstream>

namespace {

typedef EnumerableSettings::t_setting_nfo t_setting_nfo;

// The bound variable `bound` of a numeric record as a double; false when
// the record has none or is not numeric.
bool numericBound(const t_setting_nfo &s, const void *bound, double &value)
{
  if (bound == nullptr) {
    return false;
  }
  if (s.type == EnumerableSettings::e_Float) {
    value = double(*static_cast<const float *>(bound));
    return true;
  }
  if (s.type == EnumerableSettings::e_Int) {
    value = double(*static_cast<const int *>(bound));
    return true;
  }
  return false;
}

bool minimumAboveZero(const t_setting_nfo &s)
{
  double min = 0.0;
  return numericBound(s, s.rawptr_min, min) && min > 0.0;
}

std::string number(double v)
{
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << v;
  return out.str();
}

// " from 1 to 10", " of at least 1", " of at most 10" or nothing.
std::string rangeText(const t_setting_nfo &s)
{
  double lo = 0.0, hi = 0.0;
  const bool hasLo = numericBound(s, s.rawptr_min, lo);
  const bool hasHi = numericBound(s, s.rawptr_max, hi);
  if (hasLo && hasHi) {
    return " from " + number(lo) + " to " + number(hi);
  }
  if (hasLo) {
    return " of at least " + number(lo);
  }
  if (hasHi) {
    return " of at most " + number(hi);
  }
  return "";
}

std::string choicesText(const std::vector<std::string> &choices)
{
  std::string text;
  for (size_t i = 0; i < choices.size(); ++i) {
    text += (i == 0 ? "'" : ", '") + choices[i] + "'";
  }
  return text;
}

EnumerableSettings::t_Fit refused(double value, const std::string &why)
{
  return EnumerableSettings::t_Fit{EnumerableSettings::e_Refused, value, why};
}

// Levenshtein distance, giving up (returning limit + 1) once every path is
// beyond `limit`.
size_t editDistance(const std::string &a, const std::string &b, size_t limit)
{
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) {
    return limit + 1;
  }
  std::vector<size_t> row(b.size() + 1), next(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    size_t best = next[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      next[j] = std::min(change, std::min(row[j], next[j - 1]) + 1);
      best = std::min(best, next[j]);
    }
    if (best > limit) {
      return limit + 1;
    }
    row.swap(next);
  }
  return row[b.size()];
}

// The family base of a numbered key ("infill_type" of "infill_type_3"), or
// the key itself.
std::string familyOf(const std::string &key)
{
  const size_t us = key.rfind('_');
  if (us == std::string::npos || us + 1 >= key.size()) {
    return key;
  }
  for (size_t i = us + 1; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') {
      return key;
    }
  }
  return key.substr(0, us);
}

} // namespace

EnumerableSettings::t_Fit EnumerableSettings::fitValue(const t_setting_nfo &s, double value)
{
  if (s.type != e_Float && s.type != e_Int && s.type != e_Select) {
    return t_Fit{e_Fits, value, ""};
  }
  if (!std::isfinite(value)) {
    return refused(value, "takes " + allowedValues(s));
  }
  if (s.type == e_Select) {
    // A choice by its number: whole, and one of the list.
    if (value != std::trunc(value) || value < 0.0 || value >= double(s.selections.size())) {
      return refused(value, "takes " + allowedValues(s) + " (or their numbers 0 to " +
                                number(double(s.selections.size()) - 1.0) + ")");
    }
    return t_Fit{e_Fits, value, ""};
  }
  if (s.type == e_Int && value != std::trunc(value)) {
    return refused(value, "takes " + allowedValues(s));
  }
  if ((s.flags & e_Size) != 0) {
    // A size below zero has no reading at all; clamping it would turn a
    // typo into a print of another size without anyone noticing.
    if (value < 0.0 || (value == 0.0 && minimumAboveZero(s))) {
      return refused(value, sizeRule(s));
    }
  }
  double bound = 0.0;
  if (numericBound(s, s.rawptr_min, bound) && value < bound) {
    return t_Fit{e_Clamped, bound, ""};
  }
  if (numericBound(s, s.rawptr_max, bound) && bound < value) {
    return t_Fit{e_Clamped, bound, ""};
  }
  // Within the bounds, or without them: the variable must hold it.
  if ((s.type == e_Float && std::fabs(value) > double(std::numeric_limits<float>::max())) ||
      (s.type == e_Int && (value < double(INT_MIN) || value > double(INT_MAX)))) {
    return refused(value, "takes " + allowedValues(s));
  }
  return t_Fit{e_Fits, value, ""};
}

EnumerableSettings::t_Fit EnumerableSettings::fitChoice(const t_setting_nfo &s, const std::string &text)
{
  auto it = std::find(s.selections.begin(), s.selections.end(), text);
  if (it != s.selections.end()) {
    return t_Fit{e_Fits, double(it - s.selections.begin()), ""};
  }
  for (const auto &unavailable : s.rare().unavailable_selections) {
    if (unavailable.first == text) {
      return refused(0.0, "takes " + allowedValues(s) + " ('" + text + "' " + unavailable.second + ")");
    }
  }
  return refused(0.0, "takes " + allowedValues(s));
}

std::string EnumerableSettings::sizeRule(const t_setting_nfo &s)
{
  return minimumAboveZero(s) ? "must be positive" : "cannot be negative";
}

std::string EnumerableSettings::allowedValues(const t_setting_nfo &s)
{
  switch (s.type) {
  case e_Float:
    return s.num_components > 1 ? number(double(s.num_components)) + " numbers" : "a number" + rangeText(s);
  case e_Int:
    return "a whole number" + rangeText(s);
  case e_Bool:
    return "true or false";
  case e_String:
    return "a text";
  case e_Select:
    return s.selections.empty() ? "no choice (its list is empty)" : "one of " + choicesText(s.selections);
  case e_Ratios:
    return number(double(s.num_components)) + " mixing ratios";
  case e_Field:
    return "a painted 3D field";
  default:
    return "no value";
  }
}

std::string EnumerableSettings::wrongType(const t_setting_nfo &s)
{
  return "setting '" + s.name.str() + "' takes " + allowedValues(s);
}

std::string EnumerableSettings::nearestKey(const t_SettingMap &settings, const std::string &key)
{
  // Numbered families count once, by their base: "infill_typ_0" is near
  // "infill_type_0", and the base itself is a name files may use.
  const std::string family = familyOf(key);
  const size_t limit = std::max<size_t>(2, key.size() / 4);
  std::set<std::string> seen;
  std::string best;
  size_t bestDistance = limit + 1;
  for (const auto &kv : settings) {
    const std::string base = familyOf(kv.first);
    if (!seen.insert(base).second) {
      continue;
    }
    const bool numbered = base != kv.first;
    const size_t d = editDistance(family, base, limit);
    if (d < bestDistance) {
      bestDistance = d;
      // A numbered key asked for gets the member of the same number, a
      // family asked for by its base its first member.
      best = !numbered ? kv.first : family != key ? base + key.substr(family.size()) : base + "_0";
    }
  }
  return best == key ? std::string() : best;
}

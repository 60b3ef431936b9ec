// XML settings files: one empty element per setting, named by its key, with
// the value and the per-height keys, ratios, field and overhang block as
// attributes.  There is no root element.

#include "libcore/EnumerableSettingsPersistence.h"
#include "libcore/LuaSource.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/Time.h"
#include "LibOrn/System/XmlNesting.h"

#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <locale>
#include <map>
#include <sstream>
#include <unordered_map>
#include <vector>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;
using LibOrn::CppHelpers::Console::yellow;
using LibOrn::Errors::Fatal;

namespace EnumerableSettingsPersistence {

namespace {

typedef EnumerableSettings::t_Ratios t_Ratios;
typedef BrivoInterface::EnumerableSettingsInterface I;

// At least three digits, more when needed: 7 gives "007" and 1000 gives "1000". The writer, both
// readers and knownAttribute build indexed attribute names through this, so a change of width here
// makes the keys in existing files unfindable.
std::string index3(int i)
{
  char buf[32];
  snprintf(buf, sizeof(buf), "%03d", i);
  return buf;
}

// Decimal integer: leading blanks and a sign, then digits; no digits give 0.
// Saturates far outside the int range so later range checks see it.
long long parseInteger(const char *text)
{
  if (text == nullptr) {
    return 0;
  }
  return strtoll(text, nullptr, 10); // saturates at the long long limits
}

// A double the way a stream reads one in the classic locale; 0 when absent or
// not a number.
double parseDouble(const char *text)
{
  if (text == nullptr) {
    return 0.0;
  }
  std::istringstream in(text);
  // The classic locale keeps '.' as the decimal point whatever the global locale of the program
  // is.
  in.imbue(std::locale::classic());
  // For an empty or blank text the stream fails before it stores anything, so this initial value
  // is what comes back.
  double v = 0.0;
  in >> v;
  return v;
}

// The attributes of one element by name.  TinyXML finds an attribute by a
// linear search, and an element holds three attributes per per-height key,
// so the reader looks them up here instead.
class Attributes
{
public:
  explicit Attributes(const TiXmlElement *e)
  {
    for (const TiXmlAttribute *a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
      m_Values.emplace(a->Name(), a->Value()); // the first of a repeated name, as TinyXML finds it
    }
  }
  // The text of an attribute, null when absent.
  const char *text(const std::string &name) const
  {
    // The map is keyed by std::string, so names composed at run time, such as
    // "key_values:007:key", are looked up directly.
    auto it = m_Values.find(name);
    return it == m_Values.end() ? nullptr : it->second;
  }
  // An int, 0 when absent; values beyond the int range are held at its limits.
  int integer(const std::string &name) const
  {
    // Parsed as long long first so that clamping sees the real size: "3000000000" becomes
    // 2147483647 rather than wrapping to a negative int.
    const long long v = parseInteger(text(name));
    return int(std::max<long long>(std::numeric_limits<int>::min(),
                                   std::min<long long>(std::numeric_limits<int>::max(), v)));
  }
  // A double, 0 when absent or not a number.
  double number(const std::string &name) const { return parseDouble(text(name)); }

private:
  // The pointers refer to text owned by the TinyXML element, so an Attributes object must not
  // outlive the element or be used after its attributes change.
  std::unordered_map<std::string, const char *> m_Values;
};

// Depth first: pop the last pushed node, visit it when it is an element,
// push its children in document order (so they come last to first).  `f`
// returns false to stop.
template <class F> void visitElements(TiXmlDocument &doc, F f)
{
  std::vector<TiXmlNode *> stack;
  stack.push_back(&doc);
  while (!stack.empty()) {
    TiXmlNode *node = stack.back();
    stack.pop_back();
    // Null for the document itself and for text, comment and declaration nodes. These are not
    // handed to `f`, but their children are still walked.
    TiXmlElement *e = node->ToElement();
    if (e != nullptr && !f(e)) {
      // Ends the whole walk, not just this branch.
      return;
    }
    for (TiXmlNode *c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
      // Pushing first to last means that siblings A, B, C are visited C, B, A. The order matters
      // when a key occurs twice among siblings: the later one in the file is met first.
      stack.push_back(c);
    }
  }
}

// Everything an element gives one record beyond its value, read and checked
// before the record changes.
struct t_XmlExtras
{
  // The has... flags tell "the element gave this part" from "the element is silent about it".
  // applyExtras leaves the record's own data alone for a part whose flag is false, while a part
  // that is flagged but empty still replaces it.
  bool hasKeyValues = false;
  std::vector<std::pair<double, double>> keyValues;
  bool hasKeyRatios = false;
  std::vector<std::pair<float, t_Ratios>> keyRatios;
  // One flag for both kinds of key: the key value and the ratio branch of readExtras fill it from
  // the same attribute, so an element with both gives the same answer twice.
  bool displayOnly = false;
  bool hasField = false;
  EnumerableSettings::t_Field field;
  LibOrn::Geometry::AAB<3, float> box;
  bool hasOverhang = false;
  std::vector<t_overhang_point> points;
  std::vector<t_slice_position> slices;
  float cornerX = 0, cornerY = 0, mmPerInt = 0;
  bool edited = false;
};

// Fills `x` from the attributes and leaves the record itself untouched, so a caller can use it as
// a pure check (checkElementParts drops the result) or follow it with applyExtras. The counts come
// in as long long, unclamped, so an oversized one reaches the limit tests below as written. An
// attribute that is absent reads as 0 here; insisting on its presence is the job of
// checkElementParts.
void readExtras(const std::string &file, const Attributes &e, const t_setting_nfo &s, long long numKeyValues,
                long long numKeyRatios, long long fieldSx, long long numOverhang, t_XmlExtras &x)
{
  const std::string &key = s.name;
  if (numKeyValues > 0) {
    // Tested before the loop casts the count to int and before any key is stored, so an oversized
    // count is refused without building its list.
    if (numKeyValues > c_MaxKeys) {
      throw Fatal("[settings] '%s': setting '%s' declares %lld per-height keys", file.c_str(), key.c_str(),
                  numKeyValues);
    }
    x.hasKeyValues = true;
    for (int i = 0; i < int(numKeyValues); ++i) {
      const std::string k = "key_values:" + index3(i);
      // Heights and values pass through float although the pairs hold doubles, so 0.2 is kept as
      // about 0.200000003. checkHeights sees the rounded heights: two that differ only beyond
      // float precision are equal to it.
      x.keyValues.push_back(
          std::make_pair(double(float(e.number(k + ":key"))), double(float(e.number(k + ":value")))));
    }
    checkHeights(file, key, x.keyValues);
    x.displayOnly = e.integer("key_values_display_only") != 0;
  }
  if (numKeyRatios > 0) {
    if (numKeyRatios > c_MaxKeys) {
      throw Fatal("[settings] '%s': setting '%s' declares %lld per-height ratio keys", file.c_str(),
                  key.c_str(), numKeyRatios);
    }
    x.hasKeyRatios = true;
    for (int i = 0; i < int(numKeyRatios); ++i) {
      const std::string k = "key_ratios:" + index3(i);
      t_Ratios r;
      // Five ratios are read whatever the setting's num_components is, matching the five that
      // writeSettingsXml puts out for each key. A ratio left out of the file reads as 0.
      for (int j = 0; j < 5; ++j) {
        r.data()[j] = float(e.number(k + ":value:" + index3(j)));
      }
      x.keyRatios.push_back(std::make_pair(float(e.number(k + ":key")), r));
    }
    checkHeights(file, key, x.keyRatios);
    x.displayOnly = e.integer("key_values_display_only") != 0;
  }
  // Both a positive field_sx and the packed "field" attribute are needed. With just one of them
  // hasField stays false and the record keeps the field it has.
  if (fieldSx > 0 && e.text("field") != nullptr) {
    const uint32_t texels = checkedFieldTexels(file, key, double(e.integer("field_sx")),
                                               double(e.integer("field_sy")), double(e.integer("field_sz")));
    x.hasField = true;
    x.box.mins = LibOrn::Math::Tuple<float, 3>(e.number("field_box_mm_min_x"), e.number("field_box_mm_min_y"),
                                               e.number("field_box_mm_min_z"));
    x.box.maxs = LibOrn::Math::Tuple<float, 3>(e.number("field_box_mm_max_x"), e.number("field_box_mm_max_y"),
                                               e.number("field_box_mm_max_z"));
    // With no texels `x.field` stays unallocated at size 0 while hasField is already true, which
    // is how applyExtras knows to erase the record's field rather than keep it.
    if (texels > 0) {
      // The storage has to exist before decodeBlock writes into it. It receives four bytes per
      // texel, the same size()*4 that writeSettingsXml packs.
      x.field.allocate(uint32_t(e.integer("field_sx")), uint32_t(e.integer("field_sy")),
                       uint32_t(e.integer("field_sz")));
      decodeBlock(file, key, e.text("field"), x.field.raw()->data(), texels * 4);
    }
  }
  if (numOverhang > 0) {
    const uint32_t n =
        checkedBlockCount(file, key, "overhang point", double(numOverhang), sizeof(t_overhang_point));
    // Points and slices have separate counts. The points count decides whether the block is read
    // at all; a missing slices count is read as 0.
    const uint32_t m = checkedBlockCount(file, key, "overhang slice",
                                         double(parseInteger(e.text("overhang_points_slices_num"))),
                                         sizeof(t_slice_position));
    x.hasOverhang = true;
    // Both vectors get their full size first because decodeBlock fills their memory directly, as n
    // or m times the size of the struct.
    x.points.resize(n);
    x.slices.resize(m);
    const char *points = e.text("overhang_points");
    const char *slices = e.text("overhang_points_slices");
    // An absent block is passed on as an empty text, so decodeBlock gets a valid pointer and is
    // the one to judge whether the data fits the declared count.
    decodeBlock(file, key, points ? points : "", reinterpret_cast<unsigned char *>(x.points.data()),
                unsigned(n * sizeof(t_overhang_point)));
    decodeBlock(file, key, slices ? slices : "", reinterpret_cast<unsigned char *>(x.slices.data()),
                unsigned(m * sizeof(t_slice_position)));
    x.cornerX = float(e.number("overhang_points_world_corner_mm_x"));
    x.cornerY = float(e.number("overhang_points_world_corner_mm_y"));
    x.mmPerInt = float(e.number("overhang_points_xy_mm_per_int"));
    x.edited = e.integer("overhang_points_edited") != 0;
  }
}

// Moves the parts that were read into the record. The swaps leave the record's old lists in `x`,
// so `x` is used up afterwards: anything that has to look at the new data in `x` must do so before
// this call.
void applyExtras(t_XmlExtras &x, t_setting_nfo &s)
{
  if (x.hasKeyValues) {
    s.key_values.swap(x.keyValues);
    s.key_values_display_only = x.displayOnly;
  }
  if (x.hasKeyRatios) {
    s.editRare().key_ratios.swap(x.keyRatios);
    s.key_values_display_only = x.displayOnly;
  }
  if (x.hasField) {
    // A field of size 0 in the file means "no field", so the one the record had is removed. The
    // box is still taken over below.
    if (x.field.size() == 0) {
      s.editRare().field.erase();
    } else {
      s.editRare().field = x.field;
    }
    s.editRare().field_box_mm = x.box;
  }
  if (x.hasOverhang) {
    s.editRare().overhang_points.swap(x.points);
    s.editRare().overhang_points_slices.swap(x.slices);
    s.editRare().overhang_points_world_corner_mm = LibOrn::Math::Tuple<float, 2>(x.cornerX, x.cornerY);
    s.editRare().overhang_points_xy_mm_per_int = x.mmPerInt;
    s.editRare().overhang_points_edited = x.edited;
  }
}

// Lenient handling of one element: a name that is no known setting is passed over, which also lets
// grouping elements through. The value is applied as soon as its attribute is met; counts are only
// collected in the loop, because the keys they announce may stand before or after them.
void applyElement(const std::string &file, const TiXmlElement *e, t_SettingMap &settings)
{
  auto it = settings.find(e->Value());
  if (it == settings.end()) {
    return;
  }
  t_setting_nfo &s = *it->second;
  long long numKeyValues = 0, numKeyRatios = 0, fieldSx = 0, numOverhang = 0;
  for (const TiXmlAttribute *a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
    const std::string name = a->Name();
    if (name == "value") {
      const std::string text = a->Value();
      // xmlValueText writes these two markers for a setting with no variable behind it or of a
      // type it does not know. They are not values, so the record keeps its own.
      if (text != "<error>" && text != "<missing>") {
        applyValueText(it->first, text, settings);
      }
    } else if (name == "num_key_values") {
      numKeyValues = parseInteger(a->Value());
    } else if (name == "num_key_ratios") {
      numKeyRatios = parseInteger(a->Value());
    } else if (name == "field_sx") {
      fieldSx = parseInteger(a->Value());
    } else if (name == "overhang_points_num") {
      numOverhang = parseInteger(a->Value());
    }
  }
  t_XmlExtras x;
  readExtras(file, Attributes(e), s, numKeyValues, numKeyRatios, fieldSx, numOverhang, x);
  // Height queries cannot answer for a record with both.
  const bool keysAfter = (x.hasKeyValues ? !x.keyValues.empty() : !s.key_values.empty()) ||
                         (x.hasKeyRatios ? !x.keyRatios.empty() : !s.rare().key_ratios.empty());
  // Judged for the record as it would be after the change: a part the element gives counts as
  // given, any other as the record has it now. A record with a field, for instance, and an element
  // with two height keys but no field make both arguments true. It must run before applyExtras,
  // which swaps the old lists into `x`.
  checkKeysOrField(file, s.name, keysAfter, x.hasField ? x.field.size() > 0 : s.hasField());
  applyExtras(x, s);
}

void addAttribute(TiXmlElement *e, const std::string &name, const std::string &value)
{
  e->SetAttribute(name.c_str(), value.c_str());
}

// ---- Checked reading ----------------------------------------------------------------

// The whole text (blanks around it aside) as a number, "nan" and "inf"
// included so that the checks can name them; false for anything else.
bool wholeNumber(const char *text, double &v)
{
  if (text == nullptr) {
    return false;
  }
  std::string t(text);
  const size_t a = t.find_first_not_of(" \t\r\n");
  const size_t b = t.find_last_not_of(" \t\r\n");
  // Nothing but blanks. Returning here also keeps npos from being used as a start position in
  // substr, which would throw.
  if (a == std::string::npos) {
    return false;
  }
  t = t.substr(a, b - a + 1);
  const char *first = t.c_str();
  const char *last = first + t.size();
  // from_chars does not depend on the locale and stops at the first character it cannot use, so
  // the whole text was a number only if it stopped at the end: "12" passes, while "12mm" stops at
  // 'm' and fails. A leading '+' and a number too large for a double fail as well.
  const auto r = std::from_chars(first, last, v);
  return r.ec == std::errc() && r.ptr == last;
}

// The numbers of "a,b,c" (the whole text); false for anything else.
bool numberListText(const std::string &text, std::vector<double> &numbers)
{
  // Cleared here, so a vector can be reused between calls. After a false return it may still hold
  // the numbers read before the bad piece.
  numbers.clear();
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    double v = 0.0;
    // Each piece goes through wholeNumber, which refuses an empty one. "1,,2" therefore fails, and
    // so does "1,": the last piece starts at the end of the text and is empty.
    if (!wholeNumber(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start).c_str(), v)) {
      return false;
    }
    numbers.push_back(v);
    if (comma == std::string::npos) {
      return true;
    }
    start = comma + 1;
  }
}

bool hasValue(const t_setting_nfo &s)
{
  // The range test depends on the order of the enumerators: a type placed between e_Float and
  // e_Ratios counts as one with a value and then needs a case in takeValueText. Without a variable
  // there is nowhere to store, so the value of such a record is not checked either.
  return s.rawptr != nullptr && s.type >= I::e_Float && s.type <= I::e_Ratios;
}

// The attributes an element of the record may carry, given its counts of
// per-height keys and ratio keys.
bool knownAttribute(const std::string &name, const t_setting_nfo &s, long long keys, long long ratios)
{
  // Accepted for a setting of any kind at this point. Whether it may have keys at all is decided
  // by checkElementParts once the counts are known.
  static const char *const c_Fixed[] = {"value", "num_key_values", "key_values_display_only",
                                        "num_key_ratios"};
  static const char *const c_Field[] = {"field_sx",           "field_sy",
                                        "field_sz",           "field_box_mm_min_x",
                                        "field_box_mm_min_y", "field_box_mm_min_z",
                                        "field_box_mm_max_x", "field_box_mm_max_y",
                                        "field_box_mm_max_z", "field"};
  for (const char *n : c_Fixed) {
    if (name == n) {
      return true;
    }
  }
  for (const char *n : c_Field) {
    if (name == n) {
      // The answer is final on a name match: a field attribute on a setting that cannot be a field
      // is unknown, whatever else the element holds.
      return (s.flags & I::e_CanBeField) != 0 || s.type == I::e_Field;
    }
  }
  for (const char *n : c_OverhangParts) {
    if (name == n) {
      return s.type == I::e_OverhangPoints;
    }
  }
  // "key_values:%03d:key", "key_values:%03d:value", "key_ratios:%03d:key",
  // "key_ratios:%03d:value:%03d", each index within its count.
  for (const auto &form : {std::make_pair(std::string("key_values:"), keys),
                           std::make_pair(std::string("key_ratios:"), ratios)}) {
    if (name.compare(0, form.first.size(), form.first) != 0) {
      continue;
    }
    // atoll reads up to the next ':', so "key_values:007:value" gives 7. That is within a count of
    // 8 and refused for a count of 7. The range is tested before the cast to int below.
    const long long i = std::atoll(name.c_str() + form.first.size());
    if (i < 0 || i >= form.second) {
      return false;
    }
    // The name is rebuilt from the parsed index and compared whole. This turns away other
    // spellings of an index, such as "key_values:7:value", and texts without digits, which atoll
    // reads as 0.
    const std::string k = form.first + index3(int(i));
    if (name == k + ":key" || (form.first == "key_values:" && name == k + ":value")) {
      return true;
    }
    for (int j = 0; j < 5 && form.first == "key_ratios:"; ++j) {
      if (name == k + ":value:" + index3(j)) {
        return true;
      }
    }
  }
  return false;
}

// A count attribute: a whole number from 0 to c_MaxKeys.
long long checkedCount(const std::string &file, const TiXmlElement *e, const t_setting_nfo &s,
                       const char *name)
{
  const char *text = e->Attribute(name);
  if (text == nullptr) {
    // No attribute means no keys, the same as a written 0.
    return 0;
  }
  double v = 0.0;
  // A fraction such as 2.5 fails the trunc comparison, and so does nan, which is unequal even to
  // itself. An infinity passes that comparison and is caught by the limits.
  if (!wholeNumber(text, v) || v != std::trunc(v) || v < 0 || v > double(c_MaxKeys)) {
    refuseAt(file, e->Row(),
             "setting '" + s.name.str() + "': " + name + " takes a whole number from 0 to " +
                 std::to_string(c_MaxKeys) + ": '" + text + "' given");
  }
  return (long long)v;
}

// The number of attribute `name`, which must be there.
double requiredNumber(const std::string &file, const TiXmlElement *e, const t_setting_nfo &s,
                      const std::string &name)
{
  const char *text = e->Attribute(name.c_str());
  double v = 0.0;
  // Where the lenient reader takes an absent number as 0, a checked read wants it written out.
  if (text == nullptr) {
    refuseAt(file, e->Row(), "setting '" + s.name.str() + "' lacks its attribute '" + name + "'");
  }
  // wholeNumber lets "nan" and "inf" through, so finiteness needs its own test.
  if (!wholeNumber(text, v) || !std::isfinite(v)) {
    refuseAt(file, e->Row(),
             "setting '" + s.name.str() + "': " + name + " takes a finite number: '" + text + "' given");
  }
  return v;
}

// The text of "value" checked for the record; with `store` the value is
// stored too.
void takeValueText(const std::string &file, const TiXmlElement *e, t_setting_nfo &s, const std::string &text,
                   t_CheckedRead &r, bool store)
{
  // loadCheckedSettings_xml calls this twice for a value: first with `store` false for each
  // element of the file, then with `store` true once all have passed. Both passes run the same
  // checks, so what is stored is what was checked.
  const int line = e->Row();
  const std::string given = "'" + text + "'";
  double v = 0.0;
  std::vector<double> numbers;
  switch (s.type) {
  case I::e_Float:
    // A setting with several components takes a comma list of exactly that many numbers, "1,2,3"
    // for three. The components are tested for being finite but do not go through r.number.
    if (s.num_components > 1) {
      if (!numberListText(text, numbers) || int(numbers.size()) != s.num_components) {
        r.wrongKind(line, s, given);
      }
      for (size_t i = 0; i < numbers.size(); ++i) {
        if (!std::isfinite(numbers[i])) {
          r.wrongKind(line, s, given);
        }
        if (store) {
          static_cast<float *>(s.rawptr)[i] = float(numbers[i]);
        }
      }
      return;
    }
    if (!wholeNumber(text.c_str(), v)) {
      r.wrongKind(line, s, given);
    } else {
      // A value within float range is rounded to float before r.number sees it, so the number
      // checked is the number stored. A larger one, say 1e300, is passed on as the original
      // double, since it has no float equivalent to check. nan also takes this second path because
      // the comparison is false for it.
      const float f = float(r.number(
          line, s, std::fabs(v) <= double(std::numeric_limits<float>::max()) ? double(float(v)) : v));
      if (store) {
        *static_cast<float *>(s.rawptr) = f;
      }
    }
    return;
  case I::e_Int:
    if (!wholeNumber(text.c_str(), v)) {
      r.wrongKind(line, s, given);
    } else {
      const int n = int(r.number(line, s, v));
      if (store) {
        *static_cast<int *>(s.rawptr) = n;
      }
    }
    return;
  case I::e_Bool: {
    // Exact spellings: xmlValueText writes "True" and "False", and the lower case and digit forms
    // are accepted besides. Any other text, "TRUE" included, is reported as the wrong kind.
    const bool t = text == "True" || text == "true" || text == "1";
    if (!t && text != "False" && text != "false" && text != "0") {
      r.wrongKind(line, s, given);
    }
    if (store) {
      *static_cast<bool *>(s.rawptr) = t;
    }
    return;
  }
  case I::e_String:
    if (store) {
      *static_cast<std::string *>(s.rawptr) = text;
    }
    return;
  case I::e_Select: {
    // The text is resolved to its number even when nothing is stored, since resolving it is the
    // check.
    const int n = r.choice(line, s, text);
    if (store) {
      *static_cast<int *>(s.rawptr) = n;
    }
    return;
  }
  case I::e_Ratios: {
    // num_components is held within the size of t_Ratios because it bounds the index into data()
    // below.
    const int c = std::max(0, std::min(s.num_components, t_Ratios::size()));
    // The parentheses are those xmlValueText puts around the ratios: "(0.5,0.5)" is cut to
    // "0.5,0.5" and must give two numbers for two components. The length is tested first because
    // front() and back() need a non-empty text and size() - 2 must not wrap around.
    if (text.size() < 2 || text.front() != '(' || text.back() != ')' ||
        !numberListText(text.substr(1, text.size() - 2), numbers) || int(numbers.size()) != c) {
      r.wrongKind(line, s, given);
    }
    for (int i = 0; i < c; ++i) {
      if (!std::isfinite(numbers[size_t(i)])) {
        r.wrongKind(line, s, given);
      }
      if (store) {
        static_cast<t_Ratios *>(s.rawptr)->data()[i] = float(numbers[size_t(i)]);
      }
    }
    return;
  }
  default:
    return;
  }
}

// Everything of one setting's element but its value: only the attributes the
// setting has, the per-height ones complete and within the setting's rules,
// a field or overhang block complete; then the lenient reader's checks of
// sizes and packed data.
void checkElementParts(const std::string &file, const TiXmlElement *e, const t_setting_nfo &s,
                       t_CheckedRead &r)
{
  // The counts come first because knownAttribute needs them to tell whether an indexed name lies
  // within its range.
  const long long keys = checkedCount(file, e, s, "num_key_values");
  const long long ratios = checkedCount(file, e, s, "num_key_ratios");
  for (const TiXmlAttribute *a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
    if (!knownAttribute(a->Name(), s, keys, ratios)) {
      // The attribute's own line is named when TinyXML has one for it, otherwise that of the
      // element.
      refuseAt(file, a->Row() > 0 ? a->Row() : e->Row(),
               "setting '" + s.name.str() + "' has no attribute '" + a->Name() + "'");
    }
  }
  const bool perHeight = (s.flags & I::e_CanBePerLayer) != 0;
  // Height keys on values are for float, int and bool settings that carry the per-layer flag.
  // Ratio settings have their own keys, tested next.
  if (keys > 0 && (!perHeight || (s.type != I::e_Float && s.type != I::e_Int && s.type != I::e_Bool))) {
    refuseAt(file, e->Row(), "setting '" + s.name.str() + "' cannot vary with height");
  }
  if (ratios > 0 && (!perHeight || s.type != I::e_Ratios)) {
    refuseAt(file, e->Row(), "setting '" + s.name.str() + "' has no per-height ratios");
  }
  // Together with knownAttribute this makes the set of keys exact: for a count of 3, indices 000
  // to 002 must be there in full, and 003 has already been refused as unknown.
  for (long long i = 0; i < keys; ++i) {
    const std::string k = "key_values:" + index3(int(i));
    const double h = requiredNumber(file, e, s, k + ":key");
    const double v = requiredNumber(file, e, s, k + ":value");
    // Called here for its check and any warning; the returned number is dropped.
    // loadCheckedSettings_xml calls r.number again after storing the keys and keeps the result
    // then. The float rounding matches what readExtras stores.
    r.number(e->Row(), s, double(float(v)), " at height " + numberText(float(h)) + " mm");
  }
  for (long long i = 0; i < ratios; ++i) {
    const std::string k = "key_ratios:" + index3(int(i));
    requiredNumber(file, e, s, k + ":key");
    for (int j = 0; j < 5; ++j) {
      requiredNumber(file, e, s, k + ":value:" + index3(j));
    }
  }
  const char *displayOnly = e->Attribute("key_values_display_only");
  // Stricter than readExtras, which takes any non-zero number as true. Leaving the attribute out
  // is allowed.
  if (displayOnly != nullptr && std::string(displayOnly) != "0" && std::string(displayOnly) != "1") {
    refuseAt(file, e->Row(),
             "setting '" + s.name.str() + "': key_values_display_only takes 0 or 1: '" + displayOnly +
                 "' given");
  }
  const char *const c_FieldNumbers[] = {"field_sx",           "field_sy",           "field_sz",
                                        "field_box_mm_min_x", "field_box_mm_min_y", "field_box_mm_min_z",
                                        "field_box_mm_max_x", "field_box_mm_max_y", "field_box_mm_max_z"};
  // Either attribute announces a field, and from then on the three sizes, the six box numbers and
  // the packed data must all be present.
  if (e->Attribute("field") != nullptr || e->Attribute("field_sx") != nullptr) {
    for (const char *name : c_FieldNumbers) {
      requiredNumber(file, e, s, name);
    }
    if (e->Attribute("field") == nullptr) {
      refuseAt(file, e->Row(), "setting '" + s.name.str() + "' lacks its attribute 'field'");
    }
  }
  if (e->Attribute("overhang_points_num") != nullptr) {
    for (const char *name :
         {"overhang_points_slices_num", "overhang_points_world_corner_mm_x",
          "overhang_points_world_corner_mm_y", "overhang_points_xy_mm_per_int", "overhang_points_edited"}) {
      requiredNumber(file, e, s, name);
    }
  }
  long long numKeyValues = 0, numKeyRatios = 0, fieldSx = 0, numOverhang = 0;
  numKeyValues = parseInteger(e->Attribute("num_key_values"));
  numKeyRatios = parseInteger(e->Attribute("num_key_ratios"));
  fieldSx = parseInteger(e->Attribute("field_sx"));
  numOverhang = parseInteger(e->Attribute("overhang_points_num"));
  // Read into a local that is thrown away. The point is to let readExtras refuse bad heights,
  // sizes and packed data now, while no record has been changed; the loader reads the same
  // attributes again when it applies them.
  t_XmlExtras x;
  readExtras(file, Attributes(e), s, numKeyValues, numKeyRatios, fieldSx, numOverhang, x);
  // The same rule as in applyElement, judged against the record as it stands before the file is
  // applied.
  const bool keysAfter = (x.hasKeyValues ? !x.keyValues.empty() : !s.key_values.empty()) ||
                         (x.hasKeyRatios ? !x.keyRatios.empty() : !s.rare().key_ratios.empty());
  checkKeysOrField(file, s.name, keysAfter, x.hasField ? x.field.size() > 0 : s.hasField());
}

// The nodes of the document in document order, without recursion.
template <class F> void visitInOrder(TiXmlDocument &doc, F f)
{
  std::vector<TiXmlNode *> stack;
  // Pushed last to first, so the first child is popped first. A tree A(B, C), D comes out as A, B,
  // C, D, which makes the first problem reported the first one in the file. The document node
  // itself is not visited.
  for (TiXmlNode *c = doc.LastChild(); c != nullptr; c = c->PreviousSibling()) {
    stack.push_back(c);
  }
  while (!stack.empty()) {
    TiXmlNode *node = stack.back();
    stack.pop_back();
    f(node);
    // Children are pushed whatever `f` did with the node, so elements inside a wrapper, and inside
    // a setting's element, get their turn too.
    for (TiXmlNode *c = node->LastChild(); c != nullptr; c = c->PreviousSibling()) {
      stack.push_back(c);
    }
  }
}

// An element that only groups settings: no attributes, child elements.
bool isWrapper(const TiXmlElement *e)
{
  // An element with neither attributes nor child elements does not qualify, so the checked reader
  // looks it up as a setting.
  return e->FirstAttribute() == nullptr && e->FirstChildElement() != nullptr;
}

} // namespace

// ---- Value text ------------------------------------------------------------------

std::string xmlValueText(const t_setting_nfo &s)
{
  // A record without a variable gives "<missing>" for the types that hold a value. Both readers
  // recognise that marker and skip it, so such a file can be read back.
  const bool hasVariable = s.rawptr != nullptr;
  switch (s.type) {
  case I::e_Float:
    if (!hasVariable) {
      return "<missing>";
    }
    return s.num_components > 1 ? floatComponentsText(s) : numberText(*static_cast<const float *>(s.rawptr));
  case I::e_Int:
    return hasVariable ? std::to_string(*static_cast<const int *>(s.rawptr)) : "<missing>";
  case I::e_Bool:
    return hasVariable ? (*static_cast<const bool *>(s.rawptr) ? "True" : "False") : "<missing>";
  case I::e_String:
    return hasVariable ? *static_cast<const std::string *>(s.rawptr) : "<missing>";
  case I::e_Select:
    return hasVariable ? selectionText(s) : "<missing>";
  case I::e_Ratios:
    return hasVariable ? "(" + ratiosText(s) + ")" : "<missing>";
  // These types have no value text of their own; field and overhang data go into other attributes.
  // The empty "value" is still written, because the checked reader insists on the attribute.
  case I::e_Field:
  case I::e_Button:
  case I::e_OverhangPoints:
  case I::e_Frame:
    return "";
  default:
    return "<error>";
  }
}

// ---- Writing ----------------------------------------------------------------------

std::string writeSettingsXml(const t_SettingMap &settings)
{
  TiXmlDocument doc;
  // LinkEndChild hands the node to the document, which deletes it. Nodes are therefore made with
  // new and not freed here.
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
  for (const auto &kv : settings) {
    const t_setting_nfo &s = *kv.second;
    if (s.flags & I::e_Hidden) {
      continue;
    }
    TiXmlElement *e = new TiXmlElement(s.name.c_str());
    doc.LinkEndChild(e);
    addAttribute(e, "value", xmlValueText(s));
    // An empty list writes no count, and to the readers an absent count means "leave the record's
    // keys as they are", not "remove them". The same goes for the ratio keys, the field and the
    // overhang points below.
    if (!s.key_values.empty()) {
      addAttribute(e, "num_key_values", std::to_string(s.key_values.size()));
      for (size_t i = 0; i < s.key_values.size(); ++i) {
        const std::string k = "key_values:" + index3(int(i));
        addAttribute(e, k + ":key", fixedText(s.key_values[i].first));
        addAttribute(e, k + ":value", fixedText(s.key_values[i].second));
      }
      addAttribute(e, "key_values_display_only", s.key_values_display_only ? "1" : "0");
    }
    if (!s.rare().key_ratios.empty()) {
      addAttribute(e, "num_key_ratios", std::to_string(s.rare().key_ratios.size()));
      for (size_t i = 0; i < s.rare().key_ratios.size(); ++i) {
        const std::string k = "key_ratios:" + index3(int(i));
        addAttribute(e, k + ":key", fixedText(s.rare().key_ratios[i].first));
        for (int j = 0; j < 5; ++j) {
          addAttribute(e, k + ":value:" + index3(j), fixedText(s.rare().key_ratios[i].second.data()[j]));
        }
      }
      // Replaces the value in place when key values already set it.
      addAttribute(e, "key_values_display_only", s.key_values_display_only ? "1" : "0");
    }
    if (s.hasField()) {
      addAttribute(e, "field_sx", std::to_string(s.rare().field.xsize()));
      addAttribute(e, "field_sy", std::to_string(s.rare().field.ysize()));
      addAttribute(e, "field_sz", std::to_string(s.rare().field.zsize()));
      addAttribute(e, "field_box_mm_min_x", fixedText(s.rare().field_box_mm.mins.x));
      addAttribute(e, "field_box_mm_min_y", fixedText(s.rare().field_box_mm.mins.y));
      addAttribute(e, "field_box_mm_min_z", fixedText(s.rare().field_box_mm.mins.z));
      addAttribute(e, "field_box_mm_max_x", fixedText(s.rare().field_box_mm.maxs.x));
      addAttribute(e, "field_box_mm_max_y", fixedText(s.rare().field_box_mm.maxs.y));
      addAttribute(e, "field_box_mm_max_z", fixedText(s.rare().field_box_mm.maxs.z));
      // The sizes written above must describe this block exactly: on reading they give the texel
      // count, and four bytes per texel are what decodeBlock is asked for.
      addAttribute(e, "field", packAndEncode(s.rare().field.raw()->data(), s.rare().field.size() * 4));
    }
    if (!s.rare().overhang_points.empty()) {
      addAttribute(e, "overhang_points_num", std::to_string(s.rare().overhang_points.size()));
      // The points, like the slices below, are packed as the raw bytes of their structs, so the
      // memory layout of t_overhang_point and t_slice_position is part of the file format.
      // Changing a member's type or order changes what existing files mean.
      addAttribute(e, "overhang_points",
                   packAndEncode(reinterpret_cast<const unsigned char *>(s.rare().overhang_points.data()),
                                 unsigned(s.rare().overhang_points.size() * sizeof(t_overhang_point))));
      addAttribute(e, "overhang_points_slices_num", std::to_string(s.rare().overhang_points_slices.size()));
      addAttribute(
          e, "overhang_points_slices",
          packAndEncode(reinterpret_cast<const unsigned char *>(s.rare().overhang_points_slices.data()),
                        unsigned(s.rare().overhang_points_slices.size() * sizeof(t_slice_position))));
      addAttribute(e, "overhang_points_world_corner_mm_x",
                   fixedText(s.rare().overhang_points_world_corner_mm.x));
      addAttribute(e, "overhang_points_world_corner_mm_y",
                   fixedText(s.rare().overhang_points_world_corner_mm.y));
      addAttribute(e, "overhang_points_xy_mm_per_int", fixedText(s.rare().overhang_points_xy_mm_per_int));
      addAttribute(e, "overhang_points_edited", s.rare().overhang_points_edited ? "1" : "0");
    }
  }
  // TinyXML's own printing (declaration, then one line per element, values
  // quoted and escaped as TinyXML does), captured in memory.
  char *buffer = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buffer, &size);
  if (f == nullptr) {
    throw Fatal("[settings] cannot create the XML text in memory");
  }
  doc.SaveFile(f);
  // Buffer and size are only brought up to date when the stream is flushed or closed, so the close
  // has to come before the string is built. The buffer then belongs to the caller and is released
  // with free, as open_memstream allocates it with malloc.
  fclose(f);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

bool saveSettings_xml(std::string file, const t_SettingMap &settings)
{
  LibOrn::System::Time::Timer timer("EnumerableSettings::saveSettings", true);
  // The complete text is built before replaceFileContent is called, so an error while composing it
  // leaves the file on disk as it was.
  if (!replaceFileContent(file, writeSettingsXml(settings))) {
    std::cerr << "[settings] could not save file '" << file << "'." << std::endl;
    return false;
  }
  return true;
}

// ---- Reading ----------------------------------------------------------------------

namespace {

// The text of an XML settings file, opened without waiting on it (a FIFO
// or device put under its name is refused) and no larger than a Lua
// settings file may be; false with the reason in `why` otherwise.
bool readXmlSettingsText(const std::string &file, std::string &text, std::string &why)
{
  const size_t bound = maxLuaFileBytes();
  LibOrn::System::File::e_ReadFault fault = LibOrn::System::File::e_ReadDone;
  if (LibOrn::System::File::readInputFile(file.c_str(), text, &why, bound, &fault)) {
    return true;
  }
  const std::string unreadable = "it cannot be read: ";
  // An oversized file gets its own wording with the limit in bytes. Any other fault keeps the
  // reason readInputFile gave.
  if (fault == LibOrn::System::File::e_ReadTooLarge) {
    why = "the file is larger than " + std::to_string(bound) + " bytes, the most a settings file may have";
  } else {
    // rfind at position 0 tests for a prefix. It is removed so that "it cannot be read: X" becomes
    // "the file cannot be read: X" and does not say so twice.
    why = "the file cannot be read: " + (why.rfind(unreadable, 0) == 0 ? why.substr(unreadable.size()) : why);
  }
  return false;
}

// The document of a settings file read leniently; false, with the reason
// on standard error, for a file too deep, too large, unreadable, not XML
// or cut short inside one of its nodes (TinyXML takes such a node for a
// whole one, so a file cut in its declaration read as an empty one).
bool loadXmlSettingsDocument(const std::string &file, TiXmlDocument &doc)
{
  std::string text, why;
  if (!readXmlSettingsText(file, text, why)) {
    std::cerr << red << "[settings] '" << file << "': " << why << gray << std::endl;
    return false;
  }
  // Tested on the raw text, before TinyXML parses it, because the parser recurses for each nesting
  // level.
  if (LibOrn::System::xmlTextNestsDeeperThan(text)) {
    std::cerr << red << "[settings] '" << file << "' nests its elements deeper than "
              << LibOrn::System::c_MaxXmlNesting << " levels: not read" << gray << std::endl;
    return false;
  }
  // Parsed as a file is: TinyXML's own reading of a stream turns line ends
  // into line feeds before it parses.
  FILE *stream = fmemopen(&text[0], text.size(), "rb");
  // A stream that could not be opened counts as a failed parse and ends in the same warning.
  const bool parsed = stream != nullptr && doc.LoadFile(stream);
  if (stream != nullptr) {
    std::fclose(stream);
  }
  int line = 0;
  // Looked for only after a successful parse, since it is there to catch what TinyXML accepted.
  // After a failed parse the general warning stands alone.
  const std::string cut = parsed ? LibOrn::System::xmlUnclosedNode(text, line) : std::string();
  if (!parsed || !cut.empty()) {
    std::cerr << yellow << "[settings] Warning: could not read settings file '" << file << gray << std::endl;
    if (!cut.empty()) {
      std::cerr << yellow << "[settings] '" << file << "' line " << line << ": the file ends inside " << cut
                << gray << std::endl;
    }
    return false;
  }
  return true;
}

} // namespace

// The lenient load: false when the file is absent or its document cannot be loaded, true
// otherwise, even if no element matched a setting. Elements are applied as they are visited, so
// when readExtras throws at one, those visited before it stay applied. loadCheckedSettings_xml
// checks the whole file before it applies anything.
bool loadSettings_xml(std::string file, t_SettingMap &settings)
{
  LibOrn::System::Time::Timer timer("EnumerableSettings::loadSettings", true);
  std::cerr << "[settings] file '" << file << "'." << std::endl;
  if (!LibOrn::System::File::exists(file.c_str())) {
    std::cerr << "[settings] No settings file '" << file << "' found." << std::endl;
    return false;
  }
  TiXmlDocument doc;
  if (!loadXmlSettingsDocument(file, doc)) {
    return false;
  }
  std::cerr << "[settings] Reading settings file '" << file << "'" << std::endl;
  // visitElements goes through siblings from last to first, so of two sibling elements for one
  // setting the first in the file is applied last.
  visitElements(doc, [&](TiXmlElement *e) {
    applyElement(file, e, settings);
    return true;
  });
  return true;
}

// An empty result has several meanings: no file, a document that would not load, no element of
// that name with a value, or a value that is itself empty. The text is returned as written,
// without the marker and type handling of the loaders.
std::string loadSettingValueFromFile_xml(const std::string &file, const std::string &key)
{
  if (!LibOrn::System::File::exists(file.c_str())) {
    std::cerr << "[settings] No settings file '" << file << "' found." << std::endl;
    return "";
  }
  TiXmlDocument doc;
  if (!loadXmlSettingsDocument(file, doc)) {
    return "";
  }
  std::cerr << "[settings] Reading settings file '" << file << "'" << std::endl;
  std::string result;
  visitElements(doc, [&](TiXmlElement *e) {
    const char *value = e->Attribute("value");
    // An element of the right name without "value" does not end the search; the walk goes on to
    // the next one.
    if (key == e->Value() && value != nullptr) {
      result = value;
      return false;
    }
    return true;
  });
  return result;
}

namespace {

// The checks of a checked read that need no setting: the file is readable
// and not too large, nests no deeper than TinyXML can take, is UTF-8,
// well-formed XML and not cut inside a node.
// Returns where TinyXML stopped in `text`.
const char *parseCheckedXml(const std::string &file, std::string &text, TiXmlDocument &doc)
{
  std::string why;
  // `text` is the caller's because the returned pointer points into it: the string must stay alive
  // and unchanged for as long as that pointer is used.
  if (!readXmlSettingsText(file, text, why)) {
    refuseAt(file, 0, why);
  }
  if (LibOrn::System::xmlTextNestsDeeperThan(text)) {
    refuseAt(file, 0,
             "the elements nest deeper than " + std::to_string(LibOrn::System::c_MaxXmlNesting) + " levels");
  }
  // Comes before the parse, which is told to take the text as UTF-8.
  refuseNonUtf8(file, text);
  const char *end = doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc.Error()) {
    refuseAt(file, doc.ErrorRow(), std::string("the file is not well-formed XML: ") + doc.ErrorDesc());
  }
  int line = 0;
  // Asked after the error test because TinyXML may report no error for a file that stops inside a
  // node.
  const std::string cut = LibOrn::System::xmlUnclosedNode(text, line);
  if (!cut.empty()) {
    refuseAt(file, line, "the file ends inside " + cut);
  }
  return end;
}

} // namespace

void checkSettingsFileForm_xml(const std::string &file)
{
  std::string text;
  TiXmlDocument doc;
  // Just the checks that need no setting. The document and the stop position are dropped, and no
  // setting name or value is looked at.
  parseCheckedXml(file, text, doc);
}

// False is returned only for a file that does not exist; a problem inside it goes to refuseAt. The
// work is in two passes: the first checks each element and collects it with its record, the second
// stores. The records keep their state until the last element has been checked.
bool loadCheckedSettings_xml(const std::string &file, t_SettingMap &settings)
{
  LibOrn::System::Time::Timer timer("EnumerableSettings::loadSettings", true);
  if (!LibOrn::System::File::exists(file.c_str())) {
    std::cerr << "[settings] No settings file '" << file << "' found." << std::endl;
    return false;
  }
  std::string text;
  TiXmlDocument doc;
  const char *end = parseCheckedXml(file, text, doc);
  // TinyXML stops at text between the top-level elements and drops the
  // rest of the file without a word.
  const size_t stop = end != nullptr ? size_t(end - text.c_str()) : text.size();
  // Blanks after the last node are fine; anything else was left unparsed.
  const size_t rest = text.find_first_not_of(" \t\r\n", std::min(stop, text.size()));
  if (rest != std::string::npos) {
    const int line = 1 + int(std::count(text.begin(), text.begin() + long(rest), '\n'));
    // Quotes the leftover text up to the end of its line only. Without a further line feed the
    // length comes out huge and substr cuts it at the end of the text.
    refuseAt(file, line,
             "text outside the settings: '" + text.substr(rest, text.find('\n', rest) - rest) + "'");
  }
  // Every node first, nothing applied until the whole file has passed.
  t_CheckedRead checks{file, {}};
  std::map<std::string, int> seen; // key -> line
  // The pointers stay valid because the document and the settings map outlive the second pass,
  // which therefore needs no lookup of its own.
  std::vector<std::pair<TiXmlElement *, t_setting_nfo *>> elements;
  visitInOrder(doc, [&](TiXmlNode *node) {
    // A setting keeps its data in attributes, so a text node is refused wherever it stands, inside
    // an element as well as between them.
    if (TiXmlText *t = node->ToText()) {
      refuseAt(file, t->Row(), std::string("text outside the settings: '") + t->Value() + "'");
    }
    TiXmlElement *e = node->ToElement();
    // Comments and the declaration are passed over here. For a wrapper just the element itself is
    // skipped; visitInOrder still brings its children.
    if (e == nullptr || isWrapper(e)) {
      return;
    }
    auto it = settings.find(e->Value());
    if (it == settings.end()) {
      // The lines below use the iterator, so this relies on refuseAt not returning.
      refuseAt(file, e->Row(), unknownSetting(settings, e->Value()));
    }
    // emplace does not overwrite: for a repeated key it returns the existing entry, whose line is
    // then named as the first one.
    const auto first = seen.emplace(it->first, e->Row());
    if (!first.second) {
      refuseAt(file, e->Row(),
               "'" + it->first.str() + "' is set twice (first on line " +
                   std::to_string(first.first->second) + ")");
    }
    t_setting_nfo &s = *it->second;
    const char *value = e->Attribute("value");
    if (value == nullptr) {
      refuseAt(file, e->Row(), "setting '" + s.name.str() + "' lacks its attribute 'value'");
    }
    // A marker counts as "no value given", as in the lenient reader, but the other attributes are
    // still checked.
    if (hasValue(s) && std::string(value) != "<missing>" && std::string(value) != "<error>") {
      takeValueText(file, e, s, value, checks, false);
    }
    checkElementParts(file, e, s, checks);
    elements.emplace_back(e, &s);
  });
  // Printed once all elements have passed, so a refused file does not show warnings about its
  // settings first.
  checks.printWarnings();
  std::cerr << "[settings] Reading settings file '" << file << "'" << std::endl;
  // A second collector for the storing pass, which repeats the checks of the first. What it
  // collects is not printed, so a warning does not appear twice.
  t_CheckedRead quiet{file, {}};
  for (const auto &element : elements) {
    TiXmlElement *e = element.first;
    t_setting_nfo &s = *element.second;
    const std::string value = e->Attribute("value");
    if (hasValue(s) && value != "<missing>" && value != "<error>") {
      takeValueText(file, e, s, value, quiet, true);
    }
    t_XmlExtras x;
    // Read again rather than kept from the first pass, where checkElementParts used the result
    // only for checking.
    readExtras(file, Attributes(e), s, parseInteger(e->Attribute("num_key_values")),
               parseInteger(e->Attribute("num_key_ratios")), parseInteger(e->Attribute("field_sx")),
               parseInteger(e->Attribute("overhang_points_num")), x);
    applyExtras(x, s);
    // Runs after applyExtras because only then are the new keys in the record. Each value is
    // replaced by what r.number makes of it, as takeValueText does for the plain value. Keys the
    // record already had, with none in the file, are left alone.
    if (x.hasKeyValues) {
      for (auto &kv : s.key_values) {
        kv.second = quiet.number(e->Row(), s, kv.second);
      }
    }
  }
  return true;
}

} // namespace EnumerableSettingsPersistence

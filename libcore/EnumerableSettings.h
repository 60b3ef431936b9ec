#pragma once
// The settings registry: one EnumerableSettings per parameter set (a service,
// a machine settings set, the per-user environment, the script tweaks).
//
// A setting is described by a record, t_setting_nfo, that points at a
// variable owned by whoever declared the setting: the owner reads its own
// member directly, while the settings panel, the settings files, scripts and
// plug-ins reach the same variable through the record.  The registry never
// owns those variables, so the owner must outlive every use of its registry.
//
// Records are shared through AutoPtr; the registry files each one under its
// key and under its group.  Lookups and assignments of undeclared keys are
// silent no-ops; duplicate declarations are refused without a message.

#include "BrivoInterface/EnumerableSettingsInterface.h"
#include "LibOrn/CppHelpers/SharedText.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Memory/DHAutoPtr.h"
#include "libcore/OverhangPoint.h"
#include "libcore/SlicePosition.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

class CSGTree;

class EnumerableSettings : public BrivoInterface::EnumerableSettingsInterface
{
public:
  template <class T> using AutoPtr = LibOrn::Memory::Pointer::AutoPtr<T>;
  template <class T> using DHAutoPtr = LibOrn::Memory::Pointer::DHAutoPtr<T>;
  typedef LibOrn::Math::Tuple<float, 5> t_Ratios;
  typedef LibOrn::Memory::Array::Array3D<LibOrn::Math::Tuple<unsigned char, 4>> t_Field;

  struct t_setting_nfo;

  // Base of the tool windows attached to a setting (the layer-thickness
  // optimiser is one); the settings panel drives them.
  class SettingOptimizer
  {
  public:
    virtual ~SettingOptimizer() {}
    // Starts the tool on a scene for the setting it is attached to.
    virtual void start(DHAutoPtr<CSGTree> scene, AutoPtr<t_setting_nfo> setting) = 0;
    virtual bool started() = 0;
    virtual void renderGUI(bool &open, bool &apply) = 0;
    virtual void close() = 0;
  };

  struct t_setting_rare; // defined after the record

  // Owner of a record's t_setting_rare: none until the first write; a copy
  // gets a block of its own (never the original's), so copied records and
  // snapshots can be changed apart.
  class RareBlock
  {
  public:
    RareBlock();
    ~RareBlock();
    RareBlock(const RareBlock &other);
    RareBlock &operator=(const RareBlock &other);
    RareBlock(RareBlock &&other) noexcept;
    RareBlock &operator=(RareBlock &&other) noexcept;
    const t_setting_rare *get() const { return m_Block.get(); }
    // The block, made with the defaults when there is none yet.
    t_setting_rare &make();

  private:
    std::unique_ptr<t_setting_rare> m_Block;
  };

  // The record of one setting.  Plain data; every member is public but the
  // rarely held state, reached through rare() and editRare().
  struct t_setting_nfo
  {
    e_Type type = e_None;
    e_Flags flags = e_Flags(0);
    void *rawptr = nullptr;        // the owner's value variable, of the type `type` names
    void *rawptr_min = nullptr;    // lower bound variable, null when unbounded below
    void *rawptr_max = nullptr;    // upper bound variable, null when unbounded above
    int num_components = 0;        // float components handled: 1, 4 for e_Ratios, 16 for a frame (e_Float)
    std::function<bool()> visible; // empty: always shown
    // The key, unique within a registry; both maps of the registry key the
    // record by this same copy.
    LibOrn::CppHelpers::SharedText name;
    // Shared with every record of equal text (one per brush of a family):
    // the name the panel shows, the key of the record's entry in groups(),
    // the description (may be empty).
    LibOrn::CppHelpers::SharedText label;
    LibOrn::CppHelpers::SharedText group;
    LibOrn::CppHelpers::SharedText tooltip;
    int rank = 0; // order within the group in the panel
    e_Units units = e_NoUnit;
    std::vector<std::string> selections; // choices of an e_Select setting
    void (*on_change)(void *) = nullptr; // called by the panel when the choice changes
    void *on_change_data = nullptr;      // not owned
    bool created_by_script = false;
    bool set_by_script = false;
    // Made by memberRecord for a family member that waits: never filed.
    bool member_copy = false;
    // Per-height values: (height mm, value), ascending by height.
    std::vector<std::pair<double, double>> key_values;
    bool key_values_display_only = false; // made by the layer-thickness optimiser
    // Scratch of the Lua settings writer (numbered key families).
    int numbered_max_index = 0;
    bool numbered_written = true;

    t_setting_nfo() {}

    // True when the field grid holds texels.
    bool hasField() const;

    // The rarely held state for reading: the record's block, or the shared
    // block of defaults when nothing was ever written to it.  Never
    // allocates, so loops over every record may read it freely.
    const t_setting_rare &rare() const
    {
      if (m_Rare.get() == nullptr) {
        return noRare();
      }
      return *m_Rare.get();
    }
    // The rarely held state for writing: makes the record's block on first
    // use.  Only for code that changes it; reads go through rare().
    t_setting_rare &editRare() { return m_Rare.make(); }
    // True when the record has a block of its own (something was written).
    bool hasRare() const { return m_Rare.get() != nullptr; }

  private:
    static const t_setting_rare &noRare();
    RareBlock m_Rare;
  };

  // What only a few records ever hold (a button's action, an overhang point
  // list, a picked frame, a painted field, per-height ratios, a tool
  // window, choices not offered).  A record holds one only once something
  // was written to it; t_setting_nfo::rare() gives the defaults below to a
  // record without one.
  struct t_setting_rare
  {
    // Choices an e_Select setting knows but does not offer here (never among
    // `selections`), each with what would offer it ("needs
    // restricted_functionality 1 in the per-user settings"): a script or a
    // file asking for one is told why instead of "no such choice".
    std::vector<std::pair<std::string, std::string>> unavailable_selections;
    std::function<void()> on_click; // action of an e_Button setting
    bool parameters_open = false;   // an e_Button's toggle, also its value variable
    std::vector<t_overhang_point> overhang_points;
    std::vector<t_slice_position> overhang_points_slices;
    LibOrn::Math::Tuple<float, 2> overhang_points_world_corner_mm; // corner of the integer grid, mm
    float overhang_points_xy_mm_per_int = 0.0f;                    // mm per grid unit
    bool overhang_points_edited = false;
    LibOrn::Math::Tuple<float, 3> frame_point; // picked point of an e_Frame setting
    LibOrn::Math::Tuple<float, 3> frame_normal;
    bool frame_set = false;
    float frame_radius = 1.0f;
    AutoPtr<SettingOptimizer> optimizer;
    // Per-height mixing ratios of an e_Ratios setting: (height mm, ratios),
    // ascending by height.
    std::vector<std::pair<float, t_Ratios>> key_ratios;
    // Painted 3D field, x fastest then y then z; byte 0 of a texel is what
    // position queries read.  A record holds key values or a field, not both.
    t_Field field;
    LibOrn::Geometry::AAB<3, float> field_box_mm; // box the field grid spans, mm
    t_Ratios field_fill_values = t_Ratios(0.5f);
    t_Ratios field_brush_values = t_Ratios(0.5f);
    bool field_no_shading = false;
  };

  // Orders group names by their rank in a registry; a group without a rank
  // counts as the largest int.  Groups of equal rank are equivalent.
  struct sort_by_group_rank
  {
    const EnumerableSettings *m_Settings;
    explicit sort_by_group_rank(const EnumerableSettings *s) : m_Settings(s) {}
    bool operator()(const std::string &a, const std::string &b) const;
  };

  // A plug-in's handle on one record (see SettingInterface).  Holds a
  // reference: the record outlives the registry's copy while a handle lives.
  class Setting : public SettingInterface
  {
  public:
    explicit Setting(const AutoPtr<t_setting_nfo> &record) : m_Setting(record) {}
    ~Setting() override;
    bool isPerLayerSetting() const override;
    bool isFieldSetting() const override;
    void getValue(bool &value) const override;
    void getValue(int &value) const override;
    void getValue(float &value) const override;
    void getValue(std::string &value) const override;
    void setValue(bool value) override;
    void setValue(int value) override;
    void setValue(float value) override;
    void setValue(std::string value) override;
    e_Type getType() const override;
    e_Units getUnits() const override;
    e_Flags getFlags() const override;
    double valueAtHeight(double height_mm) const override;
    double valueAtPosition(LibOrn::Math::Tuple<float, 3> position_mm) const override;

  private:
    AutoPtr<t_setting_nfo> m_Setting;
  };

  // Keyed by the records' own names (a copy of the pointer, not of the
  // text), in std::string order; std::less<> looks a key up by std::string
  // or C string as it is.
  typedef std::map<LibOrn::CppHelpers::SharedText, AutoPtr<t_setting_nfo>, std::less<>> t_SettingMap;
  typedef std::map<std::string, t_SettingMap> t_GroupMap;

  EnumerableSettings();
  EnumerableSettings(const EnumerableSettings &) = delete;
  EnumerableSettings &operator=(const EnumerableSettings &) = delete;

  // ---- Plug-in face -------------------------------------------------------
  ~EnumerableSettings() override;

  // For a process about to end: registries destroyed from then on keep
  // their records instead of freeing them one by one (tens of thousands of
  // them, a noticeable part of a short run); the owners' destructors still
  // run as before.  Never undone.
  static void keepRecordsAtExit();
  std::unique_ptr<SettingInterface> getSettingByName(const std::string &key) const override;
  std::unique_ptr<SettingInterface>
  addSelectionFromPlugin(int *value, const std::string &key, const std::vector<std::string> &selections,
                         const std::string &label, const std::string &group, const std::string &tooltip,
                         int rank, void (*onChange)(void *), void *onChangeData,
                         std::function<bool()> visible, e_Units units, e_Flags flags) override;
  std::unique_ptr<SettingInterface>
  addTypedSettingFromPlugin(e_Type type, void *value, void *min, void *max, const std::string &key,
                            const std::string &label, const std::string &group, const std::string &tooltip,
                            int rank, std::function<bool()> visible, e_Units units, e_Flags flags) override;

  // ---- Settings files ---------------------------------------------------
  // The extension chooses the format: exactly "xml" or "lua".  Any other
  // prints "[settings] Extension '<ext>' not supported." and gives false
  // without touching a file.  Loading applies the values the file names onto
  // this registry and leaves every other setting alone; bad content (a
  // packed field that does not inflate, field sizes out of range, NaN
  // heights, key values together with a field, precompiled Lua) raises
  // LibOrn::Errors::Fatal naming the file.  Saving writes a temporary file
  // beside the target and renames it, so a failed save keeps the old file.
  virtual bool loadSettings(std::string file);
  // Reads a settings file that a user or a script hands over, with the
  // checks of every value from outside (fitValue, fitChoice, the kinds of
  // allowedValues) and of the file's own form: each global or element
  // names a setting (or the base of a numbered family), once, with a value
  // of its kind and only the parts the setting has; the text is UTF-8.  A
  // value beyond a bound is clamped with one warning on standard error.  Any
  // other fault raises LibOrn::Errors::Fatal "[settings] '<file>' line <n>:
  // <what>" before anything is applied (so does an extension other than
  // "lua" and "xml").  False, nothing applied, when the file is missing.
  bool loadCheckedSettings(const std::string &file);
  // The checks of loadCheckedSettings that need no setting (the file is
  // readable, not too large, UTF-8, not empty, well-formed and whole XML),
  // for a caller that reads one value of the file before loading it.  Other
  // extensions pass: loadCheckedSettings refuses them.
  static void checkSettingsFileForm(const std::string &file);
  // `header` goes into the first comment line of a Lua file; XML ignores it.
  virtual bool saveSettings(std::string file, std::string header);
  // The stored text of one key, or the empty text (missing file, unreadable
  // file, key absent).  The registry is not touched.
  virtual std::string loadSettingValueFromFile_xml(std::string file, std::string key);
  virtual std::string loadSettingValueFromFile_lua(std::string file, std::string key);

  // ---- Values kept in memory ---------------------------------------------
  // What a settings file would keep of every setting (its value, per-height
  // keys, field, overhang points and picked frame), taken without a file and
  // put back exactly: for code that lets scripts change the values for a
  // while and then wants the user's values again.
  //
  // A snapshot made empty and filled with keep() holds only the records
  // kept, each as it was when first kept: for code that knows which records
  // it is about to change, where copying tens of thousands of them would
  // cost more than the change.
  class ValueSnapshot
  {
  public:
    ValueSnapshot();
    ~ValueSnapshot();
    ValueSnapshot(ValueSnapshot &&) noexcept;
    ValueSnapshot &operator=(ValueSnapshot &&) noexcept;

    // Adds what `record` holds now, unless this snapshot holds that record
    // already (a full capture holds every record declared at the time).
    void keep(const AutoPtr<t_setting_nfo> &record);

    struct t_Entry; // one record's values, defined with the snapshot code

  private:
    friend class EnumerableSettings;
    std::vector<t_Entry> m_Entries;
    bool m_Full = false; // made by captureValues
    std::unordered_set<const t_setting_nfo *> m_Kept;
  };
  ValueSnapshot captureValues() const;
  // Settings declared since the capture keep their values; settings
  // removed since are left alone.  Kept records are put back the last kept
  // first, so that two records sharing one variable leave it as it was.
  void restoreValues(const ValueSnapshot &snapshot);

  // ---- Assignment from text ------------------------------------------------
  // Stores a value given in the settings files' text form ("<error>" and
  // "<missing>" are ignored, as are undeclared keys).  Numbers that cannot be
  // read become 0 (then clamped); e_Bool is true for "True", "true", "1";
  // e_String keeps the whole text; e_Select takes the index of the entry
  // equal to the text (unchanged when none is); e_Ratios reads "(a,b,...)".
  // `plain` is for overrides that give some keys side effects: with plain
  // true they must store the text like this implementation.
  virtual void setStringValue(const std::string &key, const std::string &text, bool plain);

  // ---- Groups ----------------------------------------------------------------
  // The groups to show for a scene with their ranks; here every group.
  virtual std::map<std::string, int> groupsFromScene(const DHAutoPtr<CSGTree> &scene);
  // All group names, lowest rank first (order among equal ranks unspecified).
  virtual void getGroupsSortedByRankFromScene(const DHAutoPtr<CSGTree> &scene,
                                              std::vector<std::string> &groups);

  // ---- Declaring settings ------------------------------------------------
  // Typed declaration: T is float, int, bool, Tuple<float,5> or void.  `min`
  // and `max` may each be null.  Returns null, changing nothing, when the key
  // is already declared.
  template <class T>
  AutoPtr<t_setting_nfo>
  addSetting(T *value, typename std::common_type<T>::type *min, typename std::common_type<T>::type *max,
             const std::string &key, const std::string &label, const std::string &group,
             const std::string &tooltip, int rank, std::function<bool()> visible, e_Units units,
             e_Flags flags, AutoPtr<SettingOptimizer> optimizer = AutoPtr<SettingOptimizer>());

  // Typed declaration without bounds.
  template <class T>
  AutoPtr<t_setting_nfo> addSetting(T *value, const std::string &key, const std::string &label,
                                    const std::string &group, const std::string &tooltip, int rank,
                                    std::function<bool()> visible, e_Units units, e_Flags flags,
                                    AutoPtr<SettingOptimizer> optimizer = AutoPtr<SettingOptimizer>())
  {
    return addSetting<T>(value, nullptr, nullptr, key, label, group, tooltip, rank, visible, units, flags,
                         optimizer);
  }

  // A setting whose only value is its painted 3D field (e_Field).  An
  // existing key raises the checked-pointer Fatal and changes nothing.
  AutoPtr<t_setting_nfo> addSetting(const std::string &key, const std::string &label,
                                    const std::string &group, const std::string &tooltip, int rank,
                                    std::function<bool()> visible, e_Units units, e_Flags flags,
                                    AutoPtr<SettingOptimizer> optimizer = AutoPtr<SettingOptimizer>());

  // A button (e_Button); its value variable is its own parameters_open.  An
  // existing key raises the checked-pointer Fatal and changes nothing.
  AutoPtr<t_setting_nfo> addSetting(const std::string &key, const std::string &label,
                                    const std::string &group, const std::string &tooltip, int rank,
                                    bool withParameters, std::function<void()> onClick,
                                    std::function<bool()> visible);

  // A choice (e_Select) whose index lives in *value.  An existing key is
  // refused like the typed declaration: the result is null and the
  // registry keeps its record.
  AutoPtr<t_setting_nfo> addSelectSetting(int *value, const std::string &key,
                                          const std::vector<std::string> &selections,
                                          const std::string &label, const std::string &group,
                                          const std::string &tooltip, void (*onChange)(void *),
                                          void *onChangeData, int rank, std::function<bool()> visible,
                                          e_Units units, e_Flags flags,
                                          AutoPtr<SettingOptimizer> optimizer = AutoPtr<SettingOptimizer>());

  // The overhang point list (e_OverhangPoints), last in its group.
  AutoPtr<t_setting_nfo> addOverhangPointList(const std::string &key, const std::string &group);

  // Files a record built elsewhere (shared, not copied).  Existing key or
  // group entries are left unchanged.  A null record raises the
  // checked-pointer Fatal before anything changes.
  void addSetting(AutoPtr<t_setting_nfo> record);

  // Sets a group's rank (smaller first), creating the entry when missing.
  void setGroupRank(std::string group, int rank);
  // Sets the title the panel shows for a group (service descriptions).
  void setGroupTitle(const std::string &group, const std::string &title) { m_GroupTitles[group] = title; }

  // Removes the record of `key` from the key map and from its group; a group
  // left empty loses its entry and its rank.  Unknown keys are ignored.  The
  // record itself lives on while others hold it.
  void removeSetting(const std::string &key);

  // ---- Families filed on demand --------------------------------------------
  // A family of `count` members declared alike (the brushes): declare(m)
  // declares member m, every key of which ends in "_<m>".  Member 0 is
  // declared at once; each other member when something first asks for one
  // of its keys (a lookup, an assignment, a declaration of the same key) or
  // for every record (settings(), groups(), the group ranks and titles,
  // settings files, snapshots).  Until then a member holds nothing but its
  // owner's variables, and the registry none of its records: a service with
  // 256 brushes keeps the records of the brushes a job uses.  declare must
  // only declare.  When a key of member 0 does not end in "_0", every
  // member is declared at once.
  //
  // `storage` tells where members keep their variables: what member 0 keeps
  // in [begin, begin + stride) member m keeps at the same offset from
  // begin + m * stride (an array of one record per member); a variable
  // outside every range is shared by all members.  Filing a member checks
  // that its records follow that rule.
  struct t_MemberStorage
  {
    const void *begin;
    size_t stride;
  };
  void declareFamily(int count, std::function<void(int)> declare, std::vector<t_MemberStorage> storage);
  // Appends `choice` to the choices of the e_Select setting `key` (a
  // waiting family member gets it when filed).  An undeclared key raises
  // the checked-pointer Fatal.
  void appendChoice(const std::string &key, const std::string &choice);
  // The record of member m of the family whose member 0 is `first`, for
  // assigning member m a value (a family's base value): the filed record,
  // or, while the member waits, a record made for this use alone, once, and
  // never filed (member_copy): member 0's description with member m's key,
  // group and variables.  Null when there is no such member.
  AutoPtr<t_setting_nfo> memberRecord(const AutoPtr<t_setting_nfo> &first, int m) const;
  // Files every member still waiting (what settings() does first).
  void fileAll() const;
  // Files the family member whose group is `group` ("Brush_3"), if one
  // waits.
  void fileGroup(const std::string &group) const;

  // ---- Lookup and typed assignment -----------------------------------------
  const t_SettingMap &settings() const
  {
    fileAll();
    return m_Settings;
  }
  // The records filed so far, without filing waiting family members: for
  // loops that only concern what a record holds beyond its owner's variable
  // (per-height values, fields, script marks, repaired values), which a
  // member nothing asked for cannot hold.  Not while another thread may
  // look a waiting key up.
  const t_SettingMap &filedSettings() const { return m_Settings; }
  const t_GroupMap &filedGroups() const { return m_Groups; }
  // Changes whenever a record is filed or removed: callers that keep a
  // selection of records compare it to know when to pick them again.
  std::uint64_t revision() const { return m_Revision; }
  const t_GroupMap &groups() const
  {
    fileAll();
    return m_Groups;
  }
  const std::map<std::string, int> &groupRanks() const
  {
    fileAll();
    return m_GroupRanks;
  }
  const std::map<std::string, std::string> &groupTitles() const
  {
    fileAll();
    return m_GroupTitles;
  }

  // A further reference to the record of `key`, null when undeclared.
  AutoPtr<t_setting_nfo> getSetting(const std::string &key) const;
  // The record of `key` without a further reference, null when undeclared:
  // the lookup for work that runs on several threads at once (the count of
  // an AutoPtr is not shared safely), valid while the record is declared.
  const t_setting_nfo *findSetting(const std::string &key) const;

  // Stores value through the record's variable, clamped by its bound
  // variables (operator< of T); a NaN is refused (the variable keeps its
  // value).  T must be the variable's type.  Undeclared keys and records
  // without a variable are ignored.
  template <class T> void setValue(std::string key, const T &value);
  // The same rule on any settings map (the file readers fill one).
  template <class T> static void setValueIn(t_SettingMap &settings, const std::string &key, const T &value);
  // The rule itself: stores value into *variable (the record's variable or
  // one component of it) clamped by the record's bound variables; false,
  // nothing stored, for a NaN.
  template <class T> static bool storeClamped(const t_setting_nfo &s, T *variable, const T &value);

  // ---- Value range and units ---------------------------------------------
  static std::string unitString(e_Units u);
  // The range over which field bytes map to values: 0..1 by default, the
  // bound variables of e_Float/e_Int settings, 0..100 for e_Percent, 0..360
  // for e_Degrees.  Other types than e_Float, e_Int, e_Bool, e_Ratios and
  // e_Field are a programming error (assertion "false").
  static void getParameter_min_max(const AutoPtr<t_setting_nfo> &setting, float &min, float &max);

  // ---- Checks of values from outside ---------------------------------------
  // What scripts (set_setting_value), settings files and printer profiles
  // give a setting goes through these, and only these, so that every road
  // in accepts and refuses the same values.  They read nothing but the
  // record's type, flags, bound variables and choices.
  //
  // A value fits, is clamped to a bound variable (`used` is then that
  // bound; the caller warns once), or is refused: `why` then says what the
  // setting takes, and the caller reports "setting '<key>' <why>: <value>
  // given" and fails.
  enum e_Fit
  {
    e_Fits,
    e_Clamped,
    e_Refused
  };
  struct t_Fit
  {
    e_Fit fit;
    double used;     // the value to store (a choice: its index); the asked one when refused
    std::string why; // of a refused value, e.g. "must be positive"
  };
  // A number for an e_Float, e_Int or e_Select record (a choice by its
  // index).  Refused: NaN and infinities; a fraction for an e_Int or a
  // choice; a choice index outside the list; a size (e_Size) that is
  // negative, or zero while the declared minimum is above zero; an e_Int
  // beyond the int range, an e_Float beyond the float range.  Other values
  // outside the bounds are clamped.
  // Records of other types fit every number.
  static t_Fit fitValue(const t_setting_nfo &s, double value);
  // A choice of an e_Select record by its text (exact bytes): its index, or
  // refused naming the choices (and why an unavailable one is not offered).
  static t_Fit fitChoice(const t_setting_nfo &s, const std::string &text);
  // The rule a refused size breaks: "must be positive" when the size's
  // minimum is above zero, "cannot be negative" otherwise.
  static std::string sizeRule(const t_setting_nfo &s);
  // What the record takes, after "takes": "a number from 0 to 400", "a
  // whole number of at least 1", "true or false", "a text", "one of 'wow',
  // 'b9j', 'png'", "4 mixing ratios", "a painted 3D field", "no value".
  static std::string allowedValues(const t_setting_nfo &s);
  // "setting '<key>' takes <allowedValues>": the refusal of a value of the
  // wrong kind, before ": <value> given".
  static std::string wrongType(const t_setting_nfo &s);
  // The key of `settings` (or the base of a numbered family) nearest to the
  // unknown `key` by edit distance, when one is near enough to be a typo;
  // empty otherwise.  For error messages: linear in the registry.
  static std::string nearestKey(const t_SettingMap &settings, const std::string &key);

  // ---- Values per height and per position --------------------------------
  // The value at `height` mm: the plain value (e_Float, e_Int, or e_Bool as
  // 0/1) without key values, otherwise the key values interpolated linearly
  // and held constant beyond both ends.  O(log keys), no allocation.
  static double valueAtHeight(double height, const AutoPtr<t_setting_nfo> &setting);
  static double valueAtHeight(double height, const t_setting_nfo &setting);
  double valueAtHeight(double height, const std::string &key) const;
  // Mixing ratios of an e_Ratios setting at `height` mm.
  static t_Ratios ratioAtHeight(double height, const AutoPtr<t_setting_nfo> &setting);
  // 1 - (trilinear sample of the field at `position` mm)/255; the setting
  // must hold a field.  Callers map it to a value as min + (max-min)*(1-r).
  static double valueAtPosition(LibOrn::Math::Tuple<float, 3> position,
                                const AutoPtr<t_setting_nfo> &setting);
  static double valueAtPosition(LibOrn::Math::Tuple<float, 3> position, const t_setting_nfo &setting);

protected:
  // Bookkeeping shared by every declaration: group rank and title, then the
  // two maps (never replacing an existing entry).
  void registerSetting(const AutoPtr<t_setting_nfo> &record);

private:
  template <class T> struct TypeOf;
  struct t_Family;
  // Files the family member `key` belongs to, when it waits (any thread).
  void fileMemberOf(const std::string &key) const;
  // Files the waiting members `name` names: a key's, or with `group` a
  // group's (the members of every family filing into that group).
  void fileMembersNamed(const std::string &name, bool group) const;
  // Files member `m` of `family`; the filing lock is held.
  void fileLocked(t_Family &family, int m) const;
  // The entry of `key` after filing its member, null when undeclared.
  const AutoPtr<t_setting_nfo> *lookup(const std::string &key) const;
  // Notes a record member 0 of `family` declares.
  static void noteFamilyKey(t_Family &family, const t_setting_nfo &record);
  // registerSetting with the settings map's position of the key (its lower
  // bound), which a declaration has looked up already.
  void registerSetting(const AutoPtr<t_setting_nfo> &record, t_SettingMap::iterator at);

  t_SettingMap m_Settings;
  t_GroupMap m_Groups;
  std::map<std::string, int> m_GroupRanks;
  std::map<std::string, std::string> m_GroupTitles;
  std::uint64_t m_Revision = 0;
  t_GroupMap::iterator m_LastGroup = m_Groups.end(); // group of the last declaration
  // Families filed on demand, and how many of their members still wait.
  // Filing holds m_FilingLock exclusively; lookups hold it shared while a
  // member waits, so that several threads may look keys up at once.
  std::vector<std::unique_ptr<t_Family>> m_Families;
  t_Family *m_Declaring = nullptr; // the family whose member 0 is being declared
  mutable std::vector<AutoPtr<t_setting_nfo>> *m_Filed = nullptr; // records of the member being filed
  mutable std::atomic<int> m_Waiting{0};
  mutable std::shared_mutex m_FilingLock;
};

// Trilinear sample of byte 0 of a field at normalised coordinates (u, v, w),
// 0..255; positions outside the grid take the nearest border texels.  The
// texel of integer position i is sampled exactly at u = i / sx.  An empty
// grid is a programming error (assertion).
double trilinear(const EnumerableSettings::t_Field &grid, float u, float v, float w);

// ---- Template definitions ---------------------------------------------------

template <> struct EnumerableSettings::TypeOf<float>
{
  static const e_Type c_Type = e_Float;
  static const int c_Components = 1;
};
template <> struct EnumerableSettings::TypeOf<int>
{
  static const e_Type c_Type = e_Int;
  static const int c_Components = 1;
};
template <> struct EnumerableSettings::TypeOf<bool>
{
  static const e_Type c_Type = e_Bool;
  static const int c_Components = 1;
};
template <> struct EnumerableSettings::TypeOf<LibOrn::Math::Tuple<float, 5>>
{
  static const e_Type c_Type = e_Ratios;
  static const int c_Components = 4; // of the five ratios only four are handled
};
template <> struct EnumerableSettings::TypeOf<void>
{
  static const e_Type c_Type = e_None;
  static const int c_Components = 1;
};

inline bool EnumerableSettings::t_setting_nfo::hasField() const
{
  return m_Rare.get() != nullptr && m_Rare.get()->field.size() > 0;
}

template <class T>
EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo>
EnumerableSettings::addSetting(T *value, typename std::common_type<T>::type *min,
                               typename std::common_type<T>::type *max, const std::string &key,
                               const std::string &label, const std::string &group, const std::string &tooltip,
                               int rank, std::function<bool()> visible, e_Units units, e_Flags flags,
                               AutoPtr<SettingOptimizer> optimizer)
{
  fileMemberOf(key);
  const auto at = m_Settings.lower_bound(key);
  if (at != m_Settings.end() && at->first == key) {
    return AutoPtr<t_setting_nfo>();
  }
  AutoPtr<t_setting_nfo> s(new t_setting_nfo());
  s->rawptr = static_cast<void *>(value);
  s->rawptr_min = static_cast<void *>(min);
  s->rawptr_max = static_cast<void *>(max);
  s->name = LibOrn::CppHelpers::SharedText::unrepeated(key);
  s->label = label;
  s->group = group;
  s->tooltip = tooltip;
  s->visible = visible;
  s->type = TypeOf<T>::c_Type;
  s->num_components = TypeOf<T>::c_Components;
  s->flags = flags;
  s->units = units;
  s->rank = rank;
  if (!optimizer.isNull()) {
    s->editRare().optimizer = optimizer;
  }
  s->key_values_display_only = false;
  registerSetting(s, at);
  return s;
}

namespace EnumerableSettingsDetail {
template <class T> bool isNaN(const T &)
{
  return false;
}
inline bool isNaN(const float &v)
{
  return v != v;
}
inline bool isNaN(const double &v)
{
  return v != v;
}
} // namespace EnumerableSettingsDetail

template <class T> bool EnumerableSettings::storeClamped(const t_setting_nfo &s, T *variable, const T &value)
{
  if (EnumerableSettingsDetail::isNaN(value)) {
    return false;
  }
  T v = value;
  if (s.rawptr_min != nullptr && v < *static_cast<const T *>(s.rawptr_min)) {
    v = *static_cast<const T *>(s.rawptr_min);
  }
  if (s.rawptr_max != nullptr && *static_cast<const T *>(s.rawptr_max) < v) {
    v = *static_cast<const T *>(s.rawptr_max);
  }
  *variable = v;
  return true;
}

template <class T>
void EnumerableSettings::setValueIn(t_SettingMap &settings, const std::string &key, const T &value)
{
  auto it = settings.find(key);
  if (it == settings.end() || it->second->rawptr == nullptr) {
    return;
  }
  storeClamped(*it->second, static_cast<T *>(it->second->rawptr), value);
}

template <class T> void EnumerableSettings::setValue(std::string key, const T &value)
{
  fileMemberOf(key);
  setValueIn(m_Settings, key, value);
}

#pragma once
// The filament-printing (FDM) settings: the value of every setting of a
// filament job, registered in the settings registry it inherits, and the
// printers, print profiles and materials that set them.
//
// The passes do not read these members while they run: the toolpath
// processor's stages and passes, the supports with the overhang detection,
// the cavity, the filament adaptors of the infill patterns and the G-code
// writer each read a record of their own (t_SliceParameters ... in
// ToolpathProcessor.h, t_BridgeSupportsParameters, t_CavityParameters,
// t_InfillPathParameters, t_GCodeParameters, ...), filled from the typed
// members once per job by its builder (sliceParameters(settings),
// gcodeParameters(settings, layers), ...).  The typed members are read
// directly by those builders, by the filament service (which derives from
// this class), by the printer profile's Lua state (every setting published
// as a global) and by the previewers (nozzles, grid step, layer height).
// Every registry record points at one of these members, so the members
// never move after construction: the per-brush records live in `brushes`,
// which keeps exactly 256 entries.
//
// There are always 256 brushes (0..255) and 64 extruders (0..63); a family
// member's key is its prefix followed by the index in decimal
// ("nozzle_diameter_mm_12"), its group "Brush_<b>" or "Extruder_<e>".
//
// The constructor only declares; the defaults are set by clearSettings(),
// which runs before every load of printer, profile, material or custom
// settings.  Everything here runs on the main thread.
//
// Printers are folders of Lua scripts under a root ".../brivo-printers/fff"
// (see MetricsFDMPrinters.cpp and libfdm/README.md).  Every Lua file they
// hold is outside input: it runs in a bounded sandbox (instruction and
// memory limits, binary chunks refused) with only the base and math
// libraries and the settings functions.

#include "libcore/MetricsAM.h"
#include "libcore/UserSettingsFile.h"

#include "LibOrn/Math/Tuple.h"

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct lua_State;

namespace BrivoInterface {
class IInfillerPlugin;
class IMachineCodePlugin;
class IPostProcessingPlugin;
} // namespace BrivoInterface

class MetricsFDM : public virtual MetricsAM
{
public:
  static const int c_NumExtruders = 64;
  static const int c_NumBrushes = 256;
  // Upper bounds of sizes that real machines stay far below: ten metres of
  // bed (or of anything on it), a polygon grid of 1 mm.  A nozzle has none
  // of its own: a job refuses one wider than its bed.
  static constexpr float c_MaxMachineSizeMM = 10000.0f;
  static constexpr float c_MaxGridScaleMM = 1.0f;

  // The print settings of one brush; each field is the storage of the
  // setting whose key is the field name, "_" and the brush number.
  struct t_Brush
  {
    bool print_perimeter;
    int extruder;        // 0..63
    int infill_extruder; // 0..63
    int num_shells;
    bool enable_different_top_bottom_covers;
    float cover_thickness_mm;
    float cover_thickness_top_mm;
    float cover_thickness_bottom_mm;
    float cover_filter_diameter_mm;
    float flow_multiplier;
    float speed_multiplier;
    bool fill_tiny_gaps;
    bool enable_curved_covers;
    bool enable_zigzag_cover_strict_ordering;
    float zigzag_cover_strict_ordering_angle;
    bool preserve_zigzag_strict_ordering;
    float cover_flow_multiplier;
    float shell_flow_multiplier;
    float bridging_flow_multiplier;
    float contour_offset_mm;
    bool enable_ironing;
    int ironing_type; // choice: 0 "Zigzag", 1 "Contour parallel"
    bool ironing_only_top;
    int ironing_nb_passes;
    float ironing_thickness_mm;
    float ironing_line_spacing_mm;
    float ironing_flow;
    float ironing_z_offset_mm;
    float ironing_speed_mm_per_sec;
    float max_backtrack_len_mm;
    bool force_backtrack;
    bool continuous_double_height;
    bool is_support;
    bool printed_first;
  };

  // A print profile or material script: its path and display name.
  struct t_SettingsScript
  {
    std::string path;
    std::string name; // in the interface language; may be empty
  };

  // language: interface language code ("en"); userSettingsFile: name of the
  // per-user settings file in the per-user folder ("brivo_settings.txt");
  // version: program version, header of saved custom settings; folder: when
  // not empty, the first folder searched for "brivo-printers/fff" and
  // "brivo-infillers"; valuesEndWithRun: endValuesWithRun from the start
  // (service mode), so that not even the printer selection of the
  // construction writes into the per-user folder.  Throws
  // LibOrn::Errors::Fatal when no printer folder can be found or it holds no
  // folder at all.
  MetricsFDM(std::string language, std::string userSettingsFile, std::string version,
             const std::string &folder, bool valuesEndWithRun = false);
  ~MetricsFDM() override;

  // ---- Printer selection (MetricsFDMPrinters.cpp) ---------------------------
  // Saves the custom settings of the printer being left when they are in use.
  virtual bool beforeSelectedPrinterChanged();
  // Rebuilds the profile and material lists of m_CurrentPrinter and loads its
  // settings; true when they loaded.
  virtual bool afterSelectedPrinterChanged();
  // "settings_" + current printer name + ".lua" ("[none]" without printer).
  std::string getSettingsFileName() override;
  // Resets to defaults and removes the settings that scripts declared.
  void clearSettings() override;
  // The printer's defaults, then `file` (empty: the per-printer custom
  // file).  Requires the custom entry (m_SelectedProfile == m_Profiles.size()).
  // A missing file only warns; false when the printer's features fail.  The
  // file is read with the checks of loadCheckedSettings (the per-printer one
  // too: the user edits it).  A refused file is reported in red and changes
  // nothing of itself; with m_RefusedCustomSettingsFail that is a Fatal
  // naming the file, the line and the key.  Otherwise a picked file leaves
  // the printer's defaults, and a refused per-printer file gives way to the
  // printer's first profile (when it has one and no script set the
  // printer), and is never written over until it loads.
  bool loadCustomSettings(std::string file) override;
  // What a script's load_settings asks: the printer the file names (its
  // "printer" value; the first printer when it names none), the custom
  // entry, the printer's defaults, then the file with every check of
  // loadCheckedSettings.  A missing or refused file raises
  // LibOrn::Errors::Fatal naming the file (and the line).
  void loadCheckedCustomSettings(const std::string &file);
  // Every setting into `file` (empty: the per-printer custom file, unless
  // it was refused when it was read), naming the current printer; the
  // header is always the version text.
  bool saveCustomSettings(std::string file, std::string header) override;
  // The printer's defaults only.
  virtual bool resetCustomSettings();

  // Wall thickness (mm) that infillers use for `brush` (0..255; assertion
  // otherwise): the nozzle diameter of the brush's infill extruder.
  float infillerWallThickness_mm(int brush) const override;
  // With `plain` false, key "printer" selects a printer by name and reloads
  // its settings (keeping the profile and material choices); anything else
  // is stored as by the registry.
  void setStringValue(const std::string &key, const std::string &text, bool plain) override;
  int getNumberOfExtruders() const override { return c_NumExtruders; }

  // Nozzle diameter of `extruder` (0..63; assertion otherwise) in integer
  // grid units (nozzle mm / xy_mm_per_int).
  float getNozzleDiameterFP_f(int extruder) const;
  // Position in m_InfillerPlugins of the plug-in infiller that infill type
  // `infillType` designates; -1 when it designates none (built-in, custom,
  // or past the plug-ins), so a stored out-of-range type never reaches a
  // plug-in.
  int infillerPluginPosition(int infillType) const;

  // Whether material mixing could be used (a mixing printer, no per-height
  // layer heights, no different first layer, a mixing field of 2..5
  // components) and will be used (a mixing field has been painted).
  bool mixingCouldBeUsed() const;
  bool mixingWillBeUsed() const;

  void listPrinterNames();
  // Index in m_Printers of `name` (byte for byte), -1 when absent.
  int indexFromPrinterName(const std::string &name) const;
  // Selects `name`, or the first printer (with a message) when it is not
  // installed, and loads its settings; Fatal "error loading printer profile
  // <name>" when they fail, Fatal when no printer is installed at all.
  void selectPrinter(const std::string &name);
  // selectPrinter for a printer the program starts with: when `name` is not
  // listed (its folder is gone, or its scripts fail the check) or does not
  // load, `fallback` is selected, or else the first listed printer that
  // loads, the profile and material choices reset, with one message on
  // standard error naming both.  Other errors (and no printer at all, or
  // none that loads) raise as in selectPrinter.
  void selectPrinterOrFallBack(std::string name, std::string fallback);
  // Stores "selected_profile N" and "selected_material N" in the per-user
  // settings file, each only when it differs from what the file held when
  // this object was made (so another run's choice is not reverted); a failed
  // write is reported and keeps the previous file.
  void saveSelectedPrinterProfileAndMaterial();
  // The folder of the current printer ("" without one).
  std::string currentPrinterFolder() const;
  std::string currentPrinterName() const;

  // ---- Printer scripts (MetricsFDMScripts.cpp) ---------------------------------
  // Runs "printer.lua" `file` in `L`, given what a job gives it
  // (PrinterProfileLua.h), and checks its 18 required callbacks (a message
  // per missing one).
  bool checkPrinterScript(const std::string &file, lua_State *L);
  // True when `folder` holds a runnable "features.lua" and a valid
  // "printer.lua", and each script of its "profiles" and "materials" runs
  // after the features, as a load runs them (bounded: a loop or a runaway
  // allocation fails it).  Each failing script is reported with the folder.
  // Leaves the registry as it found it (empty at listing).
  bool checkPrinterScriptValidity(const std::string &folder);
  // Runs the current printer's "features.lua" in `L` and derives the
  // extruder-index bound, the mixing capability and the part offset ranges.
  bool executePrinterFeatures(lua_State *L);
  // Offers "Function 'wait'" for the minimum layer time when the current
  // printer's "printer.lua" defines `wait`.
  void setPrinterCapabilities();
  // Display name of a profile or material script ("name_" + language, then
  // "name_en", else empty).  Fatal when the file cannot be read.
  std::string localizedNameFromScript(const std::string &file);

  // The "lua" files of the current printer's folder `sub`, in file-name
  // order (plain bytes): the first one is the default choice, so its place
  // must not depend on the order in which the disk happens to list them.
  void listScripts(const std::string &sub, std::vector<t_SettingsScript> &out);
  void listPrintProfiles();
  void listPrintMaterials();
  // A settings-script state (base and math libraries, print, add_setting,
  // add_checkbox_setting), owned by this object (LuaStateOwner<MetricsFDM>:
  // add_setting and add_checkbox_setting find their object so).  The
  // caller closes it with endExecuteSettingsScripts.
  lua_State *beginExecuteSettingsScripts();
  // Closes *L (a state of beginExecuteSettingsScripts), unregisters it and
  // sets *L to null.  Null is accepted.
  static void endExecuteSettingsScripts(lua_State **L);
  // Runs one settings script in `L` (bounded; binary chunks refused) and
  // reads the settings back leniently (readSettingsFromLuaState), holding
  // them in their hard limits (sanitizeValues, each repair reported); false,
  // with the error on standard error, when the script does not load or run.
  bool executeSettingsScript(lua_State *L, const std::string &file);
  bool executePrintProfile(lua_State *L);
  bool executePrintMaterial(lua_State *L);
  // Features, then profile (when one is selected), then material, in `L`.
  bool executeProfileScripts(lua_State *L);
  // Clears, then runs features, profile and material in a fresh state.
  // Requires m_SelectedProfile < m_Profiles.size().
  bool loadProfileSettings();
  // loadCustomSettings with what a refused file does: reported, or
  // (`rethrow`) passed on.
  bool loadCustomSettingsFrom(const std::string &file, bool rethrow);

  // The globals a settings script assigned, with their lines, for the
  // messages of readSettingsFromLuaState.
  struct t_ScriptGlobals
  {
    std::string file;
    std::map<std::string, int> lines;
  };
  // Runs a Lua file in a state of beginExecuteSettingsScripts with a fresh
  // instruction budget, refusing precompiled chunks; false with the Lua
  // error in `error`.  The G-code writer loads "printer.lua" through it.
  static bool runScriptInState(lua_State *L, const std::string &file, std::string &error);
  // runScriptInState, noting the lines at which the file assigns its
  // globals (its values reach the state's globals as usual).
  static bool runScriptNotingGlobals(lua_State *L, const std::string &file, std::string &error,
                                     t_ScriptGlobals &globals);

  // ---- Exchange with Lua states (MetricsFDMLua.cpp) ----------------------------
  // Reads back what a settings script of a printer assigned: family base
  // names first (one value for all brushes or extruders), then every key;
  // key + "_min" and "_max" set bounds, which are read before any value.
  // Read leniently: a number (or a text Lua reads as one) for a number, a
  // boolean for a boolean, a text (or a number as its text) for a choice.
  // A value of another kind, NaN, an infinity, a choice not in the list or
  // a value fitValue refuses (an impossible size) changes nothing; a
  // fraction for a whole number is truncated toward zero, a value past a
  // bound clamped.  Each line of the script that `globals` shows assigned
  // such a value gets one message on standard error naming the file, the
  // line and the key ("[settings] '<file>' line <n>: ..."; an unknown
  // choice in red, "Selection '<text>' for parameter '<key>' does not
  // exist!").  Globals are read raw, without their metatable.  Globals that
  // name no setting are the script's own.
  void readSettingsFromLuaState(lua_State *L, const t_ScriptGlobals *globals = nullptr);
  struct t_ScriptRead;
  void readFamilyFromLua(lua_State *L, const AutoPtr<t_setting_nfo> &setting, int count, t_ScriptRead &read);
  // Makes every float, int and bool setting readable as a global of its key
  // (a number, or a boolean), read from the registry when the global is
  // first read; other keys, and keys the state has assigned since, read as
  // plain globals.  Globals of those keys that scripts left in L are
  // dropped first.  Then sets the five per-extruder tables (keys 0..63).
  // The globals table of L gets a metatable for this, and this object must
  // outlive L.
  void writeSettingsToLuaState(lua_State *L) const;
  // Brings back into their hard limits the values that would make a reader
  // index out of its arrays or divide by zero (extruder indices outside
  // 0..63, choices outside their list, extruder_count outside 1..64, mixed
  // filament counts outside 1..5, non-positive layer heights, grid steps,
  // nozzle and filament diameters).  Each repair is reported in red on
  // standard error with `source` and the key; false when any was needed.
  bool sanitizeValues(const std::string &source);

  // ---- G-code state (MetricsFDMGCodeState.cpp) ---------------------------------
  // A settings-script state in which the current printer's features,
  // profile and material have run, while this object's values end as they
  // were.  Null when the printer root is missing or a script fails; Fatal
  // when the saved values cannot be reloaded.  Close with
  // endExecuteSettingsScripts.
  lua_State *createGCodeLuaState();

  // ---- Listing (MetricsFDMParams.cpp) -------------------------------------------
  // One "key : \tvalue" line per setting, keeping the per-brush settings of
  // `brushesShown` and the per-extruder settings of `extruders` only.
  void printParams(const std::set<int> &brushesShown, const std::set<int> &extruders, std::ostream &os) const;

  // The open-file dialog of the image button of the "Quivaro" infiller,
  // opened at `folder` with glob `patterns`: true with the chosen path in
  // `chosen` (empty when the user cancelled); false when there is no dialog
  // to open (the base: the settings alone have no window), `chosen` then
  // unchanged and the button does nothing.
  virtual bool openFileDialog(const std::string &folder, const std::vector<std::string> &patterns,
                              std::string &chosen)
  {
    return false;
  }

  // ---- Members, in declaration order ---------------------------------------------
  std::vector<BrivoInterface::IInfillerPlugin *> m_InfillerPlugins;             // not owned
  std::vector<BrivoInterface::IMachineCodePlugin *> m_MachineCodePlugins;       // not owned
  std::vector<BrivoInterface::IPostProcessingPlugin *> m_PostProcessingPlugins; // not owned
  std::vector<std::pair<bool, int>> m_PostProcessingPluginStates;
  std::vector<std::pair<std::string, std::string>> m_Printers; // (name, folder), sorted by name
  std::vector<t_SettingsScript> m_Profiles;
  std::vector<t_SettingsScript> m_Materials;
  int m_SelectedProfile; // m_Profiles.size() selects the custom settings
  int m_SelectedMaterial;

  float nozzle_diameter_mm[c_NumExtruders];
  int output_machine_code;
  float filament_diameter_mm[c_NumExtruders];
  float filament_priming_mm[c_NumExtruders]; // retraction length

  float cycle_gap_mm;
  int celullar_infill_sampling_quality_multiplier;
  bool gen_bridges;
  bool process_thin_features;
  float thickening_ratio;
  bool enable_fit_single_path;
  float path_width_speed_adjustment_exponent;
  bool preserve_contour_orientations;
  bool auto_spiralize;
  bool force_auto_spiralize;
  bool curved_slicing;
  float curved_slicing_slope;
  float curved_slicing_xy_angle;
  bool alternate_brushes;
  bool path_priority_use_default;
  int path_priority_perimeter;
  int path_priority_shell;
  int path_priority_bridge;
  int path_priority_infill;

  float travel_speed_mm_per_sec;
  // What the machine can do: no move goes faster than max_feed_rate, no
  // extrusion lays more than max_volumetric_flow per second (0: no limit).
  float max_feed_rate_mm_per_sec;
  float max_volumetric_flow_mm3s;
  // The printer's resolution: printed paths are simplified so that no
  // computed vertex lies farther than path_max_deviation_mm from the printed
  // line, and vertices between two segments at least path_resolution_mm
  // long are kept (0: the deviation alone decides; deviation 0: paths are
  // printed as computed).
  float path_max_deviation_mm;
  float path_resolution_mm;
  float print_speed_mm_per_sec;
  float first_layer_print_speed_mm_per_sec;
  float perimeter_print_speed_mm_per_sec;
  float cover_print_speed_mm_per_sec;
  float priming_mm_per_sec[c_NumExtruders];
  float retract_mm_per_sec[c_NumExtruders];

  bool travel_straight;
  float travel_max_length_without_retract;
  float travel_no_retract_below_length;
  bool travel_avoid_top_covers;
  bool retract_inwards_perimeter_end;
  float retract_perimeter_safety_distance_mm;
  bool enable_min_layer_time;
  int min_layer_time_method; // 0 "Tower", 1 "Shield", 2 "Function 'wait'"
  float min_layer_time_sec;
  // Short layers print slower to last the minimum time, no slower than the
  // given speed; the method's own means (wait, tower, shield) take the rest.
  bool min_layer_time_slow_down;
  float min_layer_time_min_speed_mm_per_sec;
  bool enable_z_lift;
  float z_lift_mm;
  float z_lift_speed_mm_per_sec;
  bool skip_end_travel;
  std::string m_WaitFunctionChoice;

  float support_eraser_distance;
  // Support values of a slicing run that the toolpath processor reads by
  // key.  They belong to the filament service's "Supports" group: declared
  // here (always visible) until the service declares its group, which then
  // takes them over with their visibility conditions.
  float support_flow_multiplier;           // 0..2
  bool support_retract;                    // retract/prime between support paths
  float support_overhang_overlap_fraction; // 0..1
  bool gen_shield;
  float shield_distance_to_part_mm;
  int shield_num_contours;
  int shield_brim_num_contours;
  bool enable_fan;
  bool enable_fan_first_layer;
  float fan_speed_percent;
  float fan_speed_percent_on_bridges;
  bool gen_tower;
  float tower_side_x_mm;
  float tower_side_y_mm;
  int tower_brim_num_contours;
  bool tower_at_location;
  float tower_location_x_mm;
  float tower_location_y_mm;
  bool enable_active_temperature_control;
  float extruder_degrees_per_sec[c_NumExtruders];
  float idle_extruder_temp_degree_c[c_NumExtruders];

  float extruder_swap_zlift_mm;
  float extruder_swap_retract_length_mm;
  float extruder_swap_retract_speed_mm_per_sec;
  float extruder_purge_volume_mm3;
  float flow_dampener_path_length_start_mm;
  float flow_dampener_path_length_end_mm;
  float flow_dampener_e_length_mm;
  float print_speed_microlayers_mm_per_sec;
  float mixing_shield_speed_multiplier;
  bool material_mixing_enable_optimizer;
  float mixing_wipe_length_mm;
  float mixing_ratio_min_threshold;

  int m_SelectedPrinter; // value of the choice "printer"
  int m_CurrentPrinter;  // printer whose files are loaded; -1 for none
  bool m_PrinterLoadFailed;
  // A per-printer custom settings file that fails the checks raises instead
  // of giving way to the profile (service mode: nothing may run on with
  // other values than the user's).  False by default.
  bool m_RefusedCustomSettingsFail = false;
  // The per-printer custom settings file refused when it was last read,
  // kept as it is until it loads (empty: none).
  std::string m_RefusedCustomSettings;
  int extruder_count; // extruders the printer has, 1..64
  bool m_MultiMaterialPrinter;
  float bed_temp_degree_c;
  float chamber_temp_degree_c;
  float extruder_temp_degree_c[c_NumExtruders];
  t_Ratios extruder_mix_ratios[c_NumExtruders];
  // Address of the component count of the record of
  // "extruder_mix_ratios_<e>": the storage of "extruder_mix_count_<e>".
  int *extruder_mix_count[c_NumExtruders];

  bool add_brim;
  float brim_distance_to_print_mm;
  int brim_num_contours;
  bool add_raft;
  int raft_extruder;
  int raft_layers;
  int raft_top_layers;
  float raft_min_size;
  float raft_xy_margin_mm;
  float raft_layer_height_mm;
  float raft_top_layer_height_mm;
  float raft_lines_spacing_mm;
  float raft_top_lines_spacing_mm;
  float raft_offset_mm;
  float raft_speed_multiplier;

  std::vector<t_Brush> brushes; // exactly 256

  bool export_gcode_thumbnails;

protected:
  // Bound variables; settings keep pointers to them.  Shared pairs change
  // the range of every setting that points at them.
  int m_PathPriorityMax;                          // 4, set by clearSettings
  float m_CoverThicknessMin, m_CoverThicknessMax; // 0, 1000
  float m_NozzleDiameterMin;                      // 0.001
  // The longest length of a machine: its bed, a tower on it, a raft's line
  // spacing, a deviation (c_MaxMachineSizeMM).
  float m_MachineSizeMax;
  int m_ExtruderIndexMin, m_ExtruderIndexMax;           // 0, extruder_count - 1 (63 before features)
  int m_ExtruderCountMin, m_ExtruderCountMax;           // 1, 64
  float m_GridScaleMin, m_GridScaleMax;                 // 0.0001 (xy_mm_per_int is a divisor), 1
  float m_PrintSpeedMin, m_PrintSpeedMax;               // 1, 10000
  float m_PerimeterSpeedMin, m_PerimeterSpeedMax;       // 1, 10000
  float m_CoverSpeedMin, m_CoverSpeedMax;               // 1, 10000
  float m_FirstLayerSpeedMin, m_FirstLayerSpeedMax;     // 1, 10000
  float m_ThickeningMin, m_ThickeningMax;               // 1, 2
  float m_SpeedExponentMin, m_SpeedExponentMax;         // 0, 5
  float m_TravelSpeedMin, m_TravelSpeedMax;             // 1, 10000
  float m_TravelLengthMin, m_TravelLengthMax;           // 0, 1000
  float m_ZLiftMin, m_ZLiftMax;                         // 0, 20
  float m_FanMin, m_FanMax;                             // 0, 100
  float m_BedTempMin, m_BedTempMax;                     // 0, 300
  float m_ChamberTempMin, m_ChamberTempMax;             // 0, 300
  float m_BrimDistanceMin, m_BrimDistanceMax;           // 0, 20
  int m_BrimContoursMin, m_BrimContoursMax;             // 1, 100
  float m_RaftMarginMin, m_RaftMarginMax;               // 0, 20
  float m_SpeedMultiplierMin, m_SpeedMultiplierMax;     // 0, 10
  float m_ShieldDistanceMin, m_ShieldDistanceMax;       // 0, 10
  int m_ShieldBrimContoursMin, m_ShieldBrimContoursMax; // 1, 100
  int m_TowerBrimContoursMin, m_TowerBrimContoursMax;   // 1, 100
  float m_SwapZLiftMin, m_SwapZLiftMax;                 // 0, 10
  float m_SwapSpeedMax;                                 // 100
  float m_FilamentDiameterMin, m_FilamentDiameterMax;   // 0.1, 50
  float m_RetractLengthMin, m_RetractLengthMax;         // 0, 15
  float m_PrimingSpeedMin, m_PrimingSpeedMax;           // 1, 200
  float m_RetractSpeedMin, m_RetractSpeedMax;           // 1, 200
  float m_ExtrusionTempMin, m_ExtrusionTempMax;         // 140, 600
  float m_HeatingRateMin, m_HeatingRateMax;             // 0, 100
  float m_IdleTempMin;                                  // 0
  t_Ratios m_RatiosMin, m_RatiosMax;                    // all 0, all 1
  int m_MixCountMin, m_MixCountMax;                     // 1, 5
  int m_ShellCountMin, m_ShellCountMax;                 // 0, 65536
  int m_IroningPassesMin, m_IroningPassesMax;           // 1, 10
  float m_IroningSpeedMin, m_IroningSpeedMax;           // 1, 1000
  float m_IroningThicknessMin, m_IroningThicknessMax;   // 0, 1000
  float m_IroningSpacingMin;                            // half the nozzle minimum
  float m_IroningFlowMin, m_IroningFlowMax;             // 0, 1
  float m_FlowMultiplierMin, m_FlowMultiplierMax;       // 0, 2
  float m_CoverFlowMin, m_CoverFlowMax;                 // 0.5, 2

private:
  // Declarations, in the constructor's order.
  void setGroupRanks();
  void declarePrinterSettings();
  void declareTravelSettings();
  void declareAdhesionAndMultiMaterialSettings();
  void declareExtruderSettings(int e);
  void declareBrushSettings(int b, const std::vector<std::string> &infillChoices,
                            const std::vector<std::string> &ironingChoices);
  // Returns the rank after the last parameter.
  int declareShaderInfillerParameters(int b, int rank);
  // The number of shader infiller parameters each brush declares.
  int shaderInfillerParameterCount() const;
  void spiralize();
  // The base library without its file loaders, with loadstring and load
  // refusing precompiled chunks.
  static void openScriptBase(lua_State *L);
  // Frees the value and bound storage of a setting declared by a script.
  static void releaseScriptStorage(t_setting_nfo &s);
  // Runs `work` and puts every setting's value back as it was before,
  // whatever `work` returned or threw; the result of `work`.  The scripts
  // change few records out of tens of thousands, so each change is noted
  // (noteChange) instead of copying every record first.
  template <class F> bool keepingValues(F work);
  // Keeps what `record` holds before a script changes it, while
  // keepingValues runs; nothing otherwise.
  void noteChange(const AutoPtr<t_setting_nfo> &record)
  {
    if (m_ScriptChanges != nullptr) {
      m_ScriptChanges->keep(record);
    }
  }
  ValueSnapshot *m_ScriptChanges = nullptr;
  // While the G-code state runs the printer's scripts again: what reading
  // their values back would report was reported when they were loaded.
  bool m_QuietScriptReading = false;
  // Which hard limit sanitizeValues holds the record's value in.
  enum e_HardLimit
  {
    e_NoHardLimit,
    e_ChoiceLimit,        // an index into the record's choices
    e_ExtruderIndexLimit, // 0..63
    e_ExtruderCountLimit, // 1..64
    e_MixCountLimit,      // 1..5
    e_DivisorLimit,       // positive
    e_SizeLimit           // at most a size a machine can have (isSizeCap)
  };
  // True for the bound variables that hold a size a machine can have.
  bool isSizeCap(const void *bound) const;
  e_HardLimit hardLimitOf(const t_setting_nfo &s) const;
  // The records with a hard limit, for the registry's revision
  // m_GuardedRevision.
  std::vector<AutoPtr<t_setting_nfo>> m_GuardedRecords;
  std::uint64_t m_GuardedRevision = ~std::uint64_t(0);

  // The per-user settings file, read when this object is made.
  UserSettingsFile m_ChoicesFile;
};

// Called by the settings panel when the choice "printer" changed; `data` is
// the MetricsFDM.  Fatal "error loading printer profile <name>" when the
// new printer's settings fail to load.
void onSelectedPrinterChanged(void *data);

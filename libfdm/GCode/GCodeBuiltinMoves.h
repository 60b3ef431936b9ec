#pragma once
// The moves the G-code writer may format itself instead of calling the
// printer profile once per move.
//
// A profile's per-move functions (`move_xyz`, `move_xyze`, `move_e`,
// `set_feedrate`) run for every line of the body: hundreds of thousands of
// Lua calls, each building its line from several strings.  A profile whose
// functions write the common Marlin moves says so by setting the global
// `builtin_moves` to "marlin"; the writer then writes the same lines
// itself, and calls the profile only for everything else.  The profile
// keeps its functions (they are required, and a writer told not to use the
// built-in moves calls them).
//
// The "marlin" moves, as its functions would write them (`f` is "%.3f",
// `ff` "%.6f", both exactly rounded):
//   set_feedrate(F)     when F ~= current_frate: current_frate = F and
//                       changed_frate = true; writes nothing;
//   move_xyz(x, y, z)   "G0 X<f x> Y<f y>[ Z<f z>][ F<f current_frate>]";
//   move_xyze(x, y, z, e)
//                       "G1 X<f x> Y<f y>[ Z<f z>] E<ff e>[ F<...>]";
//   move_e(e)           "G1 E<ff e>[ F<...>]";
// where " Z" is written when z ~= current_z (then current_z = z) and " F"
// when changed_frate (then changed_frate = false).
//
// The three globals stay the profile's: its other functions read and set
// them (a retraction written by the profile changes the feed rate, a layer
// start the height).  The writer reads them back after every profile call
// and sets them before the next one when a move changed them; a profile
// that leaves one of another type (current_z and current_frate numbers,
// changed_frate a boolean) gets its own functions called from then on.

#include <cstddef>
#include <cstdio>
#include <memory>

struct lua_State;
class LuaNames;

class GCodeBuiltinMoves
{
public:
  // Room for any number formatFixed writes.
  static const size_t c_MaxNumber = 512;

  GCodeBuiltinMoves();
  ~GCodeBuiltinMoves();
  GCodeBuiltinMoves(const GCodeBuiltinMoves &) = delete;
  GCodeBuiltinMoves &operator=(const GCodeBuiltinMoves &) = delete;

  // `v` with `digits` decimals as the C library's "%.<digits>f" writes it
  // (the exactly rounded decimal), into `out` (c_MaxNumber chars); returns
  // the length.  The profile's `f`, `ff` and `fff` use it too, so both ways
  // of writing a move give the same digits.
  static size_t formatFixed(double v, int digits, char *out);

  // Whether the profile in `L` declares the "marlin" moves.  Another
  // declaration is reported on standard error and counts as none.
  static bool declared(lua_State *L);

  // Interns the names of the shared state's globals in L (GCode's profile
  // state), the state readState and writeState exchange it with.
  void bind(lua_State *L);
  // Forgets the bound state's names: for when that state is closed.
  void unbind();
  // Takes the shared state from the bound state's globals; false (state
  // unchanged) when one of them is not of its type.
  bool readState();
  // Gives the bound state the state the moves changed since the last
  // exchange.
  void writeState();

  // The profile's set_feedrate (mm/min).
  void setFeedrate(double feed);
  // The lines of move_xyz, move_xyze and move_e, written to `out`.
  void travel(double x, double y, double z, std::FILE *out);
  void extrude(double x, double y, double z, double e, std::FILE *out);
  void extrudeOnly(double e, std::FILE *out);

private:
  // formatFixed by integer arithmetic on the double's bits, for the numbers
  // of a print (up to 9 digits, |v| * 10^digits below 2^63); 0 for the
  // others.
  static size_t fixedFromBits(double v, int digits, char *out);
  // Appends `word` and v with `digits` decimals to m_Line.
  template <size_t N> void appendWord(const char (&word)[N], double v, int digits);
  // The Z word when z is a new height.
  void appendHeight(double z);
  // The F word when the feed rate changed, then the line goes to `out`.
  void endLine(std::FILE *out);

  // The globals' names interned in the bound state, null when unbound.
  std::unique_ptr<LuaNames> m_Names;
  double m_Z = 0.0;
  double m_Feed = 0.0;
  bool m_FeedChanged = false;
  bool m_Changed = false; // since the profile last saw the state
  // The line being written: at most five words of a letter or four and a
  // number each, and its end.
  char m_Line[5 * (4 + c_MaxNumber) + 1];
  size_t m_Length = 0;
};

#pragma once
// The Lua environment of a printer's "printer.lua" on top of the
// settings-script state it runs in (MetricsFDM::beginExecuteSettingsScripts):
// the libraries it may use, the functions given to it (`output`, `file`,
// `error`, `f`, `ff`, `fff`) and the names of the slicer, the printer and
// the file.  The G-code writer gives it to the state of a job, and the
// printer check to the state in which it tries printer.lua when printers
// are listed: a profile is listed exactly when a job can load it.

#include <cstddef>
#include <cstdio>
#include <string>

struct lua_State;

// What the profile's functions reach: the file `output` writes to, the
// printer folder `file` reads, and the error one of them leaves for its
// caller.  It outlives the functions' use of it (the state, or its run).
class PrinterProfileHost
{
public:
  // Room for any number formatNumber writes.
  static const size_t c_MaxNumber = 512;

  virtual ~PrinterProfileHost() = default;

  // `v` with `digits` decimals as the C library's "%.<digits>f" writes it,
  // into `out` (c_MaxNumber chars); returns the length.  For `f`, `ff` and
  // `fff`.
  virtual size_t formatNumber(double v, int digits, char *out) const;

protected:
  // Where `output` writes; null while no file is open (while printer.lua
  // loads: `output` then fails, as the profile may only write from its
  // callbacks).
  std::FILE *m_Output = nullptr;
  // The printer's folder followed by "/", where `file` reads.
  std::string m_ScriptPath;
  // A Fatal raised inside a function the profile called cannot cross the
  // interpreter as a C++ exception: it waits here until the call returns.
  std::string m_PendingFatal;
  bool m_HasPendingFatal = false;
  // What `file` read, kept outside the Lua function: Lua errors unwind with
  // longjmp, past C++ destructors.
  std::string m_FileContent;
  // The work of `output` since it last let the hook look at the bounds
  // (LuaBudget::countWork).
  size_t m_OutputWork = 0;

  friend struct PrinterProfileAccess;
};

// The names printer.lua finds as string globals.
struct t_PrinterProfileNames
{
  std::string slicerVersion; // `slicer_version`
  std::string printerName;   // `printer_name`
  std::string fileName;      // `filename`: the output's name without folder and extension
};

// Opens in L the libraries of printer.lua (math, table, os and io only when
// `allowOsIo`, string with the pattern functions bounded as in model
// scripts), registers the profile's functions reaching `host`, and sets
// `slicer_name`, `slicer_build_date` and the names of `names`.  The
// profile's `error` takes the place of Lua's: it writes "[lua] " and the
// text in red on standard error and the script goes on.
void openPrinterProfileEnvironment(lua_State *L, PrinterProfileHost &host, bool allowOsIo,
                                   const t_PrinterProfileNames &names);

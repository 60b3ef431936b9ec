#pragma once
// The compact panel of the filament service: the printer, profile and
// material choices (or, for the custom profile, loading, saving and
// resetting a settings file) and the large "Slice!" button.  Drawn every
// frame by the service's panel hook inside the view's settings window; one
// instance per frame.  Main thread, inside an interface frame.

#include <string>
#include <vector>

template <class T> class FdmUI
{
public:
  explicit FdmUI(T *service) : m_Service(service) {}
  ~FdmUI() = default;

  // Draws one frame.  run: "Slice!" was pressed while the scene has no
  // errors; showAdvanced / hideAdvanced: the custom profile was (or was
  // not) chosen in this frame; title: the advanced panel's title.
  void makeSimpleGUI(bool &run, bool &showAdvanced, bool &hideAdvanced, std::string &title);
  // The delayed help text of the widget drawn last (half a second of rest).
  void imguiSetTooltip(const std::string &key, const std::string &text, bool setByScript);

  // The printer entries: the recent printers still installed, the separator
  // when there was one, then the other printers in their order.
  std::vector<std::string> printerEntries() const;
  // Loads a settings file chosen in the load dialog: its printer, the custom
  // profile, then its values.  Only "xml" and "lua" files are read.
  void loadSettingsFile(const std::string &file);
  // Saves the custom settings to a file chosen in the save dialog, making
  // the folders it lies in when they are missing (the proposal's folder is
  // named after the model); false when it could not (reported on the error
  // stream, the folders it made taken away).  A name whyNotSettingsFile
  // refuses is refused first, on the error stream and in the view's
  // message window, and nothing is made for it.
  bool saveSettingsFile(const std::string &file);
  // Why the custom settings may not be saved as `file`, in the interface
  // language or in English: no file name ("out/"), a folder's name, or an
  // extension other than exactly "lua" or "xml" ("Extension 'txt' not
  // supported.", as the settings' writer says it); empty when they may.
  static std::string whyNotSettingsFile(const std::string &file, bool translated);
  // Selects printer `index` (of the "printer" choices) as a pick in the combo
  // does; false when its profile failed to load (reported).
  bool pickPrinter(int index);
  // A pick of entry `picked` of `entries` in the printer combo box (the
  // separator picks the first entry); sets showAdvanced when the custom
  // profile is now selected, else hideAdvanced.
  void pickPrinterEntry(const std::vector<std::string> &entries, int picked, bool &showAdvanced,
                        bool &hideAdvanced);
  // A pick in the profile combo box (the number of profiles: "Custom").
  void pickProfile(int profile, bool &showAdvanced, bool &hideAdvanced);

  // The separator entry of the printer combo box.
  static const char *const c_Separator;
  // Set when selecting a printer failed to load its profile, cleared by the
  // next pick: the window "Error" shows meanwhile.
  static bool s_PrinterProfileError;

private:
  T *m_Service;
};

class FilamentSlicer;
extern template class FdmUI<FilamentSlicer>;

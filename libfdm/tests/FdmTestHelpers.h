#pragma once
// Shared fixtures of the FDM settings tests: a per-user folder of its own
// (HOME points at a temporary folder), printer folders made on the fly, and
// the settings object over a chosen base folder.

#include "libcore/tests/TestHelpers.h"
#include "libfdm/MetricsFDM.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace FdmTest {

using SettingsTest::readFile;
using SettingsTest::ScopedEnv;
using SettingsTest::TempFolder;
using SettingsTest::writeFile;

// The checked-in printers: "TestPrinter" (marker callbacks, profile
// "Standard", material "Basic") and an empty infiller folder.
// Tests of the libraries in libfdm's subfolders name libfdm/tests in
// BRIVO_FDM_TEST_DATA_DIR.
#ifndef BRIVO_FDM_TEST_DATA_DIR
#define BRIVO_FDM_TEST_DATA_DIR BRIVO_TEST_DATA_DIR
#endif
inline std::string fixturePrinters()
{
  return std::string(BRIVO_FDM_TEST_DATA_DIR) + "/printers";
}

// Every setting is reachable by key; T must be the setting's value type.
template <class T> T &value(MetricsFDM &m, const std::string &key)
{
  auto s = m.getSetting(key);
  EXPECT_FALSE(s.isNull()) << key;
  return *static_cast<T *>(s->rawptr);
}

// A settings object with the protected members open to tests.
struct TestFDM : public MetricsFDM
{
  explicit TestFDM(const std::string &folder, const std::string &language = "en")
      : MetricsFDM(language, "brivo_settings.txt", "Brivo test 1.0", folder)
  {
  }
  int extruderIndexMax() const { return m_ExtruderIndexMax; }
  float partOffsetXMin() const { return m_PartOffsetXMin; }
  float partOffsetXMax() const { return m_PartOffsetXMax; }
  const std::string &appDataPath() const { return m_AppDataPath; }
};

// A temporary HOME, and a copy of the fixture printers that a test may change.
class FdmFixture : public ::testing::Test
{
protected:
  TempFolder m_Home;
  TempFolder m_Base;
  ScopedEnv m_Env{"HOME", m_Home.path().c_str()};

  void SetUp() override
  {
    std::filesystem::copy(fixturePrinters(), m_Base.path(), std::filesystem::copy_options::recursive);
  }
  std::string printerRoot() const { return m_Base.path() + "/brivo-printers/fff"; }
  std::string printerFolder(const std::string &name) const { return printerRoot() + "/" + name; }
  // A copy of TestPrinter under another name, with `printer` replacing its
  // printer.lua when not empty.
  void addPrinter(const std::string &name, const std::string &printer = "")
  {
    std::filesystem::copy(printerFolder("TestPrinter"), printerFolder(name),
                          std::filesystem::copy_options::recursive);
    if (!printer.empty()) {
      writeFile(printerFolder(name) + "/printer.lua", printer);
    }
  }
  std::unique_ptr<TestFDM> make(const std::string &language = "en")
  {
    return std::unique_ptr<TestFDM>(new TestFDM(m_Base.path(), language));
  }
};

// The marker printer.lua of TestPrinter without the named functions.
inline std::string printerWithout(const std::vector<std::string> &names)
{
  std::string text = readFile(fixturePrinters() + "/brivo-printers/fff/TestPrinter/printer.lua");
  for (const std::string &n : names) {
    const std::string def = "function " + n + "(";
    const size_t at = text.find(def);
    if (at != std::string::npos) {
      text.replace(at, def.size(), "function unused_" + n + "(");
    }
  }
  return text;
}

} // namespace FdmTest

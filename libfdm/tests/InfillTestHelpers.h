#pragma once
// Filament settings for the tests of the infill adaptors, the path planner
// and the plug-in host: the marker test printer, a temporary HOME.

#include "FdmTestHelpers.h"

#include "libinfiller/tests/InfillerTestHelpers.h"

#include <memory>

namespace InfillTest {

using InfillerTest::rectangle;
using InfillerTest::segmentLength;

// Grid step 0.001 mm, nozzle 0.4 mm (the test printer's).
class SettingsFixture : public ::testing::Test
{
protected:
  SettingsTest::TempFolder m_Home;
  SettingsTest::ScopedEnv m_Env{"HOME", m_Home.path().c_str()};
  std::unique_ptr<MetricsFDM> m_Settings;

  MetricsFDM &settings()
  {
    if (!m_Settings) {
      m_Settings.reset(new MetricsFDM("en", "brivo_settings.txt", "test", FdmTest::fixturePrinters()));
      m_Settings->selectPrinter("TestPrinter");
      m_Settings->xy_mm_per_int = 0.001f;
    }
    return *m_Settings;
  }
};

} // namespace InfillTest

#pragma once
// Filament settings for the infiller tests (the marker test printer of
// libfdm, a temporary HOME) and small geometry helpers.

#include "libcore/tests/TestHelpers.h"
#include "libfdm/MetricsFDM.h"

#include <gtest/gtest.h>

#include <clipper/clipper.hpp>

#include <memory>

namespace InfillerTest {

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
      m_Settings.reset(new MetricsFDM("en", "brivo_settings.txt", "test", BRIVO_FDM_TEST_PRINTERS));
      m_Settings->selectPrinter("TestPrinter");
      m_Settings->xy_mm_per_int = 0.001f;
    }
    return *m_Settings;
  }
};

inline ClipperLib::Path rectangle(ClipperLib::cInt x0, ClipperLib::cInt y0, ClipperLib::cInt x1,
                                  ClipperLib::cInt y1)
{
  return {ClipperLib::IntPoint(x0, y0), ClipperLib::IntPoint(x1, y0), ClipperLib::IntPoint(x1, y1),
          ClipperLib::IntPoint(x0, y1)};
}

inline double segmentLength(const ClipperLib::IntPoint &a, const ClipperLib::IntPoint &b)
{
  return std::hypot(double(b.X - a.X), double(b.Y - a.Y));
}

} // namespace InfillerTest

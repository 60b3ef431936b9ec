// The figures of the filament job's window as text.

#include "libfdm/FilamentSlicer/FilamentSlicerProcessor.h"

#include <gtest/gtest.h>

#include <string>

// Checks how times in milliseconds or seconds and lengths in millimetres are worded: units above
// the largest non-zero one are left out, those below it stay even at zero.
TEST(FilamentJobWindowFigures, SlicingTimePrintTimeAndFilamentLength)
{
  struct t_Case
  {
    std::string text, expected;
  };
  // Fractions are cut, not rounded: 1234.7 is 1 m, 23 cm and 4.7 mm, shown as 4mm. A negative
  // print time gives the placeholder text.
  const t_Case cases[] = {
      {FilamentSlicerProcessor::slicingTimeText(59999), "59s 999ms"},
      {FilamentSlicerProcessor::slicingTimeText(1000), "1s 0ms"},
      {FilamentSlicerProcessor::slicingTimeText(999), "999ms"},
      {FilamentSlicerProcessor::slicingTimeText(3723004), "1h 2m 3s 4ms"},
      {FilamentSlicerProcessor::slicingTimeText(3600000), "1h 0m 0s 0ms"},
      {FilamentSlicerProcessor::printTimeText(3600.9f), "1h 0m 0s"},
      {FilamentSlicerProcessor::printTimeText(61.0f), "1m 1s"},
      {FilamentSlicerProcessor::printTimeText(59.5f), "59s"},
      {FilamentSlicerProcessor::printTimeText(-1.0f), "(available after saving)"},
      {FilamentSlicerProcessor::lengthText(1234.7), "1m 23cm 4mm"},
      {FilamentSlicerProcessor::lengthText(5.0), "5mm"},
      {FilamentSlicerProcessor::lengthText(10.0), "1cm 0mm"},
      {FilamentSlicerProcessor::lengthText(2000.0), "2m 0cm 0mm"},
  };
  for (const t_Case &c : cases) {
    // EXPECT rather than ASSERT, so one mismatch does not hide the rows after it.
    EXPECT_EQ(c.text, c.expected);
  }
}

// ".wow" files: exact text around each layer and the column-major bit mask
// read back on the printer grid.

#include "DlpTestHelpers.h"

#include "libdlp/WowFormat.h"

using namespace DlpTest;

// Both slices are blank 8 by 8 images, yet each layer must carry a mask for the whole printer
// grid, so the mask size follows the printer and not the slice. Comparing the entire file also
// catches stray bytes between the sections.
TEST(Wow, HeaderLayersAndFooterAreExactText)
{
  TempFolder dir;
  LargePrinter m;
  runJob("wow", m, dir.file("j.wow"), {std::make_shared<t_Image>(8, 8), std::make_shared<t_Image>(8, 8)});
  const std::string s = readFile(dir.file("j.wow"));
  // One bit per pixel, column by column: 2560 rows take 320 bytes, times 1440 columns. The
  // header's W is therefore the row count and H the column count.
  const size_t mask = 1440 * 320;
  const std::string header =
      "G21;\nG91;\nM17;\nM106 S0;\nG28 Z0;\n;W:2560.000000;\n;H:1440.000000;\n;Time:0\n"
      ";X:180.000000\n;Y:320.000000\n;Machine:\n;BE:15\n;NE:6\n";
  // Moves are relative (G91), so the lift and the return must add up to one layer: 5.00 - 4.95 =
  // 0.05 mm.
  auto layer = [&](int n) {
    return ";L:" + std::to_string(n) + "\nM106 S0;\nG1 Z5.000000 F120;\nG1 Z-4.950000 F120;\n{{\n" +
           std::string(mask, '\0') + "\n}}\nM106 S255;\nG4 S15;\n";
  };
  EXPECT_EQ(s, header + layer(1) + layer(2) + "M106 S0;\nG1 Z20.0;\nG4 S300;\nM18;\n");
}

TEST(Wow, MasksDecodeToTheSlicesOnThePrinterGrid)
{
  TempFolder dir;
  SmallPrinter m;
  // The F word is in mm per minute: 3.5 * 60 gives the F210 expected below.
  m.z_speed_mm_per_sec = 3.5f;
  const std::vector<t_Fixture> fx = fixtures();
  runJob("wow", m, dir.file("j.wow"), slicesOf(fx));
  const t_WowFile f = readWow(readFile(dir.file("j.wow")), 40, 24);
  ASSERT_EQ(f.layers.size(), fx.size());
  EXPECT_EQ(f.header[5], ";W:24.000000;");
  EXPECT_EQ(f.header[6], ";H:40.000000;");
  for (size_t i = 0; i < fx.size(); ++i) {
    EXPECT_EQ(f.layers[i].before, (std::vector<std::string>{";L:" + std::to_string(i + 1), "M106 S0;",
                                                            "G1 Z5.000000 F210;", "G1 Z-4.950000 F210;"}));
    EXPECT_EQ(f.layers[i].after, (std::vector<std::string>{"M106 S255;", "G4 S15;"}));
    // A mask bit holds no grey level, so any value above 0 in the centred slice counts as lit.
    EXPECT_EQ(compareImages(litAbove(centred(*fx[i].slice, 40, 24), 0),
                            decodeWowBitmap(f.layers[i].bitmap, 40, 24)),
              "")
        << fx[i].name;
  }
  EXPECT_EQ(f.footer, (std::vector<std::string>{"M106 S0;", "G1 Z20.0;", "G4 S300;", "M18;"}));
}

// The low-x and low-y edges of the grid are exposed like any other pixel.
TEST(Wow, EdgeRowsAndColumnsAreLit)
{
  TempFolder dir;
  SmallPrinter m;
  // Value 1 is the faintest non-zero grey, so this also pins the threshold at the edges.
  const t_ImagePtr corners = makeImage(40, 24, [](uint32_t x, uint32_t y) {
    return uint8_t(
        (x <= 1 && y <= 1) || (x == 39 && y == 23) || (x == 0 && y == 23) || (x == 39 && y == 0) ? 1 : 0);
  });
  runJob("wow", m, dir.file("c.wow"), {corners});
  const t_WowFile f = readWow(readFile(dir.file("c.wow")), 40, 24);
  EXPECT_EQ(compareImages(litAbove(*corners, 0), decodeWowBitmap(f.layers[0].bitmap, 40, 24)), "");
  // The lowest bit is the lowest row: rows 0 and 1 give 1 + 2 = 3.
  EXPECT_EQ(uint8_t(f.layers[0].bitmap[0]), 0x03); // column 0, rows 0 and 1
}

TEST(Wow, ColumnsOfRowsNotDivisibleByEightArePadded)
{
  // 21 rows need 8 + 8 + 5 bits, so each column ends in 0x1F with its top three bits clear, and
  // the next column starts on a new byte.
  const t_Image lit(3, 21, 255);
  const Dlp::t_Bytes mask = WowFormat::encodeBitmap(lit);
  ASSERT_EQ(mask.size(), 9u);
  EXPECT_EQ(mask, (Dlp::t_Bytes{0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0x1F}));
  EXPECT_EQ(WowFormat::encodeBitmap(t_Image(2560, 2561)).size(), 2560u * 321u);
}

// Slices come at the job's pixel size: a slice of half-sized pixels covers
// half as many printer pixels.
TEST(Wow, SlicesAreScaledToThePrinterPixel)
{
  TempFolder dir;
  SmallPrinter m;
  const t_ImagePtr s =
      makeImage(20, 12, [](uint32_t x, uint32_t y) { return uint8_t(x < 10 && y < 6 ? 255 : 0); });
  runJob("wow", m, dir.file("s.wow"), {s}, 0.0625f);
  const t_WowFile f = readWow(readFile(dir.file("s.wow")), 40, 24);
  const t_ImagePtr want =
      makeImage(10, 6, [](uint32_t x, uint32_t y) { return uint8_t(x < 5 && y < 3 ? 255 : 0); });
  EXPECT_EQ(compareImages(centred(*want, 40, 24), decodeWowBitmap(f.layers[0].bitmap, 40, 24)), "");
}

// With a lift smaller than the layer, the second move goes up as well: 0.05 - 0.02 = 0.03, which
// must be written without a minus sign.
TEST(Wow, MovesStayValidNumbersForEveryLiftHeight)
{
  TempFolder dir;
  SmallPrinter m;
  m.wow_lift_height_mm = 0.02f;
  m.z_layer_height_mm = 0.05f;
  runJob("wow", m, dir.file("l.wow"), {std::make_shared<t_Image>(4, 4)});
  const t_WowFile f = readWow(readFile(dir.file("l.wow")), 40, 24);
  EXPECT_EQ(f.layers[0].before[2], "G1 Z0.020000 F120;");
  EXPECT_EQ(f.layers[0].before[3], "G1 Z0.030000 F120;");
}

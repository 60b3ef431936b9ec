// Colours of setting values: the palettes and their lookup.

#include "brivo/EditingContext.h"

#include "brivo/ViewUI.h"

#include <cmath>

using LibOrn::Math::Tuple;

namespace {

// Channel value in [0, 1] to a byte: times 255, truncated toward zero, low
// byte kept.
unsigned char toByte(double v)
{
  return static_cast<unsigned char>(static_cast<long long>(v * 255.0) & 0xff);
}

} // namespace

EditingContext::t_Palettes EditingContext::createPalettes()
{
  t_Palettes palettes;
  std::vector<Tuple<double, 3>> &viridis = palettes["viridis"];
  for (const auto &e : c_Viridis) {
    viridis.push_back(Tuple<double, 3>(e[0], e[1], e[2]));
  }
  // Twilight rotated by half its length and reversed: dark at both ends,
  // light in the middle.
  std::vector<Tuple<double, 3>> &shifted = palettes["twilight_shifted"];
  for (int k = 0; k < 510; ++k) {
    // The first 255 steps take entries 254 down to 0, the rest 509 down to 255, so each of the 510
    // entries is used once.
    const int i = k < 255 ? 254 - k : 764 - k;
    shifted.push_back(Tuple<double, 3>(c_Twilight[i][0], c_Twilight[i][1], c_Twilight[i][2]));
  }
  palettes["black_red"] = {Tuple<double, 3>(0.125490196, 0.125490196, 0.125490196),
                           Tuple<double, 3>(0.752941176, 0.062745098, 0.062745098)};
  return palettes;
}

const EditingContext::t_Palettes EditingContext::s_Palettes = EditingContext::createPalettes();

Tuple<unsigned char, 3> EditingContext::colorMap(float x, const std::string &name, bool discrete)
{
  // An unknown palette name throws std::out_of_range.
  const std::vector<Tuple<double, 3>> &palette = s_Palettes.at(name);
  const int n = int(palette.size());
  Tuple<double, 3> c;
  if (discrete || n < 2) {
    // Discrete lookup cuts [0, 1] into n equal bands. With two colours, 0.4 gives entry 0 and 0.6
    // entry 1; x = 1 gives index 2, which the clamp brings back to 1.
    int i = int(std::floor(double(x) * n));
    i = std::max(0, std::min(i, n - 1));
    c = palette[size_t(i)];
  } else {
    const double h = double(n - 1) * double(x);
    // i stops at n - 2 so that entry i + 1 exists. With 510 entries, x = 0.5 gives h = 254.5 and
    // mixes entries 254 and 255 equally. At x = 1, h is 509 and i is 508 with a weight of 0, which
    // the added 1.0 turns into entry 509 alone.
    const int i = std::max(0, std::min(int(std::floor(h)), n - 2));
    double w = h - std::floor(h);
    if (h >= n - 1) {
      w += 1.0;
    }
    for (int k = 0; k < 3; ++k) {
      c[k] = palette[size_t(i)][k] * (1.0 - w) + palette[size_t(i) + 1][k] * w;
    }
  }
  return Tuple<unsigned char, 3>(toByte(c[0]), toByte(c[1]), toByte(c[2]));
}

Tuple<unsigned char, 4> EditingContext::colorValue(const float *baseColors, float value,
                                                   Tuple<float, 5> ratios, EnumerableSettings::e_Type type,
                                                   EnumerableSettings::e_Units units, float min, float max)
{
  // Ratios are drawn as a mix of five base colours, stored as 15 floats in a row, three channels
  // each. Ratios of 0.5, 0.5, 0, 0, 0 give the average of the first two; value, min and max play
  // no part.
  if (type == EnumerableSettings::e_Ratios) {
    Tuple<unsigned char, 4> c(0, 0, 0, 255);
    for (int k = 0; k < 3; ++k) {
      double sum = 0.0;
      for (int i = 0; i < 5; ++i) {
        sum += double(ratios[i]) * double(baseColors[3 * i + k]);
      }
      c[k] = toByte(sum);
    }
    return c;
  }
  // min = max leaves the position undefined: the palette's first entry.
  double t = max != min ? (double(value) - min) / (double(max) - min) : 0.0;
  // The negated test sends NaN to 0 as well, so the palette index computed from t stays defined.
  if (!(t > 0.0)) {
    t = 0.0;
  } else if (t > 1.0) {
    t = 1.0;
  }
  Tuple<unsigned char, 3> rgb;
  // Only two colours here: in a range of 0 to 5, the value 2 is at 0.4 and stays dark, while 3 is
  // at 0.6 and turns red.
  if (type == EnumerableSettings::e_Bool || units == EnumerableSettings::e_WholeNumber) {
    rgb = colorMap(float(t), "black_red", true);
  } else if (units == EnumerableSettings::e_Degrees) {
    // This palette is dark at both ends, so angles at the two limits of the range look alike.
    rgb = colorMap(float(t), "twilight_shifted", false);
  } else {
    rgb = colorMap(float(t), "viridis", false);
  }
  return Tuple<unsigned char, 4>(rgb[0], rgb[1], rgb[2], 255);
}

Tuple<unsigned char, 4> EditingContext::colorValue(float value, Tuple<float, 5> ratios,
                                                   EnumerableSettings::e_Type type,
                                                   EnumerableSettings::e_Units units, float min,
                                                   float max) const
{
  return colorValue(&m_ViewUI.m_RatioColors[0][0], value, ratios, type, units, min, max);
}

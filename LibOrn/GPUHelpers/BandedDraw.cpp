#include "LibOrn/GPUHelpers/BandedDraw.h"

#include "LibOrn/System/WorkBound.h"

#include "vorl/vorl.h"

#include <algorithm>
#include <chrono>

namespace LibOrn {
namespace GPUHelpers {

namespace {

// What one band of a bounded draw should take: small against the second
// within which a stop is due, large against the cost of waiting for a band.
const double c_BandSeconds = 0.1;
// The first band of a bounded draw, before any time is known.
const int c_FirstBandRows = 16;

typedef std::function<int(int rows, double seconds)> t_NextRows;

// Draws the bands, starting with `rows` rows; `next` gives the rows of the
// band after one of `rows` rows that took `seconds`.
void drawBands(int rows, const t_NextRows &next, const std::function<void()> &draw)
{
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
  GLint box[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  int x0 = viewport[0], y0 = viewport[1];
  int x1 = viewport[0] + viewport[2], y1 = viewport[1] + viewport[3];
  if (scissored) {
    x0 = std::max(x0, box[0]);
    y0 = std::max(y0, box[1]);
    x1 = std::min(x1, box[0] + box[2]);
    y1 = std::min(y1, box[1] + box[3]);
  }
  if (rows <= 0 || rows >= y1 - y0 || x1 <= x0) {
    draw();
    return;
  }
  const auto restore = [&] {
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissored) {
      glDisable(GL_SCISSOR_TEST);
    }
  };
  glEnable(GL_SCISSOR_TEST);
  try {
    for (int y = y0; y < y1;) {
      const auto started = std::chrono::steady_clock::now();
      const int height = std::min(rows, y1 - y);
      glScissor(x0, y, x1 - x0, height);
      draw();
      glFinish();
      System::WorkBound::check();
      y += height;
      rows = std::max(
          1, next(rows, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()));
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

} // namespace

void drawInBands(int rows, const std::function<void()> &draw)
{
  drawBands(
      rows, [](int r, double) { return r; }, draw);
}

void drawBounded(const std::function<void()> &draw)
{
  if (System::WorkBound::current() == nullptr) {
    draw();
    return;
  }
  // Grows by at most four times a band, since one quick band says little of
  // the rows after it.
  drawBands(
      c_FirstBandRows,
      [](int rows, double seconds) {
        const double fit = rows * c_BandSeconds / std::max(seconds, 1e-6);
        return int(std::min(fit, 4.0 * rows));
      },
      draw);
}

} // namespace GPUHelpers
} // namespace LibOrn

/*
 * Common parts of the slicers: sizing the output, driving a run through the derived class's step()
 * and done(), and widening contours to Clipper paths.
 */
#include "libslicer/Slicer.h"

void Slicer::resetContours(int n)
{
  m_Contours.erase();
  if (n > 0) {
    m_Contours.allocate(uint32_t(n));
  }
}

void Slicer::deleteStep(Step **s)
{
  if (s == nullptr) {
    return;
  }
  delete *s;
  *s = nullptr;
}

void Slicer::finishRun(Step *s)
{
  try {
    while (!step(s)) {
    }
  } catch (...) {
    done(&s);
    throw;
  }
  // s is this function's own copy, so the caller's pointer is not nulled and must not be used
  // again.
  done(&s);
}

void toClipperPaths(const std::vector<Slicer::s_contour> &contours, ClipperLib::Paths &paths)
{
  paths.reserve(paths.size() + contours.size());
  for (const Slicer::s_contour &c : contours) {
    ClipperLib::Path path;
    path.reserve(c.points.size());
    for (const LibOrn::Math::Tuple<int, 2> &p : c.points) {
      path.push_back(ClipperLib::IntPoint(ClipperLib::cInt(p.x), ClipperLib::cInt(p.y), 0));
    }
    paths.push_back(std::move(path));
  }
}

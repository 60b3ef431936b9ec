#include "libcsgtree/engine.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_magnet.h"

#include "LibOrn/Errors/Fatal.h"

typedef CSGTree::t_Matrix t_Matrix;

namespace {

// The accumulated transform of the first magnet named name below shape.
bool findMagnet(const t_CSGTreeHandle &shape, const std::string &name, t_Matrix &found)
{
  CSGTreeVisitor::t_Transforms descendants;
  CSGTreeVisitor::getDescendantsTransforms(shape, t_Matrix(), descendants);
  for (const auto &d : descendants) {
    const CSGTree_magnet *magnet = dynamic_cast<const CSGTree_magnet *>(d.first.raw());
    if (magnet != nullptr && magnet->name() == name) {
      found = d.second;
      return true;
    }
  }
  return false;
}

} // namespace

t_Matrix csgtree_snap(t_CSGTreeHandle shapeA, const std::string &nameA, t_CSGTreeHandle shapeB,
                      const std::string &nameB)
{
  t_Matrix a, b;
  if (!findMagnet(shapeA, nameA, a)) {
    throw LibOrn::Errors::Fatal("[snap] no magnet '%s' in first shape", nameA.c_str());
  }
  if (!findMagnet(shapeB, nameB, b)) {
    throw LibOrn::Errors::Fatal("[snap] no magnet '%s' in second shape", nameB.c_str());
  }
  // Half a turn about x, with the single-precision cosine and sine of pi.
  t_Matrix r;
  r.at(1, 1) = -1.0f;
  r.at(1, 2) = 8.742278e-8f;
  r.at(2, 1) = -8.742278e-8f;
  r.at(2, 2) = -1.0f;
  return a * r * b.inverse();
}

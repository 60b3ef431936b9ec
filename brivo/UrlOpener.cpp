/*
 * Holds one process-wide opener, created on first use; by default targets go to xdg-open.
 */
#include "brivo/UrlOpener.h"

#include "brivo/ChildProcess.h"

namespace {

std::shared_ptr<UrlOpener> &installedOpener()
{
  static std::shared_ptr<UrlOpener> s_Opener;
  return s_Opener;
}

} // namespace

void XdgUrlOpener::open(const std::string &target)
{
  if (!target.empty()) {
    runChildProcess({"xdg-open", target});
  }
}

// The reference can dangle once setUrlOpener() replaces the opener, so don't keep it.
UrlOpener &urlOpener()
{
  std::shared_ptr<UrlOpener> &o = installedOpener();
  if (!o) {
    o = std::make_shared<XdgUrlOpener>();
  }
  return *o;
}

void setUrlOpener(const std::shared_ptr<UrlOpener> &opener)
{
  installedOpener() = opener;
}

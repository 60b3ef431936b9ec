#pragma once
// Opening a web address or a folder with the desktop's opener.

#include <memory>
#include <string>

class UrlOpener
{
public:
  virtual ~UrlOpener() {}
  // Opens `target` (a web address or a folder path); returns once the opener
  // has returned.  Failures are not reported.
  virtual void open(const std::string &target) = 0;
};

// The desktop's `xdg-open`, started with the target as its only argument,
// without a command interpreter in between, and waited for; its exit status
// is ignored.
class XdgUrlOpener : public UrlOpener
{
public:
  void open(const std::string &target) override;
};

// The process-wide opener (xdg-open unless another is installed).
UrlOpener &urlOpener();
// Installs an opener (null: back to xdg-open).
void setUrlOpener(const std::shared_ptr<UrlOpener> &opener);

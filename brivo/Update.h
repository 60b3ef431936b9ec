#pragma once
// The update check: asks the project's web host, over HTTPS, for the build
// time stamp of the newest release and compares it with this build's.

#include "brivo/WebHost.h"

#include <string>

namespace Update {

// Where the time stamp is asked for (no default host: nothing is ever
// requested without one).
typedef WebHost::t_Host t_Host;

// "host" or "host:port" of the per-user key web_host.
inline t_Host hostFromSetting(const std::string &setting)
{
  return WebHost::fromSetting(setting);
}

// This build's time stamp: 20 characters, "Mmm dd yyyy hh:mm:ss".
std::string timestamp();
// "yyyy-mm-dd hh:mm:ss" of a build time stamp; texts shorter than 20
// characters give whatever parts they hold.
std::string normalizeTimestamp(const std::string &timestamp);
// The last 20 characters of a 200 answer to the time stamp request; empty
// on any failure (reported on standard error).
std::string getRemoteTimestamp(const t_Host &host);
// True when the remote build is newer than this one; prints its findings.
bool checkForUpdate(const t_Host &host);

} // namespace Update

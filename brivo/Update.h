#pragma once
// The update check: asks the project's web host, over HTTPS, for the build
// time stamp of the newest release and compares it with this build's.

#include <string>

namespace Update {

// Where the time stamp is asked for.  The host is a deployment setting with
// no default: nothing is ever requested without one.
struct t_Host
{
  std::string name;       // host name or address, as the certificate names it
  std::string port = "443";
  std::string caFile;     // extra trusted certificates (PEM); empty: the system's only
  int timeoutMs = 10000;  // limit of every network step
};

// "host" or "host:port" of the per-user key web_host.
t_Host hostFromSetting(const std::string &setting);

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

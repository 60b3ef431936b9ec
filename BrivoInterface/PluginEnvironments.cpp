/*
 * Gives IApplicationEnvironment its one out-of-line destructor, so its virtual table has a home.
 */
#include "BrivoInterface/PluginEnvironments.h"

IApplicationEnvironment::~IApplicationEnvironment() {}

#pragma once
// One running player per user and executable.
#include <memory>

#include "foundation/platform/thread.h"
#include "foundation/text/tstring.h"

// "Kestralune Player-<user>-<executable>", every '\' and ':' of the path
// replaced by '-'.
TString SingleInstanceName(const TString& userName, const TString& executablePath);

// The guard for this process, held for its life; null, after the log line
// and the error box, when another process holds it.
std::unique_ptr<TNamedMutex> AcquireSingleInstance(const TString& executablePath);

/*
 * Builds a mutex name from the user and the executable's path and refuses the start when a mutex
 * of that name already exists.
 */
#include "app/shell/single_instance.h"

#include "app/shell/desktop.h"
#include "foundation/log.h"
#include "foundation/platform/system.h"

TString SingleInstanceName(const TString& userName, const TString& executablePath) {
  TString path = executablePath;
  // "C:\Games\a.exe" becomes "C--Games-a.exe"; a '/' stays as it is.
  for (char16_t& unit : path) {
    if (unit == u'\\' || unit == u':') unit = u'-';
  }
  return TString(u"Kestralune Player-") + userName + u"-" + path;
}

std::unique_ptr<TNamedMutex> AcquireSingleInstance(const TString& executablePath) {
  auto guard = std::make_unique<TNamedMutex>(SingleInstanceName(GetUserName(), executablePath));
  if (!guard->AlreadyExists()) return guard;
  KES_LOG(kLogError, "Application is already running!");
  ShowErrorBox(TString(), u"The application is already running.");
  return nullptr;
}

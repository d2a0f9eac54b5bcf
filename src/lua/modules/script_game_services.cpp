/*
 * Holds the one services pointer that script commands reach, without owning it;
 * RequireScriptGameServices adds an error line when it is null.
 */
#include "lua/modules/script_game_services.h"

#include "foundation/log.h"

namespace {
TScriptGameServices* g_services = nullptr;
}

void InstallScriptGameServices(TScriptGameServices* services) { g_services = services; }
TScriptGameServices* GetScriptGameServices() { return g_services; }

TScriptGameServices* RequireScriptGameServices(const char* what) {
  if (!g_services) KES_LOG(kLogError, "%s: no script game services installed", what);
  return g_services;
}

/*
 * Keeps the one installed services pointer, which it does not own.
 */
#include "devtools/devtools_services.h"

namespace {
TDevToolsServices* installed = nullptr;
}  // namespace

void SetDevToolsServices(TDevToolsServices* services) { installed = services; }

TDevToolsServices* GetDevToolsServices() { return installed; }

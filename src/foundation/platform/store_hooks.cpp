/*
 * Keeps one process-wide hook table, copied whole on each set call.
 */
#include "foundation/platform/store_hooks.h"

namespace {
TStoreClientHooks g_storeHooks;
}

void SetStoreClientHooks(const TStoreClientHooks& hooks) { g_storeHooks = hooks; }
const TStoreClientHooks& GetStoreClientHooks() { return g_storeHooks; }

/*
 * Keeps one callback of each sort for the whole process and forwards calls to it while it is set;
 * installing null turns the forwarding off again.
 */
#include "objectmodel/script_hooks.h"

namespace {
TReleaseObjectLuaRefsHook g_releaseHook = nullptr;
TDropCachedLinkTablesHook g_dropHook = nullptr;
}  // namespace

void SetReleaseObjectLuaRefsHook(TReleaseObjectLuaRefsHook hook) { g_releaseHook = hook; }
void SetDropCachedLinkTablesHook(TDropCachedLinkTablesHook hook) { g_dropHook = hook; }

void ReleaseObjectLuaRefs(const TObjectId& object, int32_t scriptRef) {
  if (g_releaseHook) g_releaseHook(object, scriptRef);
}

void DropCachedLinkTables(const TObjectId& object, int32_t fieldId) {
  if (g_dropHook) g_dropHook(object, fieldId);
}

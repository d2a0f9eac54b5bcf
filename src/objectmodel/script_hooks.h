#pragma once
// The script host caches a script value per game object and a script table
// per link-list field. The object model tells it when those caches go stale
// through these hooks; until the script host installs them they do nothing.
#include <cstdint>

#include "objectmodel/object_id.h"

// Releases the cached script value of an object (`scriptRef`) and every
// cached link table of that object.
using TReleaseObjectLuaRefsHook = void (*)(const TObjectId& object, int32_t scriptRef);
// Forgets the cached table of one link-list field; field id -1 means every
// field of the object, the all-ones identity every object.
using TDropCachedLinkTablesHook = void (*)(const TObjectId& object, int32_t fieldId);

void SetReleaseObjectLuaRefsHook(TReleaseObjectLuaRefsHook hook);
void SetDropCachedLinkTablesHook(TDropCachedLinkTablesHook hook);

void ReleaseObjectLuaRefs(const TObjectId& object, int32_t scriptRef);
void DropCachedLinkTables(const TObjectId& object, int32_t fieldId);

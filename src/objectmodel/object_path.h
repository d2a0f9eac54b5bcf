#pragma once
// Objects named by text: the identity text "(table,id)" and object paths
// such as Rooms[Hall].RoomThings[Lamp], used by scripts, action parts and
// the developer tools.
#include "foundation/text/tstring.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"

// Either form. On success the handle holds the object (the empty identity
// text leaves it as it was); on failure it is cleared. `report` lets the
// "can't find" warnings through.
bool ResolveObjectReference(const TKestralune& db, const TString& text, TKesObjRef& handle, bool report);
// The path form alone.
bool ResolveObjectPath(const TKestralune& db, const TString& text, TKesObjRef& handle, bool report);
// The field steps ".Field" / ".Field[name]" from the object in the handle.
bool ResolveFieldPath(const TKestralune& db, const TString& rest, TKesObjRef& handle, bool report);

// (-2,-2) for the any-object, (-1,-1) for a null handle or object.
TString ObjectRefToText(const TKesObjRef& handle);
TString ObjectToText(const TKestraluneObject* object);

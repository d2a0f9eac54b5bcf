/*
 * Gives a binding table four look-ups that ignore their arguments and return no results, so
 * scripts read nil from them.
 */
#include "lua/host/editor_fields.h"

int FieldByName(lua_State*) { return 0; }
int FieldsForId(lua_State*) { return 0; }
int FieldForId(lua_State*) { return 0; }
int FieldsOfKesObj(lua_State*) { return 0; }

const luaL_Reg kEditorFieldFunctions[] = {
    {"FieldByName", FieldByName},
    {"FieldsForId", FieldsForId},
    {"FieldForId", FieldForId},
    {"FieldsOfKesObj", FieldsOfKesObj},
    {nullptr, nullptr},
};

/*
 * Keeps the ordered-tables switch, passes script debugging through to the foundation's flag, and
 * sets up the object model during static initialisation.
 */
#include "objectmodel/model_globals.h"

#include <atomic>

#include "foundation/platform/process_globals.h"
#include "objectmodel/xml_names.h"

namespace {
std::atomic<bool> g_orderedTables{false};
std::atomic<bool> g_modelSetUp{false};
}  // namespace

bool GetOrderedTablesSwitch() { return g_orderedTables; }
void SetOrderedTablesSwitch(bool on) { g_orderedTables = on; }

void SetScriptDebugging(bool on) { ScriptDebugging = on; }
bool GetScriptDebugging() { return ScriptDebugging; }

void SetUpObjectModelGlobals() {
  SetUpFoundationGlobals();
  XMLNameCount();  // builds the name table
  g_modelSetUp = true;
}

bool ObjectModelGlobalsSetUp() { return g_modelSetUp; }

namespace {
// Initialising this constant runs the set-up for its side effect; both atomics above are
// constant-initialised by then.
[[maybe_unused]] const bool kObjectModelGlobals = (SetUpObjectModelGlobals(), true);
}

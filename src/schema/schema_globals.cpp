#include "schema/schema_globals.h"

#include <atomic>

#include "foundation/log.h"
#include "objectmodel/model_globals.h"
#include "schema/game_layouts.h"

namespace {
std::atomic<bool> g_schemaSetUp{false};
}  // namespace

const TString& DefaultActionName() {
  // Function-local, so a caller during another unit's static initialisation
  // builds it first; destroyed at exit after everything made before it.
  static const TString name(u"Action");
  return name;
}

void SetUpSchemaGlobals() {
  SetUpObjectModelGlobals();
  if (!schema::RegisterGameXMLNames()) {
    // The name table was filled by someone else first: every game file would
    // be read with the wrong ids.
    KES_LOG(kLogError, u"SetUpSchemaGlobals: the game's XML names could not be registered");
  }
  DefaultActionName();
  g_schemaSetUp = true;
}

bool SchemaGlobalsSetUp() { return g_schemaSetUp; }

namespace {
[[maybe_unused]] const bool kSchemaGlobals = (SetUpSchemaGlobals(), true);
}

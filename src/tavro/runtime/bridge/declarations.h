#pragma once
// The built-in declarations of the bridge, over the compiler's tables:
// the core catalogue in two halves around the engine classes, and the
// engine classes made from the loaded game's schema. The start-up
// declaration procedure calls them in this order:
//   DeclareCoreClasses, DeclareEngineClasses, DeclareCoreClassesAfterEngine,
// then resolves every built-in and fills the class tables
// (FillTableClassVtables).
#include <cstdint>
#include <vector>

class ClassDef;
class TKestralune;

// Array, any, enum, object, pobject, then DeclareEngineCoreClasses.
void DeclareCoreClasses();
// The handler lists, Kes, Debug, KesObj and Ease.
void DeclareEngineCoreClasses();

// Per table (-1 to 43) its class with one property per field, the plural
// lookup class and the list class (tables 0 to 43), and KesField.
void DeclareEngineClasses(const TKestralune& database);

// KesObjList, KesObjPtr, the text-hook lists, the additions to Game and
// the global variable game (a wrapper of the game object, held until the
// scripts are unloaded).
void DeclareCoreClassesAfterEngine();

// After resolution: each table class's native table, and KesObj's.
void FillTableClassVtables();

// KesField's parallel list: per entry the table index and field kind.
struct KesFieldPair {
  int32_t table = 0;
  int32_t kind = 0;
};
const std::vector<KesFieldPair>& KesFieldPairs();

// The link map: the target table of a link field, kNoLinkTable when the
// field is not in it. The number of fields it holds.
int32_t LinkMapTarget(int32_t fieldId);
int32_t LinkMapSize();
std::vector<int32_t> LinkMapFields();

// The length of table t's field-name prefix.
int32_t FieldPrefixLength(int32_t table, const TKestralune& database);

// What the declarations hold (the game wrapper, KesField's pairs); called
// by unloading.
void ReleaseDeclarations();

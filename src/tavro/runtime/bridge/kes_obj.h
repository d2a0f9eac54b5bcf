#pragma once
// The engine-object bridge: KesObj (a counted script object holding one
// handle to a game object) and KesLinks (one holding a list of handles),
// the per-table vtables wrappers take their class from, the field getters
// by field kind, the identity members, the table lookups, the list natives
// and the natives of the behaviour classes' constructors and destructor.
//
// Every native here is a typed function; the declarations bind its word
// entry (NativeEntry/MemberEntry). A getter never caches: it reads the
// object at the moment of the call, and a null handle reads the handle's
// defaults.
#include <cstdint>
#include <string>
#include <vector>
#include <string>

#include "objectmodel/object_ref.h"
#include "tavro/compiler/tavro_word.h"
#include "tavro/containers/struct_header.h"

class ClassDef;

struct KesObj {
  Struct header;
  TKesObjRef handle;
};

struct KesLinks {
  Struct header;
  TKesObjRefList list;
};

// Table indices -1 (the game object) to 43.
constexpr int32_t kFirstTableIndex = -1;
constexpr int32_t kLastTableIndex = 43;
constexpr int32_t kTableClassCount = kLastTableIndex - kFirstTableIndex + 1;

// The plain KesObj vtable: one entry, the destructor, which releases the
// handle (and frees the object when asked).
const TavroWord* KesObjVtable();
const TavroWord* KesLinksVtable();
// The vtable wrappers of table t's objects get: the one set for t, else
// the plain one (also for an index outside -1..43).
const TavroWord* TableClassVtable(int32_t table);
// Gives table t a native table of its class: the KesObj destructor with
// the class's run-time records in front, so casts see the class. The class
// must be resolved (its base chain set). Null takes the entry back.
void SetTableClass(int32_t table, ClassDef* cls);
// The same for the plain tables, with the classes KesObj and KesObjList.
void SetKesObjClass(ClassDef* cls);
void SetKesObjListClass(ClassDef* cls);
// Back to the plain tables everywhere: the classes are going.
void ResetTableClasses();

// A new wrapper (reference word 1, owned by the caller) with a counted
// copy of the handle, of its table's class.
KesObj* CreateKesObj(const TKesObjRef& handle);
// The same with the plain vtable.
KesObj* CreatePlainKesObj(const TKesObjRef& handle);
KesLinks* CreateKesLinks();

// The handle of a wrapper word; the null handle for null.
const TKesObjRef& HandleOf(const KesObj* object);

// Field getters (receiver, field id). The list getters make arrays of the
// element's array class ("int[]", "rect[]" …): that class must exist.
namespace kes_get {
bool Bool(KesObj* self, int32_t field);
int32_t Int(KesObj* self, int32_t field);
std::string Str(KesObj* self, int32_t field);
TString Path(KesObj* self, int32_t field);
float Float(KesObj* self, int32_t field);
TavroWord Rects(KesObj* self, int32_t field);
TavroWord Sprites(KesObj* self, int32_t field);
TavroWord Points(KesObj* self, int32_t field);
TavroWord Strs(KesObj* self, int32_t field);  // kinds 9 and 11
TavroWord Ints(KesObj* self, int32_t field);
TavroWord Floats(KesObj* self, int32_t field);
TPoint Point(KesObj* self, int32_t field);
TRect Rect(KesObj* self, int32_t field);
TSprite Sprite(KesObj* self, int32_t field);
KesObj* Link(KesObj* self, int32_t field);
KesLinks* Links(KesObj* self, int32_t field);
TavroWord Texts(KesObj* self, int32_t field);
TavroWord Bools(KesObj* self, int32_t field);
}  // namespace kes_get

// Identity members.
int32_t KesObjId(KesObj* self);
int32_t KesObjTableId(KesObj* self);
std::string KesObjName(KesObj* self);
KesObj* KesObjParent(KesObj* self);
int32_t KesObjParentField(KesObj* self);
bool KesObjEq(KesObj* self, KesObj* other);

// The plural lookups; the table index is bound ahead of the arguments.
// Their wrappers are of the table's class, so `as` the class they are
// declared as holds.
KesObj* TableIndexInt(int32_t table, int32_t position);
KesObj* TableIndexString(int32_t table, const std::string& name);
int32_t TableLen(int32_t table);

// The list natives.
KesObj* LinksIndexInt(KesLinks* self, int32_t index);
KesObj* LinksIndexString(KesLinks* self, const std::string& name);
int32_t LinksLen(KesLinks* self);

// The behaviour classes' natives. A behaviour keeps its object's handle in
// the first word after the header (an object behaviour its id in the next).
// New script arrays (one reference, the caller's) of the values; they fail
// through the script failure when the array class is not declared.
TavroWord NewStringArray(const std::vector<std::string>& values);
TavroWord NewIntArray(const std::vector<int32_t>& values);
TavroWord NewCharArray(const std::vector<int32_t>& units);
TavroWord NewWideStringArray(const std::vector<TString>& values);

TavroWord ConstructGameBehaviourNative(TavroWord self, TavroWord owner);
TavroWord ConstructObjectBehaviourNative(TavroWord self, TavroWord owner, TavroWord id);
TavroWord DestroyBehaviourNative(TavroWord self, TavroWord flags);
const TKesObjRef& BehaviourHandle(TavroWord behaviour);

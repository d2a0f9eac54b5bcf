/*
 * Wraps engine object handles and handle lists as counted script objects and reads their fields
 * into script values. A creator allocates the wrapper, places a vtable pointer and a count of one
 * in its header, then constructs the handle; the destructor in that vtable undoes this. The
 * vtables are shared static tables whose record word is rewritten when script classes are set or
 * reset, so a wrapper keeps a valid table throughout. List getters copy a field into a local
 * engine list and then into a new script array. Behaviours keep their owner's handle directly
 * behind their header.
 */
#include "tavro/runtime/bridge/kes_obj.h"

#include <array>
#include <cstring>
#include <deque>
#include <new>

#include "foundation/text/tstring.h"
#include "lua/host/lua_host.h"
#include "objectmodel/database.h"
#include "objectmodel/table.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/containers/script_array.h"

namespace {

// The handle is destroyed in every case, but the storage goes only when the flag asks for it, so a
// caller can end the object and keep its memory.
TavroWord DestroyKesObj(TavroWord object, TavroWord flags) {
  auto* self = reinterpret_cast<KesObj*>(object);
  self->handle.~TKesObjRef();
  if ((flags & kDestroyAndFree) != 0) TavroDeallocate(object);
  return 0;
}

TavroWord DestroyKesLinks(TavroWord object, TavroWord flags) {
  auto* self = reinterpret_cast<KesLinks*>(object);
  self->list.~TKesObjRefList();
  if ((flags & kDestroyAndFree) != 0) TavroDeallocate(object);
  return 0;
}

// A native table of one destructor with its record word in front.
struct NativeTable {
  // Word 0 is the record and word 1 the destructor. table() points at word 1, so the destructor is
  // slot 0 and the record is found one word before the address an object carries.
  std::array<TavroWord, 2> words{};
  const TavroWord* table() const { return words.data() + 1; }
};

// The static gives one fixed address for the whole run. The record starts at 0 and is filled in by
// SetKesObjClass; the destructor word is there from the start.
NativeTable& PlainObjectTable() {
  static NativeTable t{{0, reinterpret_cast<TavroWord>(&DestroyKesObj)}};
  return t;
}
NativeTable& PlainLinksTable() {
  static NativeTable t{{0, reinterpret_cast<TavroWord>(&DestroyKesLinks)}};
  return t;
}

// Per table: its own native table, made on first use and kept (compiled
// code may still hold the address), the record word rewritten.
std::array<NativeTable, kTableClassCount>& TableTables() {
  static std::array<NativeTable, kTableClassCount> tables;
  return tables;
}
// Tells which entries of TableTables have a class. An entry never set holds two zero words, so its
// address must not be given to an object before the flag is true.
std::array<bool, kTableClassCount>& TableSet() {
  static std::array<bool, kTableClassCount> set{};
  return set;
}

// The type info is built first because the records pointer is read straight after it. No class
// gives record 0.
TavroWord RecordOf(ClassDef* cls) {
  if (cls == nullptr) return 0;
  BuildTypeInfo(cls);
  return reinterpret_cast<TavroWord>(cls->records);
}

const TKesObjRef& NullHandle() {
  static const TKesObjRef handle;
  return handle;
}

// The null check for the getters and identity calls. It relies on NullCheckFail not returning,
// since the next line reads through the pointer.
const TKesObjRef& Handle(const KesObj* self) {
  if (self == nullptr) NullCheckFail();
  return self->handle;
}

// ---- arrays --------------------------------------------------------------

ClassDef* ArrayClassNamed(const char* name) {
  ClassDef* cls = nullptr;
  {
    // The lock covers the lookup alone: the inner block ends before the failure path, so
    // ScriptFail runs without this hold on it.
    const std::lock_guard<std::recursive_mutex> compiling(TavroCompileLock());
    cls = TypeTable().Lookup(name);
  }
  if (cls == nullptr || cls->isContainer == 0) {
    std::string text = std::string("no array class ") + name;
    ScriptFail(text.c_str());
  }
  return cls;
}

template <class A>
A* NewArray(const char* name) {
  ClassDef* cls = ArrayClassNamed(name);
  return reinterpret_cast<A*>(ClassArrayNew<A>(ContainerVtable(cls)));
}

// A value-block array whose element class has the engine value's layout:
// its routines copy the engine values themselves.
template <class V>
ValueBlockArray* NewBlockArray(const char* name) {
  ClassDef* cls = ArrayClassNamed(name);
  // Elements are written and read as V itself, so a class of another size would make every element
  // after the first start at the wrong place.
  if (cls->structSize != static_cast<int32_t>(sizeof(V))) {
    std::string text = std::string("array class ") + name + " does not hold the engine's values";
    ScriptFail(text.c_str());
  }
  // The array works with the class's own size and routines. EngineValue::GiveTo sets no routines
  // for plain-byte types.
  return reinterpret_cast<ValueBlockArray*>(ClassArrayNew<ValueBlockArray>(
      ContainerVtable(cls), static_cast<TavroWord>(cls->structSize), reinterpret_cast<TavroWord>(cls->destroyValue),
      reinterpret_cast<TavroWord>(cls->assignValue), reinterpret_cast<TavroWord>(cls->copyValue)));
}

// Filled through the array's own Append, which counts what it holds against
// the scripts' memory; an array refused on the way is not kept.
template <class A, class List, class Add>
TavroWord FillBridgeArray(A* array, const List& values, Add add) {
  try {
    for (const auto& v : values) add(*array, v);
  } catch (...) {
    A::Discard(array);
    throw;
  }
  return reinterpret_cast<TavroWord>(array);
}

// The cast keeps the bit pattern: -1 is appended as 0xFFFFFFFF.
void AppendBridgeWord(IntArray& array, int32_t v) { array.Append(static_cast<uint32_t>(v)); }

// Append gets the address of an element in the caller's list. The getters' lists are locals, so
// the script array must own copies by the time this returns.
template <class V, class List>
TavroWord BlockArrayOf(const char* name, const List& values) {
  return FillBridgeArray(NewBlockArray<V>(name), values,
                         [](ValueBlockArray& array, const V& v) { array.Append(reinterpret_cast<TavroWord>(&v)); });
}

}  // namespace

const TavroWord* KesObjVtable() { return PlainObjectTable().table(); }
const TavroWord* KesLinksVtable() { return PlainLinksTable().table(); }

// A table outside the range, or one without a class, falls back to the plain vtable. The first
// table index maps to entry 0.
const TavroWord* TableClassVtable(int32_t table) {
  if (table < kFirstTableIndex || table > kLastTableIndex) return KesObjVtable();
  const size_t i = static_cast<size_t>(table - kFirstTableIndex);
  return TableSet()[i] ? TableTables()[i].table() : KesObjVtable();
}

// Rewrites the entry in place, so wrappers already pointing at it see the new record. With a null
// class the record becomes 0 and the flag is cleared: new wrappers get the plain vtable, while
// older ones keep this address and still find their destructor.
void SetTableClass(int32_t table, ClassDef* cls) {
  if (table < kFirstTableIndex || table > kLastTableIndex) return;
  const size_t i = static_cast<size_t>(table - kFirstTableIndex);
  NativeTable& t = TableTables()[i];
  t.words = {RecordOf(cls), reinterpret_cast<TavroWord>(&DestroyKesObj)};
  TableSet()[i] = cls != nullptr;
}

void SetKesObjClass(ClassDef* cls) { PlainObjectTable().words[0] = RecordOf(cls); }
void SetKesObjListClass(ClassDef* cls) { PlainLinksTable().words[0] = RecordOf(cls); }

// Afterwards no table here points at a class's records, yet every destructor word remains, so
// wrappers still alive can be destroyed.
void ResetTableClasses() {
  for (int32_t t = kFirstTableIndex; t <= kLastTableIndex; ++t) SetTableClass(t, nullptr);
  SetKesObjClass(nullptr);
  SetKesObjListClass(nullptr);
}

// The memory is raw, so the handle is constructed in place rather than assigned. The count of 1 is
// the caller's reference.
KesObj* CreatePlainKesObj(const TKesObjRef& handle) {
  auto* self = static_cast<KesObj*>(reinterpret_cast<void*>(TavroAllocate(sizeof(KesObj))));
  self->header.vtable = KesObjVtable();
  self->header.refWord = 1;
  new (&self->handle) TKesObjRef(handle);
  return self;
}

// Starts as a plain wrapper and then takes the vtable of the handle's table.
KesObj* CreateKesObj(const TKesObjRef& handle) {
  KesObj* self = CreatePlainKesObj(handle);
  self->header.vtable = TableClassVtable(handle.GetId().GetTableIndex());
  return self;
}

KesLinks* CreateKesLinks() {
  auto* self = static_cast<KesLinks*>(reinterpret_cast<void*>(TavroAllocate(sizeof(KesLinks))));
  self->header.vtable = KesLinksVtable();
  self->header.refWord = 1;
  new (&self->list) TKesObjRefList();
  return self;
}

// Unlike Handle, this accepts null and answers with the shared null handle.
const TKesObjRef& HandleOf(const KesObj* object) { return object != nullptr ? object->handle : NullHandle(); }

// ---- getters -------------------------------------------------------------

namespace kes_get {

bool Bool(KesObj* self, int32_t field) { return Handle(self).GetBool(field); }
int32_t Int(KesObj* self, int32_t field) { return Handle(self).GetInt(field); }
std::string Str(KesObj* self, int32_t field) { return Utf8FromWide(Handle(self).GetStr(field)); }
TString Path(KesObj* self, int32_t field) { return Handle(self).GetPath(field); }
float Float(KesObj* self, int32_t field) { return Handle(self).GetFloat(field); }

// The list getters share this order: the null check comes before the array is allocated, so a null
// receiver leaves nothing behind.
TavroWord Rects(KesObj* self, int32_t field) {
  TRectList values;
  Handle(self).GetRects(field, values);
  return BlockArrayOf<TRect>("rect[]", values);
}

TavroWord Sprites(KesObj* self, int32_t field) {
  TSpriteList values;
  Handle(self).GetSprites(field, values);
  return BlockArrayOf<TSprite>("sprite[]", values);
}

TavroWord Points(KesObj* self, int32_t field) {
  TPointList values;
  Handle(self).GetPoints(field, values);
  return BlockArrayOf<TPoint>("point[]", values);
}

// The field's kind picks the engine call, and both kinds end as string[]. Each element becomes a
// temporary std::string, because Append is given the address of one.
TavroWord Strs(KesObj* self, int32_t field) {
  const TKesObjRef& h = Handle(self);
  TStringList values;
  // A path list reads through the same getter as a string list.
  if (h.GetFieldKind(field) == kFieldPathList) {
    h.GetPaths(field, values);
  } else {
    h.GetStrs(field, values);
  }
  return FillBridgeArray(NewArray<StringArray>("string[]"), values, [](StringArray& array, const TCompactString& s) {
    const std::string text(s.c_str());
    array.Append(reinterpret_cast<TavroWord>(&text));
  });
}

TavroWord Ints(KesObj* self, int32_t field) {
  TIntList values;
  Handle(self).GetInts(field, values);
  return FillBridgeArray(NewArray<IntArray>("int[]"), values, AppendBridgeWord);
}

TavroWord Floats(KesObj* self, int32_t field) {
  TFloatList values;
  Handle(self).GetFloats(field, values);
  // A float element is its bit pattern in a 32-bit word.
  return FillBridgeArray(NewArray<IntArray>("float[]"), values, [](IntArray& array, float f) {
    int32_t bits;
    // Copies the bits instead of converting the number: 1.5f is stored as 0x3FC00000, where a cast
    // would give 1.
    std::memcpy(&bits, &f, 4);
    AppendBridgeWord(array, bits);
  });
}

TPoint Point(KesObj* self, int32_t field) { return Handle(self).GetPoint(field); }
TRect Rect(KesObj* self, int32_t field) { return Handle(self).GetRect(field); }
TSprite Sprite(KesObj* self, int32_t field) { return Handle(self).GetSprite(field); }

// The result is a new wrapper even when the link's handle is null, so an empty link does not read
// as a null object.
KesObj* Link(KesObj* self, int32_t field) { return CreateKesObj(Handle(self).GetLink(field)); }

KesLinks* Links(KesObj* self, int32_t field) {
  // The receiver is checked before the list is created, so a null one fails with nothing
  // allocated.
  const TKesObjRef& h = Handle(self);
  KesLinks* links = CreateKesLinks();
  h.GetLinks(field, links->list, true);
  return links;
}

TavroWord Texts(KesObj* self, int32_t field) {
  TTextList values;
  Handle(self).GetTexts(field, values);
  return BlockArrayOf<TLanguageText>("text[]", values);
}

TavroWord Bools(KesObj* self, int32_t field) {
  TBoolList values;
  Handle(self).GetBools(field, values);
  // Walks by index through Size and Get, so it repeats FillBridgeArray's discard and rethrow
  // instead of using it.
  ByteArray* array = NewArray<ByteArray>("bool[]");
  try {
    for (int32_t i = 0; i < values.Size(); ++i) array->Append(values.Get(i) ? 1 : 0);
  } catch (...) {
    ByteArray::Discard(array);
    throw;
  }
  return reinterpret_cast<TavroWord>(array);
}

}  // namespace kes_get

// ---- identity ------------------------------------------------------------

int32_t KesObjId(KesObj* self) { return Handle(self).GetId().GetObjectId(); }
int32_t KesObjTableId(KesObj* self) { return Handle(self).GetId().GetTableIndex(); }
std::string KesObjName(KesObj* self) { return Handle(self).GetName().c_str(); }
KesObj* KesObjParent(KesObj* self) { return CreateKesObj(Handle(self).GetParent()); }
int32_t KesObjParentField(KesObj* self) { return Handle(self).GetParentField(); }

// A null other is answered before self is checked, so comparing null with null gives false rather
// than failing.
bool KesObjEq(KesObj* self, KesObj* other) {
  if (other == nullptr) return false;
  return Handle(self).Equals(other->handle);
}

// ---- lookups -------------------------------------------------------------

namespace {

// Null stands for both a missing database and a table it does not have; the lookups below turn
// that into null or a length of 0.
TTable* TableOf(int32_t table) {
  TKestralune* db = GetScriptDatabase();
  TTable* t = nullptr;
  if (db == nullptr || !db->GetTable(table, t)) return nullptr;
  return t;
}

}  // namespace

// A negative position is refused before the table is asked.
KesObj* TableIndexInt(int32_t table, int32_t position) {
  TTable* t = TableOf(table);
  TKesObjRef found;
  if (t == nullptr || position < 0 || !t->GetObjectAt(position, found)) return nullptr;
  return CreateKesObj(found);
}

KesObj* TableIndexString(int32_t table, const std::string& name) {
  TTable* t = TableOf(table);
  TKesObjRef found;
  if (t == nullptr || !t->FindObjectByName(WideFromUtf8(name.c_str()), found) || found.IsNull()) return nullptr;
  return CreateKesObj(found);
}

int32_t TableLen(int32_t table) {
  TTable* t = TableOf(table);
  return t != nullptr ? t->GetObjectCount() : 0;
}

// A null list fails the script, but an index outside it gives null. As unsigned, -1 becomes
// 4294967295 and fails the same test as an index past the end.
KesObj* LinksIndexInt(KesLinks* self, int32_t index) {
  if (self == nullptr) NullCheckFail();
  // Unsigned: a negative index is past the end too.
  if (static_cast<uint32_t>(index) >= self->list.size()) return nullptr;
  return CreateKesObj(self->list[static_cast<size_t>(index)]);
}

// The first match in list order wins, compared byte by byte and so case-sensitive. Null handles
// are skipped before their name is read.
KesObj* LinksIndexString(KesLinks* self, const std::string& name) {
  if (self == nullptr) NullCheckFail();
  for (const TKesObjRef& h : self->list) {
    if (h.IsNull()) continue;
    if (std::strcmp(h.GetName().c_str(), name.c_str()) == 0) return CreateKesObj(h);
  }
  return nullptr;
}

int32_t LinksLen(KesLinks* self) {
  if (self == nullptr) NullCheckFail();
  return static_cast<int32_t>(self->list.size());
}

TavroWord NewStringArray(const std::vector<std::string>& values) {
  return FillBridgeArray(NewArray<StringArray>("string[]"), values, [](StringArray& array, const std::string& v) {
    array.Append(reinterpret_cast<TavroWord>(&v));
  });
}

TavroWord NewIntArray(const std::vector<int32_t>& values) {
  return FillBridgeArray(NewArray<IntArray>("int[]"), values, AppendBridgeWord);
}

// Each unit takes a full 32-bit word, as in int[].
TavroWord NewCharArray(const std::vector<int32_t>& units) {
  return FillBridgeArray(NewArray<IntArray>("char[]"), units, AppendBridgeWord);
}

TavroWord NewWideStringArray(const std::vector<TString>& values) { return BlockArrayOf<TString>("wstring[]", values); }

// ---- behaviours ----------------------------------------------------------

namespace {

// A behaviour is laid out as the Struct header, the owner's handle, then, for object behaviours,
// the id.
constexpr size_t kHandleOffset = sizeof(Struct);

TKesObjRef* BehaviourHandleSlot(TavroWord self) { return reinterpret_cast<TKesObjRef*>(self + kHandleOffset); }

}  // namespace

TavroWord ConstructGameBehaviourNative(TavroWord self, TavroWord owner) {
  // The slot is zeroed memory: a null handle to assign over.
  BehaviourHandleSlot(self)->Assign(HandleOf(reinterpret_cast<const KesObj*>(owner)));
  return self;
}

// The id sits one word past the start of the handle, which holds only while a handle fits in one
// word.
TavroWord ConstructObjectBehaviourNative(TavroWord self, TavroWord owner, TavroWord id) {
  ConstructGameBehaviourNative(self, owner);
  *reinterpret_cast<int32_t*>(self + kHandleOffset + sizeof(TavroWord)) = static_cast<int32_t>(id);
  return self;
}

// Lets go of the handle only; the behaviour's storage is not freed here and the second argument is
// ignored.
TavroWord DestroyBehaviourNative(TavroWord self, TavroWord) {
  BehaviourHandleSlot(self)->Release();
  return 0;
}

// For a real behaviour the reference points into the object itself, so it must not be kept beyond
// the behaviour's life.
const TKesObjRef& BehaviourHandle(TavroWord behaviour) {
  if (behaviour == 0) return NullHandle();
  return *BehaviourHandleSlot(behaviour);
}

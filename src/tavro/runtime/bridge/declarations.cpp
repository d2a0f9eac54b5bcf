/*
 * Fills the compiler's type, enum and global tables with classes whose members point at native
 * entries, so that scripts can work with engine objects. Classes refer to each other by name and
 * are resolved later, which lets the core half mention classes made from the schema.
 * DeclareEngineClasses walks the database tables, gives each readable field a property typed by
 * PropertyType, and remembers the classes it made. FillTableClassVtables hands those classes to
 * the run time once they are resolved. The game wrapper, the class list and the field pairs are
 * shared state that ReleaseDeclarations drops.
 */
#include "tavro/runtime/bridge/declarations.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "lua/host/lua_host.h"
#include "objectmodel/database.h"
#include "objectmodel/table.h"
#include "objectmodel/xml_names.h"
#include "schema/schema_data.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/bridge/engine_natives.h"
#include "tavro/runtime/bridge/kes_obj.h"
#include "tavro/runtime/core/handler_lists.h"
#include "tavro/runtime/core/native_entry.h"
#include "tavro/runtime/core/script_calls.h"

namespace {

namespace tbl = schema::table;

// ---- building blocks -----------------------------------------------------

bpType T(TypeKind k) { return bpType(k); }
// Names a class without needing it to exist yet: Kes mentions Game before the table classes are
// declared.
bpType C(const std::string& name) { return bpType(name, 0); }
// The by-reference form, used for the target of an Assign.
bpType RefC(const std::string& name) { return bpType(name, 1); }
bpType ArrayOf(const bpType& element) { return bpType(TypeKind::Array, element); }
// Parameter types come first and the return type last, so FuncOf({voidT}) is a callback without
// arguments.
bpType FuncOf(std::vector<bpType> types) {
  bpType f(TypeKind::Func);
  f.args = std::move(types);
  return f;
}

// Uses the function's own address as the entry, with no adapter, so its signature must already
// suit a script call. Typed functions such as EnumEq go through NativeEntry or MemberEntry
// instead.
template <class E>
TavroWord W(E* entry) {
  return reinterpret_cast<TavroWord>(entry);
}

// Registers a new built-in class under its name; an earlier class of that
// name is replaced (and deleted, when it is no basic kind's).
ClassDef* NewClass(const std::string& name) {
  auto* cls = new ClassDef();
  cls->name = name;
  // A reference into the table, so the assignment at the end replaces the entry in place.
  ClassDef*& slot = TypeTable().GetOrInsert(name);
  if (slot != nullptr && slot != cls) {
    // A class that BasicTypeClassTable still points to must survive, or that table would be left
    // with a dangling pointer.
    bool basic = false;
    for (auto it = BasicTypeClassTable().begin(); it != BasicTypeClassTable().end(); ++it)
      if (it.value() == slot) basic = true;
    // The array class can be the static object in DeclareCoreClasses, which delete must never see.
    if (!basic && slot != ArrayClass()) delete slot;
  }
  slot = cls;
  return cls;
}

// An existing class of that name, else a new one.
ClassDef* ClassNamed(const std::string& name) {
  // Keeps the members already declared, which is how the text hooks are added to the Game class
  // built from the schema.
  ClassDef* existing = TypeTable().Lookup(name);
  return existing != nullptr ? existing : NewClass(name);
}

// The pointer is returned after the function is listed, so callers can still set flags on it.
FunctionDef* Plain(ClassDef* cls, const std::string& name, TavroWord entry, const bpType& returns,
                   const std::vector<bpType>& params) {
  auto* f = new FunctionDef(name, entry, returns, params);
  cls->functions.push_back(f);
  return f;
}

// The receiver is not added here: params must start with the class's own type.
FunctionDef* Method(ClassDef* cls, const std::string& name, TavroWord entry, const bpType& returns,
                    const std::vector<bpType>& params) {
  FunctionDef* f = Plain(cls, name, entry, returns, params);
  f->specialKind = kNativeMember;
  return f;
}

// Has no receiver, so params holds just the script's arguments.
FunctionDef* Static(ClassDef* cls, const std::string& name, TavroWord entry, const bpType& returns,
                    const std::vector<bpType>& params) {
  FunctionDef* f = Plain(cls, name, entry, returns, params);
  f->isStatic = 1;
  return f;
}

// Passes zero where the table properties pass their setter entry, so properties made here carry a
// getter alone.
FieldDef* Property(ClassDef* cls, const std::string& name, const bpType& type, TavroWord getter, bool withThis,
                   bool isStatic) {
  auto* p = new FieldDef(name, type, getter, 0, withThis);
  p->isStatic = isStatic ? 1 : 0;
  cls->properties.push_back(p);
  return p;
}

// A value class of one word whose copies share what it points to.
ClassDef* WordValueClass(const std::string& name) {
  ClassDef* cls = NewClass(name);
  cls->isValueType = 1;
  // The word is a pointer to a HandlerList, which the SubAssign natives read back through the
  // variable's address.
  cls->structSize = static_cast<int32_t>(sizeof(TavroWord));
  cls->destroyValue = &HandlerListDestroy;
  cls->assignValue = &HandlerListCopy;
  cls->copyValue = &HandlerListCopy;
  return cls;
}

// ---- word natives the catalogue needs ------------------------------------

TavroWord PointersEqual(TavroWord a, TavroWord b) { return a == b ? 1 : 0; }
// Both comparisons return a whole word, 0 or 1, so W can register them without an adapter.
TavroWord PointersDiffer(TavroWord a, TavroWord b) { return a != b ? 1 : 0; }

// ---- state ---------------------------------------------------------------

std::vector<std::pair<int32_t, ClassDef*>>& TableClasses() {
  // Filled by DeclareEngineClasses and read by FillTableClassVtables. The pointers are borrowed
  // from the type table, so clearing the list deletes no class.
  static std::vector<std::pair<int32_t, ClassDef*>> list;
  return list;
}
// Entry i belongs to entry i of KesField; both lists grow by one for each field, even for a field
// that gets no property.
std::vector<KesFieldPair>& Pairs() {
  static std::vector<KesFieldPair> list;
  return list;
}
// Holds one reference on the wrapper behind the global variable game, given up in
// ReleaseGameVariable.
TavroWord gGameWrapper = 0;
bpType* gGameType = nullptr;

// The game entry in GlobalObjectTable carries the same wrapper and type pointer, so it must not be
// used after this until it is filled again. StructDeref has to accept zero, as the first
// declaration run arrives here with no wrapper.
void ReleaseGameVariable() {
  // The global is cleared before the release, so code run by the release finds no half-dead
  // wrapper in it.
  const TavroWord wrapper = gGameWrapper;
  gGameWrapper = 0;
  StructDeref(wrapper);
  delete gGameType;
  gGameType = nullptr;
}

// ---- the link map --------------------------------------------------------

struct LinkGroup {
  int32_t table;
  std::vector<const char16_t*> fields;
};

// Grouped by target table for easy reading; LinkMap turns it round into field id to table.
// CharacterCurrentOutfit, for example, ends up as its field id mapped to tbl::Outfits.
const std::vector<LinkGroup>& LinkGroups() {
  static const std::vector<LinkGroup> groups = {
      {tbl::Scenes, {u"GameFirstScene", u"GameCurrentScene", u"CharacterScene", u"ParticleContainerPreviewScene"}},
      {tbl::Loadings, {u"GameLoading"}},
      {tbl::Characters,
       {u"GameFirstCharacter", u"GameCurrentCharacter", u"GameScrollCharacter", u"CharacterFollowCharacter",
        u"CharacterActionCharacter", u"CharacterFollowAction", u"SceneTestCharacter", u"DialogCharacter",
        u"AreaActionCharacter"}},
      {tbl::Languages, {u"GameStandardLanguage", u"GameSpeechLanguage", u"TextLanguageLanguage"}},
      {tbl::Actions,
       {u"GameStartAction", u"GameRightClickAction", u"GameLeftDblClickAction", u"GameLeftHoldAction",
        u"GameLeftHoldingAction", u"GameDialogAction", u"GameCurrentDialogAction", u"GameLeftClickAction",
        u"GameCutsceneAction", u"GameMiddleClickAction", u"GameMouseWheelUpAction", u"GameMouseWheelDownAction",
        u"InterfaceLeaveAction", u"AnimationAction", u"DialogPartAction", u"DialogPartLinkedAction",
        u"ActionSavedObject", u"AnimationFrameAction", u"AreaActionAction"}},
      {tbl::Dialogs, {u"GameDialog", u"GameHiddenDialog", u"DialogPartNextDialog"}},
      {tbl::ActiveTexts, {u"GameCurrentText"}},
      {tbl::Buttons,
       {u"GameDestinationCommand", u"GameActiveCommand", u"CharacterActiveCommand", u"InterfaceStandardCommand",
        u"InterfaceActiveCommand", u"ActionCommand", u"CommentSetEntryCommand"}},
      {tbl::Objects,
       {u"GameDestinationItem", u"GameUsedItem", u"CharacterStartObject", u"CharacterDestinationObject",
        u"ActionFixture"}},
      {tbl::Fonts,
       {u"GameActionTextFont", u"GameObjectFont", u"GameVideoSubtitleFont", u"CharacterFont",
        u"CharacterActiveDialogFont", u"CharacterInactiveDialogFont", u"InterfaceActionTextFont", u"FontFont",
        u"SceneSavegameFont", u"TextFont"}},
      {tbl::AudioBusses,
       {u"GameDefaultSpeechBus", u"GameDefaultSoundBus", u"GameWalksoundBus", u"GameDefaultMusicBus",
        u"CharacterAudioBus", u"AudioBusOutputBus"}},
      {tbl::Cursors, {u"GameCursor", u"GameWaitCursor", u"CharacterDialogCursor", u"ButtonCursor", u"SceneCursor"}},
      {tbl::Texts,
       {u"CharacterName", u"ButtonName", u"ButtonConjunction", u"SceneName", u"ObjectName", u"DialogPartText",
        u"DialogPartAnswerText", u"DialogPartAltText", u"TextSavedObject", u"CommentSetEntryText"}},
      {tbl::Outfits, {u"CharacterCurrentOutfit"}},
      {tbl::CommentSets, {u"CharacterCurrentCommentSet"}},
      {tbl::InterfaceClasses, {u"InterfaceInterfaceClass"}},
      {tbl::Sprites, {u"ButtonActiveSprite", u"ButtonInactiveSprite", u"ObjectSprite"}},
      {tbl::Conditions, {u"ButtonCondition", u"ObjectCondition", u"DialogPartCondition"}},
      {tbl::Animations,
       {u"ButtonAnimation", u"ObjectAnimation", u"ObjectSnoopAnimation", u"AnimationMirror", u"CursorActiveAnimation",
        u"CursorInactiveAnimation", u"AnimationSavedObject"}},
      {tbl::Values, {u"ButtonValue", u"ObjectValue", u"DialogPartValue"}},
      {tbl::ParticleContainers, {u"SceneParticleSystem", u"ObjectParticleSystem"}},
      {tbl::WaySystems, {u"SceneCurrentWaySystem"}},
  };
  return groups;
}

// Built on first use and then fixed, so the XML names must be known by the first lookup.
const std::unordered_map<int32_t, int32_t>& LinkMap() {
  static const std::unordered_map<int32_t, int32_t> map = [] {
    std::unordered_map<int32_t, int32_t> m;
    for (const LinkGroup& g : LinkGroups())
      for (const char16_t* name : g.fields) {
        const int32_t id = GetXMLNameId(TString(name));
        // A name without an id is left out, so LinkMapSize can be smaller than the number of names
        // listed. If two groups held the same field, the later group would win.
        if (id >= 0) m[id] = g.table;
      }
    return m;
  }();
  return map;
}

// ---- per table -----------------------------------------------------------

bpType PropertyType(int32_t kind, int32_t fieldId, int32_t linkTable, const TKestralune& db) {
  // The script type must match what the getter and setter for the same kind exchange, so a new
  // kind needs a case here and in both entry functions.
  switch (kind) {
    case kFieldBool:
      return T(TypeKind::Bool);
    case kFieldInt:
      return T(TypeKind::Int);
    case kFieldString:
      return T(TypeKind::String);
    case kFieldPath:
      return C("path");
    case kFieldFloat:
      return T(TypeKind::Float);
    case kFieldRectList:
      return ArrayOf(C("rect"));
    case kFieldSpriteList:
      return ArrayOf(C("sprite"));
    case kFieldPointList:
      return ArrayOf(C("point"));
    case kFieldStringList:
    // Scripts see path lists as plain strings; the shared setter asks the field for its kind to
    // tell the two apart.
    case kFieldPathList:
      return ArrayOf(T(TypeKind::String));
    case kFieldIntList:
      return ArrayOf(T(TypeKind::Int));
    case kFieldFloatList:
      return ArrayOf(T(TypeKind::Float));
    case kFieldPoint:
      return C("point");
    case kFieldRect:
      return C("rect");
    case kFieldSprite:
      return C("sprite");
    case kFieldLink: {
      // A single link takes its target from the link map by field id, while a link list uses the
      // table in its own descriptor. A field missing from the map is still usable, as the general
      // KesObj.
      const int32_t target = LinkMapTarget(fieldId);
      return target == kNoLinkTable ? C("KesObj") : C(db.GetTableSingularName(target, true));
    }
    case kFieldLinkList:
      // The name must be spelled as DeclareEngineClasses spells its list classes, the singular
      // name plus List.
      return linkTable == kNoLinkTable ? C("KesObjList") : C(db.GetTableSingularName(linkTable, true) + "List");
    case kFieldTextList:
      return ArrayOf(C("text"));
    case kFieldBoolList:
      return ArrayOf(T(TypeKind::Bool));
    default:
      // DeclareEngineClasses does not get here: FieldGetterEntry returns zero for the same kinds
      // and those fields are skipped first.
      return bpType();
  }
}

}  // namespace

int32_t LinkMapTarget(int32_t fieldId) {
  const auto& map = LinkMap();
  const auto it = map.find(fieldId);
  // The no-table value makes PropertyType fall back to KesObj.
  return it == map.end() ? kNoLinkTable : it->second;
}

int32_t LinkMapSize() { return static_cast<int32_t>(LinkMap().size()); }

std::vector<int32_t> LinkMapFields() {
  std::vector<int32_t> ids;
  for (const auto& [id, table] : LinkMap()) ids.push_back(id);
  // The map has no defined order, so sorting gives callers a stable list.
  std::sort(ids.begin(), ids.end());
  return ids;
}

const std::vector<KesFieldPair>& KesFieldPairs() { return Pairs(); }

int32_t FieldPrefixLength(int32_t table, const TKestralune& database) {
  // Tables with a fixed prefix length instead of the rule below. A cut of 8 turns
  // AudioBusOutputBus into OutputBus, and a cut of 15 turns CommentSetEntryCommand into Command.
  switch (table) {
    case tbl::Game:
      return 4;
    case tbl::ActiveTexts:
      return 4;
    case tbl::ActiveActions:
      return 6;
    case tbl::ActiveAnimations:
      return 9;
    case tbl::CommentSetEntries:
      return 15;
    case tbl::InterfaceClasses:
      return 14;
    case tbl::AudioBusses:
      return 8;
    default:
      break;
  }
  TTable* t = nullptr;
  // An unknown table gives 0, so its field names would stay whole.
  if (!database.GetTable(table, t) || t == nullptr) return 0;
  // The prefix is two characters shorter than the table's name: a name of 12 gives 10. Names of
  // two characters or fewer give 0.
  const int32_t length = static_cast<int32_t>(t->GetName().size()) - 2;
  return length > 0 ? length : 0;
}

void DeclareCoreClasses() {
  const bpType boolT = T(TypeKind::Bool), intT = T(TypeKind::Int), stringT = T(TypeKind::String),
               voidT = T(TypeKind::Void), floatT = T(TypeKind::Float);
  // Array: the shared class, named so the library can extend it.
  if (ArrayClass() == nullptr) {
    // Static storage, so the class lasts through repeated declaration runs; NewClass makes an
    // exception for it when replacing.
    static ClassDef shared;
    shared.name = "Array";
    ArrayClass() = &shared;
  }
  // Stored directly, since NewClass would put a fresh class in place of the shared one.
  TypeTable().GetOrInsert("Array") = ArrayClass();

  ClassDef* any = NewClass("any");
  // Being listed by kind also keeps NewClass from deleting this class while the kind table points
  // to it.
  BasicTypeClassTable().GetOrInsert(TypeKind::Any) = any;

  ClassDef* enumClass = NewClass("enum");
  BasicTypeClassTable().GetOrInsert(TypeKind::Enum) = enumClass;
  const bpType enumT = T(TypeKind::Enum);
  Plain(enumClass, "Eq", NativeEntry<&EnumEq>().entry, boolT, {enumT, enumT});
  Plain(enumClass, "Neq", NativeEntry<&EnumNeq>().entry, boolT, {enumT, enumT});
  Plain(enumClass, "ToString", NativeEntry<&EnumToString>().entry, stringT, {enumT});
  Plain(enumClass, "IndexString", W(&EnumValueByName), enumT, {stringT});

  ClassDef* object = NewClass("object");
  const bpType objectT = C("object");
  Plain(object, "Neq", W(&ObjectsDiffer), boolT, {objectT, objectT});
  Plain(object, "Eq", W(&ObjectsEqual), boolT, {objectT, objectT});
  Plain(object, "ToString", W(&ObjectToString), stringT, {objectT});
  // The target comes by reference because the native has to overwrite the script's variable.
  Plain(object, "Assign", W(&AssignStrong), voidT, {RefC("object"), objectT});
  Property(object, "Refcount", intT, NativeEntry<&ObjectRefcount>().entry, true, false);

  // Compares bare words and, unlike object, offers neither ToString nor Refcount.
  ClassDef* pobject = NewClass("pobject");
  const bpType pobjectT = C("pobject");
  Plain(pobject, "Neq", W(&PointersDiffer), boolT, {pobjectT, pobjectT});
  Plain(pobject, "Eq", W(&PointersEqual), boolT, {pobjectT, pobjectT});
  Plain(pobject, "Assign", W(&AssignRaw), voidT, {RefC("pobject"), pobjectT});
  DeclareEngineCoreClasses();
}

void DeclareEngineCoreClasses() {
  const bpType boolT = T(TypeKind::Bool), intT = T(TypeKind::Int), stringT = T(TypeKind::String),
               voidT = T(TypeKind::Void), floatT = T(TypeKind::Float);

  // One row per event class: the arguments its handlers take and the native that calls them.
  struct ListShape {
    const char* name;
    std::vector<bpType> arguments;
    TavroWord call;
  };
  const ListShape lists[] = {{"EventHandler", {}, W(&EventHandlerCall)},
                             {"IIEventHandler", {intT, intT}, W(&IIEventHandlerCall)},
                             {"IEventHandler", {intT}, W(&IEventHandlerCall)}};
  for (const ListShape& l : lists) {
    ClassDef* cls = WordValueClass(l.name);
    const bpType self = C(l.name);
    // For IIEventHandler this becomes int, int, void as the handler type, while Call takes self,
    // int, int.
    std::vector<bpType> handlerTypes = l.arguments;
    handlerTypes.push_back(voidT);
    const bpType handler = FuncOf(handlerTypes);
    std::vector<bpType> callParams = {self};
    callParams.insert(callParams.end(), l.arguments.begin(), l.arguments.end());
    Method(cls, "Call", l.call, voidT, callParams);
    Method(cls, "AddAssign", W(&HandlerListAddAssign), voidT, {self, handler});
    Method(cls, "SubAssign", W(&HandlerListSubAssign), voidT, {self, handler});
  }

  ClassDef* kes = NewClass("Kes");
  Static(kes, "SetDelay", NativeEntry<&KesSetDelay>().entry, voidT, {floatT, FuncOf({voidT})});
  // Game gets its class only in DeclareEngineClasses; until then this is just a name to resolve.
  Static(kes, "GetGame", NativeEntry<&KesGetGame>().entry, C("Game"), {});
  // A handler list is a value class and comes back through a result address, which is why
  // KesMainLoop takes a word although the property has no receiver.
  Property(kes, "MainLoop", C("EventHandler"), W(&KesMainLoop), false, true);
  Property(kes, "IIEvent", C("IIEventHandler"), W(&KesIIEvent), false, true);

  ClassDef* debug = NewClass("Debug");
  Plain(debug, "Print", W(&DebugPrint), voidT, {stringT});
  Property(debug, "Stack", stringT, W(&DebugStack), false, true);

  ClassDef* kesObj = NewClass("KesObj");
  kesObj->baseNames.push_back("object");
  const bpType self = C("KesObj");
  kesObj->destructor = new FunctionDef(kesObj, kDestructor);
  // Script-side destruction uses slot 0 of the native vtable.
  kesObj->destructor->native = KesObjVtable()[0];
  Property(kesObj, "Name", stringT, MemberEntry<&KesObjName>().entry, true, false);
  Property(kesObj, "Id", intT, MemberEntry<&KesObjId>().entry, true, false);
  Property(kesObj, "TableId", intT, MemberEntry<&KesObjTableId>().entry, true, false);
  Property(kesObj, "Parent", self, MemberEntry<&KesObjParent>().entry, true, false);
  Property(kesObj, "ParentField", intT, MemberEntry<&KesObjParentField>().entry, true, false);
  Method(kesObj, "Eq", MemberEntry<&KesObjEq>().entry, boolT, {self, self});
  Method(kesObj, "Neq", MemberEntry<&KesObjNeq>().entry, boolT, {self, self});
  Method(kesObj, "ToString", MemberEntry<&KesObjToString>().entry, stringT, {self});
  const bpType field = C("KesField"), ease = C("Ease");
  // Three overloads told apart by the type of the target value. The field argument is a KesField
  // value, which is the field id itself, so the native can use it unchanged.
  Method(kesObj, "To", MemberEntry<&KesObjToPointNative>().entry, voidT, {self, field, C("point"), floatT, ease});
  Method(kesObj, "To", MemberEntry<&KesObjToIntNative>().entry, voidT, {self, field, intT, floatT, ease});
  Method(kesObj, "To", MemberEntry<&KesObjToFloatNative>().entry, voidT, {self, field, floatT, floatT, ease});
  Method(kesObj, "AddListener", MemberEntry<&KesObjAddListener>().entry, voidT, {self, C("KestraluneListener")});
  Method(kesObj, "RemoveListener", MemberEntry<&KesObjRemoveListener>().entry, voidT, {self, C("KestraluneListener")});

  auto* easeEnum = new EnumDef();
  easeEnum->name = "Ease";
  // Numbers run on through 11 families of three, 0 to 32: CubicOut is 3 * 3 + 1 = 10 and SineInOut
  // is 32. The To natives pass this number on to the tweens, so the order of both lists must stay
  // as it is.
  int32_t n = 0;
  for (const char* family :
       {"Back", "Bounce", "Circ", "Cubic", "Elastic", "Linear", "None", "Quad", "Quart", "Quint", "Sine"})
    for (const char* way : {"In", "Out", "InOut"}) easeEnum->entries.push_back({std::string(family) + way, n++});
  EnumDef*& easeSlot = EnumTable().GetOrInsert("Ease");
  // A repeated declaration run replaces the enum, so pointers to the earlier EnumDef must not be
  // kept across it.
  if (easeSlot != nullptr && easeSlot != easeEnum) delete easeSlot;
  easeSlot = easeEnum;
}

void DeclareEngineClasses(const TKestralune& db) {
  auto* kesField = new EnumDef();
  kesField->name = "KesField";
  // Registered while still empty; the loop below fills the same object.
  EnumDef*& fieldSlot = EnumTable().GetOrInsert("KesField");
  if (fieldSlot != nullptr && fieldSlot != kesField) delete fieldSlot;
  fieldSlot = kesField;
  // Cleared together with the fresh KesField, otherwise old pairs would shift the match between
  // the two lists.
  Pairs().clear();
  TableClasses().clear();

  for (int32_t t = kFirstTableIndex; t <= kLastTableIndex; ++t) {
    const std::string singular = t == tbl::Game ? std::string("Game") : db.GetTableSingularName(t, true);
    // An index without a name gets no class, no fields in KesField and no list.
    if (singular.empty()) continue;
    // Extends a class already registered under this name instead of replacing it.
    ClassDef* cls = ClassNamed(singular);
    cls->name = singular;
    cls->baseNames.push_back("KesObj");
    TableClasses().push_back({t, cls});
    const size_t prefix = static_cast<size_t>(FieldPrefixLength(t, db));
    const TTypeGroup* layout = db.GetTableTypeGroup(t);
    // A table without a layout still gets its class, with just what KesObj provides.
    if (layout != nullptr) {
      for (const TFieldDescriptor& f : layout->Fields()) {
        const std::string xml = GetXMLName(f.fieldId);
        kesField->entries.push_back({xml, f.fieldId});
        // Pushed before the getter test, so that fields scripts cannot read keep their place in
        // both lists.
        Pairs().push_back({t, f.kind});
        const TavroWord getter = FieldGetterEntry(f.kind);
        if (getter == 0) continue;
        // GameCurrentScene with the Game prefix of 4 becomes CurrentScene. A name no longer than
        // the prefix becomes empty.
        std::string name = xml.size() > prefix ? xml.substr(prefix) : std::string();
        // KesObj already has Id and Name properties, so a field that would shorten to one of these
        // gets another name. SceneName, a link to a text, shortens to Name and becomes NameLink.
        if (f.kind == kFieldString && name == "Id") name = "GameId";
        if (f.kind == kFieldString && name == "Name") name = "NameField";
        if (f.kind == kFieldLink && name == "Name") name = "NameLink";
        auto* p = new FieldDef(name, PropertyType(f.kind, f.fieldId, f.linkTable, db), getter, FieldSetterEntry(f.kind),
                               true);
        // Getters and setters are shared by all fields of one kind; this id tells them which field
        // to access.
        p->fieldId = f.fieldId;
        cls->properties.push_back(p);
      }
    }
    // The negative index stops here: it has a class, but neither a plural lookup class nor a list
    // class.
    if (t < 0) continue;
    // The table index is each static's bound word.
    const bpType element = C(singular);
    ClassDef* plural = NewClass(db.GetTablePluralName(t, true));
    for (FunctionDef* f :
         {Static(plural, "IndexString", NativeEntry<&TableIndexString>().entry, element, {T(TypeKind::String)}),
          Static(plural, "Len", NativeEntry<&TableLen>().entry, T(TypeKind::Int), {}),
          Static(plural, "IndexInt", NativeEntry<&TableIndexInt>().entry, element, {T(TypeKind::Int)})}) {
      // The same three natives serve every plural class, and without the bound word they could not
      // tell which table to search.
      f->hasBoundArgument = 1;
      f->boundArgument = t;
    }
    // PropertyType builds the same name for link-list fields, so the two must change together.
    const std::string listName = singular + "List";
    ClassDef* list = NewClass(listName);
    list->baseNames.push_back("object");
    const bpType listT = C(listName);
    // The list natives are also shared; only the declared element type differs from table to
    // table.
    Method(list, "IndexInt", MemberEntry<&LinksIndexInt>().entry, element, {listT, T(TypeKind::Int)});
    Method(list, "IndexString", MemberEntry<&LinksIndexString>().entry, element, {listT, T(TypeKind::String)});
    Method(list, "Len", MemberEntry<&LinksLen>().entry, T(TypeKind::Int), {listT});
  }
}

void DeclareCoreClassesAfterEngine() {
  const bpType intT = T(TypeKind::Int), stringT = T(TypeKind::String), voidT = T(TypeKind::Void);
  // The general list, used by PropertyType for link lists whose descriptor names no table.
  ClassDef* list = NewClass("KesObjList");
  list->baseNames.push_back("object");
  const bpType listT = C("KesObjList");
  Method(list, "IndexInt", MemberEntry<&LinksIndexInt>().entry, C("KesObj"), {listT, intT});
  Method(list, "IndexString", MemberEntry<&LinksIndexString>().entry, C("KesObj"), {listT, stringT});
  Method(list, "Len", MemberEntry<&LinksLen>().entry, intT, {listT});

  ClassDef* ptr = NewClass("KesObjPtr");
  ptr->isValueType = 1;
  ptr->structSize = 4;  // the object's identity
  // The object is looked up again by id at each call, so a KesObjPtr can outlive the object it
  // names.
  Plain(ptr, "GetObj", NativeEntry<&KesObjPtrGetObj>().entry, C("KesObj"), {C("KesObjPtr")});

  for (const char* name : {"TextTextHookList", "TextRenderHookList"}) {
    ClassDef* cls = WordValueClass(name);
    const bpType self = C(name);
    // Cuts the four letters of List: TextTextHookList holds elements of type TextTextHook.
    const std::string hook = std::string(name).substr(0, std::string(name).size() - 4);
    Method(cls, "AddAssign", W(&HandlerListAddAssign), voidT, {self, C(hook)});
    // Hooks are removed by identity, unlike event handlers, which also match by class and target.
    Method(cls, "SubAssign", W(&HookListSubAssign), voidT, {self, C(hook)});
  }

  // Must run after DeclareEngineClasses, so that these members join the schema's fields in one
  // class.
  ClassDef* game = ClassNamed("Game");
  Plain(game, "AttachBehaviour", MemberEntry<&GameAttachBehaviour>().entry, voidT, {C("Game"), C("GameBehaviour")});
  Property(game, "TextTextHook", C("TextTextHookList"), W(&GameTextTextHookList), false, false);
  Property(game, "TextRenderHook", C("TextRenderHookList"), W(&GameTextRenderHookList), false, false);

  // Gives up the wrapper and type of an earlier run before the new ones take their place.
  ReleaseGameVariable();
  gGameType = new bpType("Game", 0);
  // Wraps the game object of the script database set at this moment, so that database must be in
  // place first.
  gGameWrapper = reinterpret_cast<TavroWord>(KesGetGame());
  GlobalObjectTable().GetOrInsert("game") = GlobalObject{gGameType, gGameWrapper};
}

void FillTableClassVtables() {
  for (const auto& [table, cls] : TableClasses()) SetTableClass(table, cls);
  // These two belong to no table, so they are found by name and not through TableClasses.
  if (ClassDef* k = TypeTable().Lookup("KesObj")) SetKesObjClass(k);
  if (ClassDef* l = TypeTable().Lookup("KesObjList")) SetKesObjListClass(l);
}

// Classes and enums stay in the compiler's tables; only the state held here is dropped.
void ReleaseDeclarations() {
  ReleaseGameVariable();
  TableClasses().clear();
  Pairs().clear();
}

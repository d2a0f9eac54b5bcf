/*
 * Sets up the game's object database, lays it out for a data version and gives objects their
 * default values. The constructor registers names and tables, then SetDataVersion defines the
 * fields and installs callbacks on every type group, and only then are the database reset and the
 * game object's defaults run. Those callbacks lead through RunTableDefaults to lists of default
 * steps, followed on creation by logic that a list cannot express. NameAnimations and the
 * debug-build count check work on the finished database.
 */
#include "schema/game_database.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/table.h"
#include "objectmodel/xml_names.h"
#include "schema/debug_dumps.h"
#include "schema/game_ids.h"
#include "schema/game_layouts.h"
#include "schema/object_defaults.h"
#include "schema/schema_data.h"
#include "schema/schema_globals.h"
#include "schema/texts.h"

namespace schema {

namespace {

// Step texts are ASCII.
TString AsciiText(std::string_view text) { return TString(text.begin(), text.end()); }

// The step's `i` serves several kinds: the bool, the integer and the x of a point. A kind without
// a case here sets nothing.
void RunSet(TKestraluneObject* target, const DefaultStep& s) {
  switch (s.kind) {
    case kBool:
      target->SetBool(s.field, s.i != 0, s.mode);
      break;
    case kInt:
      target->SetInt(s.field, s.i, s.mode);
      break;
    case kFloat:
      target->SetFloat(s.field, s.f, s.mode);
      break;
    case kPoint: {
      TPoint p;
      p.x = s.i;
      p.y = s.y;
      target->SetPoint(s.field, p, s.mode);
      break;
    }
    case kString:
      target->SetStr(s.field, AsciiText(s.text), s.mode);
      break;
    case kLink:
      // Link setters take a bool instead of a set mode, so every mode except kSetSilent becomes
      // true.
      target->SetLinkAny(s.field, s.mode != kSetSilent);
      break;
    default:
      break;
  }
}

// Runs the steps strictly in order, because they share `last`, the child made by the latest create
// step. A step aimed at the child is skipped while there is none or when it is not usable.
void RunSteps(TKestraluneObject* object, std::span<const DefaultStep> steps) {
  TKestralune* db = object->GetOwner();
  TKesObjRef last;
  for (const DefaultStep& s : steps) {
    TKestraluneObject* target = s.target == StepTarget::kSelf ? object : last.Get();
    if (!target || !target->IsUsable()) continue;
    switch (s.op) {
      case StepOp::kSet:
        RunSet(target, s);
        break;
      case StepOp::kCreateChild:
        // From here on `last` means the new child. If the target was itself the previous child,
        // the new one is nested below it, and the earlier child can no longer be reached by later
        // steps.
        if (db) last = db->CreateObject(s.table, TKesObjRef(target), s.field, false);
        break;
      case StepOp::kLinkChild:
        if (last.Get()) target->SetLinkValue(s.field, last.Get()->GetId(), s.mode != kSetSilent);
        break;
      case StepOp::kNameChild:
        if (last.Get()) last.Get()->SetName(AsciiText(s.text));
        break;
    }
  }
}

void RunCode(TKestraluneObject* object, DefaultsCode code) {
  switch (code) {
    case DefaultsCode::kNone:
      break;
    case DefaultsCode::kGameId: {
      // A generator of its own: reseeding std::rand from the time would make
      // the game's later draws (earthquakes, random values) differ per run.
      std::minstd_rand generator(static_cast<unsigned>(std::time(nullptr)));
      // The id is the decimal text of the generator's first draw, a number from 1 to 2147483646.
      object->SetStr(id::GameId, AsciiText(std::to_string(generator())), kSetNotifyIfChanged);
      break;
    }
    case DefaultsCode::kInterfaceClass: {
      TKestralune* db = object->GetOwner();
      TKestraluneObject* game = db ? db->GameObject() : nullptr;
      if (!game) break;
      TKesObjRefList classes;
      // A new interface takes the first class in sorted order; if the game has none, the link
      // stays as the steps left it.
      if (game->GetLinksSorted(id::GameInterfaceClasses, classes) && classes.Size() > 0)
        object->SetLinkValue(id::InterfaceInterfaceClass, classes.At(0).GetId(), true);
      break;
    }
    // The defaults depend on where the action was created, so its parent and parent field must be
    // set before this runs. The tests are independent of each other, and an action without a
    // parent gets none of these defaults.
    case DefaultsCode::kActionByParent: {
      TKestraluneObject* parent = object->GetParent();
      if (!parent) break;
      const int32_t parentTable = parent->GetId().GetTableIndex();
      const int32_t field = object->GetParentField();
      if (parentTable == table::Characters) object->SetName(DefaultActionName());
      if (field == id::GameRightClickAction) object->SetName(DefaultActionName());
      if (field == id::GameStartAction) object->SetName(DefaultActionName());
      if (parentTable == table::Objects) object->SetInt(id::ActionExecutionType, 6, kSetSilent);
      break;
    }
  }
}

// A callback receives only the object, so the table index is built into the function as a template
// argument. It is shifted by one because the game object's index is -1: Index 0 serves the game
// object and Index 4 serves table 3.
template <int Index>
void OnCreateCallback(TKestraluneObject* object) {
  RunTableDefaults(object, Index - 1, true);
}
template <int Index>
void StateDefaultsCallback(TKestraluneObject* object) {
  RunTableDefaults(object, Index - 1, false);
}

struct Callbacks {
  TObjectCallback onCreate;
  TObjectCallback stateDefaults;
};

// Expands to one pair of callbacks per index. For 44 tables that is 45 entries, covering tables -1
// to 43.
template <size_t... I>
constexpr auto MakeCallbacks(std::index_sequence<I...>) {
  return std::array<Callbacks, sizeof...(I)>{
      Callbacks{&OnCreateCallback<static_cast<int>(I)>, &StateDefaultsCallback<static_cast<int>(I)>}...};
}

// Entry i is table i - 1.
constexpr auto kCallbacks = MakeCallbacks(std::make_index_sequence<kGameTableCount + 1>());

TString TextToText(TKestraluneObject* object) { return GetTextLabel(object); }
TString ActionPartObjectToText(TKestraluneObject* object) { return ActionPartToText(TKesObjRef(object)); }

}  // namespace

// The index must lie between -1 and kGameTableCount - 1, since it picks the callbacks without a
// check. Table 3 uses entry 4, whose functions subtract the 1 again.
void DefineTable(TTypeGroup& group, int32_t tableIndex, int32_t version) {
  DefineGameFields(group, tableIndex, version, kProgramDataVersion);
  const Callbacks& cb = kCallbacks[static_cast<size_t>(tableIndex + 1)];
  group.SetOnCreate(cb.onCreate);
  group.SetStateDefaults(cb.stateDefaults);
  if (tableIndex == table::Texts) group.SetToText(&TextToText);
  if (tableIndex == table::ActionParts) group.SetToText(&ActionPartObjectToText);
}

// Does nothing for a missing or unusable object or a table without defaults. The extra logic runs
// on creation only, so applying the state defaults never gives a game a new GameId.
void RunTableDefaults(TKestraluneObject* object, int32_t tableIndex, bool onCreate) {
  const TableDefaults* defaults = FindTableDefaults(tableIndex);
  if (!object || !object->IsUsable() || !defaults) return;
  RunSteps(object, onCreate ? defaults->onCreate : defaults->stateDefaults);
  if (onCreate) RunCode(object, defaults->code);
}

// Stops at the first mismatch; `problem` may be null when only the answer matters. The name count
// can be compared with the last id because ids are handed out consecutively from 1.
bool CheckGameDatabaseCounts(const TKestralune& db, std::string* problem) {
  auto fail = [&](const std::string& what) {
    if (problem) *problem = what;
    return false;
  };
  if (XMLNameCount() != kLastGameXmlId) return fail("name count " + std::to_string(XMLNameCount()));
  int names = 0;
  for (int id = kFirstGameXmlId; id <= kLastGameXmlId; ++id) {
    if (GameXmlName(id) != GetXMLName(id)) return fail("name of id " + std::to_string(id));
    ++names;
  }
  if (names != 806) return fail("game names " + std::to_string(names));
  // Sets, because the counts are of distinct ids: a field name used by several tables counts once.
  std::set<int> descriptions, elements, fields;
  int tables = 0;
  for (int32_t i = 0; i < db.GetTableSlotCount(); ++i) {
    int32_t description = -1;
    const TTypeGroup* group = db.GetTableInfo(i, description);
    if (!group) continue;
    ++tables;
    descriptions.insert(description);
    elements.insert(group->GetElementNameId());
  }
  if (tables != kGameTableCount) return fail("tables " + std::to_string(tables));
  // The game object is not in a table slot, so its element is added separately: 44 tables and the
  // game make 45.
  if (const TTypeGroup* game = db.GetGameTypeGroup()) elements.insert(game->GetElementNameId());
  if (elements.size() != 45) return fail("object elements " + std::to_string(elements.size()));
  for (int t = -1; t < kGameTableCount; ++t)
    for (const FieldDef& f : FindTableDef(t)->fields) fields.insert(f.id);
  if (fields.size() != 635) return fail("field names " + std::to_string(fields.size()));
  if (GameObjectDef().fields.size() != 158) return fail("game fields");
  // The root element (100) and the closing name (905) are not unused ids.
  int unused = 0;
  for (int id = kFirstGameXmlId + 1; id < kLastGameXmlId; ++id)
    if (!descriptions.count(id) && !elements.count(id) && !fields.count(id)) ++unused;
  if (unused != 81) return fail("unused ids " + std::to_string(unused));
  return true;
}

}  // namespace schema

// The base class receives an empty type group, which is filled in here because it needs the
// address of the base's field-id table.
TKestraluneGame::TKestraluneGame() : TKestralune(new TTypeGroup(), schema::kProgramDataVersion) {
  schema::ConstructGameTypeGroup(*GetGameTypeGroup(), schema::table::Game, &GetFieldIdTable());
  // A rejected name has been logged by AddXMLName; the database is built all
  // the same.
  schema::RegisterGameXMLNames();
  // Tables have to exist before SetDataVersion, which lays out only those that TableAt finds.
  schema::RegisterGameTables(*this);
  SetDataVersion(schema::kProgramDataVersion);
  ResetDatabase();
  // Runs last, as the on-create callback was installed by SetDataVersion and sets fields that need
  // their layout.
  GetGameTypeGroup()->RunOnCreate(GameObject());
#ifndef NDEBUG
  std::string problem;
  if (!schema::CheckGameDatabaseCounts(*this, &problem)) {
    KES_LOG(kLogError, u"TKestraluneGame: data model self-check failed: %s", problem);
  }
#endif
}

TKestraluneGame::~TKestraluneGame() = default;

void TKestraluneGame::SetDataVersion(int32_t version) {
  TFieldIdTable& ids = GetFieldIdTable();
  // The size test lets the constructor's call through: the version passed to the base is already
  // the same, but nothing has been laid out yet.
  if (ids.Size() == schema::kFieldIdTableSize && version == GetDataVersion()) return;
  // All type groups share this table, so after emptying it the game object and every table must be
  // defined again, not just those that changed.
  ids.Reset(schema::kFieldIdTableSize);
  schema::DefineTable(*GetGameTypeGroup(), schema::table::Game, version);
  for (int8_t index : schema::TableRegistrationOrder()) {
    if (TTable* table = TableAt(index)) schema::DefineTable(*table->GetTypeGroup(), index, version);
  }
  SetDataVersionField(version);
}

bool TKestraluneGame::NameAnimations() {
  if (TTable* outfits = TableAt(schema::table::Outfits)) {
    for (int32_t i = 0; i < outfits->GetObjectCount(); ++i) {
      TKestraluneObject* outfit = outfits->ObjectAt(i);
      if (!outfit || !outfit->IsUsable()) continue;
      // Each of the three lists is numbered on its own, starting from 0.
      for (int32_t field :
           {schema::id::OutfitWalkAnimations, schema::id::OutfitTalkAnimations, schema::id::OutfitStandingAnimations}) {
        TKesObjRefList list;
        if (!outfit->GetLinks(field, list, false)) continue;
        std::vector<TKestraluneObject*> animations;
        for (size_t k = 0; k < list.Size(); ++k)
          if (TKestraluneObject* a = list.At(k).Get(); a && a->IsUsable()) animations.push_back(a);
        // Within one direction the present order decides, so a second run changes nothing.
        // Directions 2, 1, 1 with orders 0, 1, 2 become orders 2, 0, 1.
        std::stable_sort(animations.begin(), animations.end(), [](TKestraluneObject* a, TKestraluneObject* b) {
          const int32_t da = a->GetInt(schema::id::AnimationDirection);
          const int32_t dbv = b->GetInt(schema::id::AnimationDirection);
          return da != dbv ? da < dbv : a->GetOrder() < b->GetOrder();
        });
        // Numbers are written only after sorting, because the comparison reads the old ones.
        // Unusable animations were left out and keep their number.
        for (size_t k = 0; k < animations.size(); ++k) animations[k]->SetOrder(static_cast<int32_t>(k));
      }
    }
  }
  if (TKestraluneObject* game = GameObject()) {
    TKesObjRefList items;
    if (game->GetLinks(schema::id::GameItems, items, false)) {
      for (size_t k = 0; k < items.Size(); ++k) {
        TKestraluneObject* item = items.At(k).Get();
        if (!item || !item->IsUsable()) continue;
        // An animation linked by several items ends up with the name of the last one in the list.
        if (TKestraluneObject* animation = item->GetLink(schema::id::ObjectAnimation))
          animation->SetName(item->GetName());
      }
    }
  }
  return true;
}

#include "schema/object_clipboard.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "foundation/log.h"
#include "foundation/platform/clipboard.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/field_value.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/project_document.h"
#include "objectmodel/project_reader.h"
#include "objectmodel/table.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/game_layouts.h"
#include "schema/schema_data.h"

namespace {

constexpr int32_t kClipboardElementId = 37;

void DefineClipboardRootFields(TTypeGroup& group, int32_t loadedVersion, int32_t programVersion) {
  group.Reset(loadedVersion, programVersion);
  group.AddField(TFieldDescriptor::ConstructFull(kClipboardObjectsField, kFieldLinkList, kStoredInProjects, 1, -1, -1,
                                                 -1, kNoLinkTable));
  group.AddField(TFieldDescriptor::ConstructFull(kClipboardParentTableField, kFieldInt, kStoredInProjects, 1, -1, -1,
                                                 -1, kNoLinkTable));
  group.AddField(TFieldDescriptor::ConstructFull(kClipboardParentFieldField, kFieldInt, kStoredInProjects, 1, -1, -1,
                                                 -1, kNoLinkTable));
}

// Calls `visit(field, link)` for every link the object owns: single links
// with the parent flag, and every entry of a link list whose first entry has
// it (the object model's notion of children).
template <typename Visit>
void ForEachOwnedLink(const TKestraluneObject* object, Visit visit) {
  const TTypeGroup* group = object->GetTypeGroup();
  if (!group) return;
  for (const TFieldDescriptor& d : group->Fields()) {
    const int32_t field = d.GetFieldId();
    if (d.GetKind() == kFieldLink) {
      const TLink& link = object->GetLinkValue(field);
      if (link.IsParentLink() && !link.IsEmpty()) visit(field, link);
    } else if (d.GetKind() == kFieldLinkList) {
      const auto* links = static_cast<const TLinkList*>(object->GetValuePtr(field, kFieldLinkList));
      if (!links || links->empty() || !links->front().IsParentLink()) continue;
      for (const TLink& link : *links) {
        if (!link.IsEmpty()) visit(field, link);
      }
    }
  }
}

TString Number(int32_t n) {
  const std::string digits = std::to_string(n);
  return TString(digits.begin(), digits.end());
}

TString Describe(const TKestraluneObject* object) {
  TString text(u"'");
  text += object->GetName().ToWide();
  text += u"' ";
  text += FormatObjectIdWide(object->GetId());
  return text;
}

}  // namespace

TKestraluneClipboard::TKestraluneClipboard() : TKestralune(new TTypeGroup(), schema::kProgramDataVersion) {
  // The clipboard text uses the game's element and field names.
  schema::RegisterGameXMLNames();
  GetGameTypeGroup()->Construct(&GetFieldIdTable(), kClipboardElementId, -1, kStoredInBoth, -1, -1, -1, -1);
  schema::RegisterGameTables(*this);
  if (GetFieldIdTable().Size() != schema::kFieldIdTableSize) GetFieldIdTable().Reset(schema::kFieldIdTableSize);
  DefineClipboardRootFields(*GetGameTypeGroup(), schema::kProgramDataVersion, schema::kProgramDataVersion);
  for (int8_t index : schema::TableRegistrationOrder()) {
    if (TTable* table = TableAt(index)) schema::DefineTable(*table->GetTypeGroup(), index, schema::kProgramDataVersion);
  }
  SetDataVersionField(schema::kProgramDataVersion);
  ResetDatabase();
}

TKestraluneClipboard::~TKestraluneClipboard() { snapshots_.clear(); }

void TKestraluneClipboard::SetDataVersion(int32_t) {}

bool TKestraluneClipboard::Refuse(const TString& reason) {
  error_ = Utf8FromWide(reason);
  KES_LOG(kLogWarning, u"Clipboard: %s", reason);
  return false;
}

// ---- copying --------------------------------------------------------------------

void TKestraluneClipboard::CopyObjects(const TKesObjRefList& objects) {
  for (const TKesObjRef& source : objects) {
    // Depth first, children in field order; an explicit stack, so a deep
    // tree cannot exhaust the call stack. An object already held is neither
    // copied nor entered again, which also ends parent-link cycles.
    std::vector<TKesObjRef> stack{source};
    while (!stack.empty()) {
      const TKesObjRef object = std::move(stack.back());
      stack.pop_back();
      if (object.IsEmpty() || FindObject(object.GetId())) continue;
      if (InsertCopy(object, false).IsNull()) continue;
      TKesObjRefList children;
      object.GetLinkedObjects(children);
      for (auto it = children.end(); it != children.begin();) stack.push_back(*--it);
    }
  }
  // Only what the clipboard holds is listed: the game object is not copied,
  // and an entry naming nothing would make the text refused on paste.
  TKesObjRefList held;
  for (const TKesObjRef& source : objects) {
    if (!source.IsEmpty() && source.GetId().GetTableIndex() >= 0 && FindObject(source.GetId()))
      held.PushBackObject(FindObject(source.GetId()));
  }
  GetGameObject().SetLinks(kClipboardObjectsField, held, true);
}

// ---- the text form ----------------------------------------------------------------

bool TKestraluneClipboard::RefuseText(const TString& reason) {
  ResetDatabase();
  return Refuse(reason);
}

bool TKestraluneClipboard::ReadText(const TString& text) {
  error_.clear();
  if (text.empty()) return Refuse(u"the clipboard text is empty");
  {
    // The project reader takes the game object's element in either form;
    // only a clipboard document is clipboard text.
    const std::string utf8 = Utf8FromWide(text);
    TProjectDocument document;
    std::string parseError;
    if (!document.LoadText(utf8.c_str(), utf8.size(), &parseError, true)) {
      if (parseError.empty()) return Refuse(u"the clipboard text does not parse");
      return Refuse(WideFromUtf8(parseError.c_str()));
    }
    const TProjectDocument::TNode* root = document.GetFirstNode();
    while (root && root->type() != rapidxml::node_element) root = root->next_sibling();
    const TProjectDocument::TNode* object = root ? root->first_node() : nullptr;
    while (object && object->type() != rapidxml::node_element) object = object->next_sibling();
    if (!root || FindXMLNameId(root->name(), root->name_size()) != schema::id::KestraluneAdventure || !object ||
        FindXMLNameId(object->name(), object->name_size()) != kClipboardElementId) {
      return Refuse(u"the text is not a clipboard document");
    }
  }
  TKestralune* previous = TProjectFileReader::GetDatabase();
  TProjectFileReader::SetDatabase(this);
  const bool read = TProjectFileReader::ReadClipboard(text);
  TProjectFileReader::SetDatabase(previous);
  if (!read) return RefuseText(u"the clipboard text is not a readable clipboard document");
  SetupParents();
  SortLinkRecords();
  if (GameObject()->GetListCount(kClipboardObjectsField) == 0) {
    return RefuseText(u"the clipboard text lists no objects");
  }
  return true;
}

bool CopyObjectsToSystemClipboard(const TKesObjRefList& objects) {
  if (!TheClipboard || !TheClipboard->Open()) return false;
  TheClipboard->Clear();
  TString text;
  {
    TKestraluneClipboard clipboard;
    clipboard.CopyObjects(objects);
    text = clipboard.SaveToString();
  }
  // An empty text means the XML form could not be made; the clipboard is
  // not overwritten with it.
  const bool ok = !text.empty() && TheClipboard->SetData(text);
  TheClipboard->Close();
  return ok;
}

bool TKestraluneGame::PasteFromSystemClipboard(const TKesObjRef& parent, int32_t parentFieldId,
                                               TKesObjRefList& pasted) {
  if (!TheClipboard || !TheClipboard->Open()) return false;
  TString text;
  if (!TheClipboard->IsSupported(1) || !TheClipboard->GetData(text)) {
    TheClipboard->Close();
    return false;
  }
  TKestraluneClipboard clipboard;
  if (!clipboard.ReadText(text)) {
    TheClipboard->Close();
    return false;
  }
  TheClipboard->Close();
  return clipboard.PasteInto(*this, parent, parentFieldId, pasted);
}

// ---- pasting --------------------------------------------------------------------

namespace {

// The remap keeps a link to an object that was not pasted when the
// destination holds an object of that id. The objects the paste itself
// created do not count: a link to another game's object must not end up
// naming a pasted object that happened to get that id. Such links are
// dropped before the remap, as links to missing objects are.
void DropLinksToNewIds(TKestraluneObject* copy, const std::unordered_set<int32_t>& pastedIds,
                       const std::unordered_map<int32_t, int32_t>& firstNewId) {
  TKestralune* db = copy->GetOwner();
  auto isNew = [&](const TObjectId& target) {
    if (target.IsNone() || pastedIds.count(TKestraluneObject::PackIdentity(target))) return false;
    auto it = firstNewId.find(target.GetTableIndex());
    return it != firstNewId.end() && target.GetObjectId() >= it->second && db->FindObject(target);
  };
  for (const TFieldDescriptor& d : copy->GetTypeGroup()->Fields()) {
    const int32_t field = d.GetFieldId();
    if (d.GetKind() == kFieldLink) {
      const TLink link = copy->GetLinkValue(field);
      if (!link.IsParentLink() && !link.IsAny() && isNew(link.GetTarget())) copy->ClearLink(field, false);
    } else if (d.GetKind() == kFieldLinkList) {
      const auto* links = static_cast<const TLinkList*>(copy->GetValuePtr(field, kFieldLinkList));
      if (!links || links->empty() || links->front().IsParentLink()) continue;
      std::vector<TObjectId> doomed;
      for (const TLink& link : *links) {
        if (isNew(link.GetTarget())) doomed.push_back(link.GetTarget());
      }
      for (const TObjectId& target : doomed) copy->RemoveLinkTo(field, target, false);
    }
  }
}

}  // namespace

bool TKestraluneClipboard::CollectPaste(TKestralune& destination, const TKesObjRefList& top,
                                        std::vector<TPasteItem>& items) {
  // Program-written content is a forest: every object below a listed one
  // has exactly one owner, which it names as its parent. Text from outside
  // may be anything, so that is checked here, before the destination
  // changes: an object owned twice, a cycle of owning links, or an owning
  // link the clipboard cannot resolve (it would own whatever object of that
  // id the destination holds) refuses the paste.
  struct Child {
    TKestraluneObject* object;
    int32_t field;
  };
  std::unordered_map<int32_t, const TKestraluneObject*> ownerOf;
  std::unordered_map<int32_t, std::vector<Child>> childrenOf;
  std::unordered_set<int32_t> reached;
  std::vector<TKestraluneObject*> queue;
  for (const TKesObjRef& o : top) {
    if (reached.insert(TKestraluneObject::PackIdentity(o.GetId())).second) queue.push_back(o.Get());
  }
  for (size_t next = 0; next < queue.size(); ++next) {
    TKestraluneObject* object = queue[next];
    const int32_t key = TKestraluneObject::PackIdentity(object->GetId());
    std::vector<Child>& children = childrenOf[key];
    TString problem;
    ForEachOwnedLink(object, [&](int32_t field, const TLink& link) {
      if (!problem.empty()) return;
      TKestraluneObject* child = FindObject(link.GetTarget());
      if (!child || !child->IsUsable()) {
        problem = TString(u"object ") + Describe(object) + u" owns " + FormatObjectIdWide(link.GetTarget()) +
                  u", which the clipboard does not hold";
        return;
      }
      const int32_t childKey = TKestraluneObject::PackIdentity(child->GetId());
      if (!ownerOf.emplace(childKey, object).second) {
        problem = TString(u"object ") + Describe(child) + u" is owned more than once";
        return;
      }
      if (child->GetParentId() != object->GetId() || child->GetParentField() != field) {
        problem =
            TString(u"object ") + Describe(child) + u" is owned by " + Describe(object) + u" but names another parent";
        return;
      }
      children.push_back({child, field});
      if (reached.insert(childKey).second) queue.push_back(child);
    });
    if (!problem.empty()) return Refuse(problem);
  }

  // The roots: listed objects that no other listed object brings along.
  std::unordered_map<int32_t, int32_t> perTable;
  std::unordered_set<int32_t> placed;
  for (const TKesObjRef& root : top) {
    const int32_t rootKey = TKestraluneObject::PackIdentity(root.GetId());
    if (ownerOf.count(rootKey) || !placed.insert(rootKey).second) continue;
    std::vector<Child> stack{{root.Get(), -1}};
    while (!stack.empty()) {
      const Child c = stack.back();
      stack.pop_back();
      const int32_t table = c.object->GetId().GetTableIndex();
      if (!destination.TableAt(table)) {
        return Refuse(TString(u"the destination has no table for object ") + Describe(c.object));
      }
      ++perTable[table];
      items.push_back({c.object, c.field, c.object == root.Get()});
      const std::vector<Child>& children = childrenOf[TKestraluneObject::PackIdentity(c.object->GetId())];
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        placed.insert(TKestraluneObject::PackIdentity(it->object->GetId()));
        stack.push_back(*it);
      }
    }
  }
  // What no root reaches hangs in a cycle of owners.
  if (placed.size() != reached.size()) return Refuse(u"the clipboard's objects own each other in a cycle");
  for (const auto& [table, count] : perTable) {
    const TTable* t = destination.TableAt(table);
    if (TTable::kMaxObjectId + 1 - t->GetNextId() < count) {
      return Refuse(TString(u"table ") + t->GetName() + u" has no free ids left for the pasted objects");
    }
  }
  return true;
}

bool TKestraluneClipboard::PasteInto(TKestralune& destination, const TKesObjRef& parent, int32_t parentFieldId,
                                     TKesObjRefList& pasted) {
  error_.clear();
  if (&destination == this) return Refuse(u"cannot paste into the clipboard itself");
  if (parent.IsEmpty() || parent.GetOwner() != &destination) {
    return Refuse(u"the parent is not an object of the destination");
  }
  const int32_t parentTable = parent.GetId().GetTableIndex();
  const TTypeGroup* group = parentTable == TObjectId::kGameTableIndex ? destination.GetGameTypeGroup()
                                                                      : destination.GetTableTypeGroup(parentTable);
  const TFieldDescriptor* field = group ? group->FindField(parentFieldId) : nullptr;
  if (!field) return Refuse(TString(u"the parent has no field ") + Number(parentFieldId));

  // The stored list, in stored order, with entries that name nothing kept
  // visible: such text is refused rather than pasted in part.
  TKesObjRefList top;
  if (const auto* links =
          static_cast<const TLinkList*>(GameObject()->GetValuePtr(kClipboardObjectsField, kFieldLinkList))) {
    for (const TLink& link : *links) {
      TKestraluneObject* object = link.IsEmpty() ? nullptr : FindObject(link.GetTarget());
      if (!object || !object->IsUsable() || object == GameObject()) {
        return Refuse(TString(u"the clipboard lists ") + FormatObjectIdWide(link.GetTarget()) +
                      u", which it does not hold");
      }
      top.PushBackObject(object);
    }
  }
  for (const TKesObjRef& object : top) {
    if (object.GetId().GetTableIndex() != field->GetLinkTable()) {
      return Refuse(TString(u"object ") + Describe(object.Get()) + u" does not belong in the parent's field");
    }
  }
  if (field->GetKind() != kFieldLinkList && !(field->GetKind() == kFieldLink && top.Size() <= 1)) {
    return Refuse(u"the parent's field holds one object only");
  }
  std::vector<TPasteItem> items;
  if (!CollectPaste(destination, top, items)) return false;

  // The first id each table hands out now: objects at or above it are the
  // paste's own.
  std::unordered_map<int32_t, int32_t> firstNewId;
  std::unordered_set<int32_t> pastedIds;
  for (const TPasteItem& item : items) {
    const int32_t table = item.object->GetId().GetTableIndex();
    firstNewId.emplace(table, destination.TableAt(table)->GetNextId());
    pastedIds.insert(TKestraluneObject::PackIdentity(item.object->GetId()));
  }

  pasted.Clear();
  destination.SnapshotObjectCounts();
  std::vector<TKestraluneObject*> topCopies;
  for (const TPasteItem& item : items) {
    TKestraluneObject* copy = item.topLevel ? destination.DuplicateObject(item.object, parent.GetId(), parentFieldId)
                                            : destination.DuplicateObject(item.object, TObjectId::None(), -1);
    // Free ids and tables were checked above.
    if (!copy) continue;
    DropLinksToNewIds(copy, pastedIds, firstNewId);
    if (item.topLevel) {
      pasted.PushBackObject(copy);
      topCopies.push_back(copy);
      // Attached below, after the remap: the parent's id may equal the id
      // of a pasted clipboard object, which the remap would take for it.
      copy->SetParentId(TObjectId::None());
    }
  }
  destination.RemapCopiedLinks(false);
  TKestraluneObject* parentObject = parent.Get();
  for (TKestraluneObject* copy : topCopies) {
    copy->SetParentId(parentObject->GetId());
    copy->SetParentFieldId(parentFieldId);
    if (field->GetKind() == kFieldLinkList && copy->GetOrder() == -1)
      copy->SetOrder(parentObject->GetMaxLinkedOrder(parentFieldId) + 1);
    copy->SetParent(parentObject, parentFieldId, false);
  }
  return true;
}

// ---- snapshots ------------------------------------------------------------------

void TKestraluneClipboard::PushSnapshot(const TKesObjRef& object) {
  snapshots_.emplace_back();
  TSnapshot& snapshot = snapshots_.back();
  std::vector<TKesObjRef> stack{object};
  while (!stack.empty()) {
    const TKesObjRef source = std::move(stack.back());
    stack.pop_back();
    if (source.IsEmpty() || FindObject(source.GetId())) continue;
    TKesObjRef copy = InsertCopy(source, false);
    if (copy.IsNull()) continue;
    if (TKestralune* home = source.GetOwner()) home->GetLinkRecords(source.GetId(), snapshot.incomingLinks);
    snapshot.objects.PushBack(copy, false);
    TKesObjRefList children;
    source.GetLinkedObjects(children);
    for (auto it = children.end(); it != children.begin();) stack.push_back(*--it);
  }
  std::unordered_set<int32_t> inside;
  for (const TKesObjRef& o : snapshot.objects) inside.insert(TKestraluneObject::PackIdentity(o.GetId()));
  auto& records = snapshot.incomingLinks;
  records.erase(std::remove_if(records.begin(), records.end(),
                               [&](const TLinkRecord& r) {
                                 return inside.count(TKestraluneObject::PackIdentity(r.referring)) != 0;
                               }),
                records.end());
}

void TKestraluneClipboard::GetSnapshotObjects(TKesObjRefList& out) const {
  if (!snapshots_.empty()) out = snapshots_.back().objects;
}

void TKestraluneClipboard::DropSnapshot(const TObjectId&) {
  if (!snapshots_.empty()) snapshots_.pop_back();
}

TKesObjRef TKestraluneClipboard::RestoreSnapshot(TKesObjRef& out, const TObjectId& objectId, TKestralune& destination) {
  out.Clear();
  if (snapshots_.empty()) return out;
  TSnapshot snapshot = std::move(snapshots_.back());
  snapshots_.pop_back();
  for (const TKesObjRef& copy : snapshot.objects) destination.InsertCopy(copy, copy.GetId() == objectId);
  // Deleted only once all are back: deleting a copy deletes the copies it
  // owns, which come later in the list.
  for (const TKesObjRef& copy : snapshot.objects) {
    TKesObjRef doomed = copy;
    if (!doomed.IsEmpty()) doomed.DeleteObject();
  }
  for (const TLinkRecord& r : snapshot.incomingLinks) {
    TKestraluneObject* source = destination.FindObject(r.referring);
    if (!source || !source->IsUsable() || !destination.FindObject(r.target)) continue;
    if (source->GetFieldKind(r.fieldId) == kFieldLink) source->SetLinkValue(r.fieldId, r.target, false);
  }
  destination.FindObjectRef(objectId, out, false);
  return out;
}

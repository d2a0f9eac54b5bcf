#pragma once
// The object database: the tables of a game's objects, the game object
// outside them, finding, creating, copying, moving and deleting objects
// across tables, and the index of links between objects.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/log.h"
#include "foundation/text/tstring.h"
#include "objectmodel/object_id.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/table.h"
#include "objectmodel/type_group.h"

class TTable;
class TKestraluneObject;
struct TMergeState;
class TSignalSlot;
class EventHandler;
class TXMLWriter;
class TLoadGate;

// The fixed number of the game's tables; type groups are only handed out
// for indices below it.
constexpr int32_t kGameTableCount = 44;

struct TLinkRecord {
  TObjectId referring;
  TObjectId target;
  int32_t fieldId = -1;
};

class TKestralune {
 public:
  // Takes ownership of the game object's layout.
  TKestralune(TTypeGroup* gameTypeGroup, int32_t programVersion);
  TKestralune(const TKestralune&) = delete;
  TKestralune& operator=(const TKestralune&) = delete;
  virtual ~TKestralune();

  // (Re)builds every layout for a data version and fills the field-id table.
  virtual void SetDataVersion(int32_t version) = 0;
  // Asked before the XML form is written; false writes nothing.
  virtual bool NameAnimations() { return true; }

  // Process-wide state.
  static void SetPlayerMode(int32_t on);
  static bool IsPlayerMode();
  static int32_t LiveDatabases();

  // ---- registration -----------------------------------------------------
  void Reserve(int32_t count);
  // Takes ownership of the layout, also when the table is refused, unless the
  // game object or another table already owns it (then refused and left there).
  bool AddTable(int32_t descriptionId, int32_t tableIndex, const TString& enumName, const TString& singularName,
                const TString& pluralName, TTypeGroup* typeGroup, int32_t activeObjectFieldId, bool flag);
  TFieldIdTable& GetFieldIdTable() { return fieldIds_; }
  TTypeGroup* GetGameTypeGroup() const { return gameTypeGroup_.get(); }

  // What only the game knows of its files, registered by its schema at
  // set-up.
  struct TFileLayout {
    int32_t projectRootId = -1;       // root element of a project file
    int32_t gameElementId = -1;       // element of the game object
    int32_t firstPhaseTable = -1;     // the one table the first load phase reads
    std::vector<int32_t> tableOrder;  // "ordered" mode; -1 holds the game object's place
  };
  void SetFileLayout(TFileLayout layout) { fileLayout_ = std::move(layout); }
  const TFileLayout& GetFileLayout() const { return fileLayout_; }

  // ---- tables -----------------------------------------------------------
  bool GetTable(int32_t index, TTable*& out) const;
  TTable* TableAt(int32_t index) const;
  int32_t GetTableSlotCount() const { return static_cast<int32_t>(tables_.size()); }
  const std::vector<TTable*>& TableOrder() const { return tableOrder_; }
  int32_t GetTableIndex(int32_t descriptionId, bool log) const;
  int32_t GetTableIndexByPlural(const TString& name, bool log) const;
  int32_t GetTableIndexBySingular(const TString& name, bool log) const;
  int32_t GetTableIndexByEnumName(const TString& name, bool log) const;
  std::string GetTablePluralName(int32_t index, bool log) const;
  std::string GetTableSingularName(int32_t index, bool log) const;
  std::string GetTableEnumName(int32_t index, bool log) const;
  const TTypeGroup* GetTableTypeGroup(int32_t index) const;
  const TTypeGroup* GetTableInfo(int32_t index, int32_t& descriptionId) const;
  int32_t GetTableMemorySize(int32_t index) const;
  int32_t GetObjectCount(int32_t index) const;
  bool GetTableObjects(int32_t index, TKesObjRefList& list, bool sorted) const;
  int32_t GetInstanceNumber() const { return instanceNumber_; }
  int32_t GetProgramVersion() const { return programVersion_; }
  int32_t GetDataVersion() const { return dataVersion_; }
  void SetDataVersionField(int32_t version) { dataVersion_ = version; }

  // ---- special objects ----------------------------------------------------
  TKesObjRef GetGameObject() const;
  TKesObjRef GetEmptyObject() const;
  TKesObjRef GetAnyObject() const;
  TKestraluneObject* GameObject() const { return gameObject_; }
  TKestraluneObject* AnyObject() const { return anyObject_; }

  // ---- finding ----------------------------------------------------------
  // The hot path of every link: inline, one table-slot test and one hash probe.
  TKestraluneObject* FindObject(const TObjectId& id) const {
    const int32_t index = id.GetTableIndex();
    if (index < 0) return id == TObjectId::GameObject() ? gameObject_ : nullptr;
    if (index >= static_cast<int32_t>(tables_.size())) return nullptr;
    const TTable* table = tables_[static_cast<size_t>(index)];
    return table ? table->FindObjectById(id.GetObjectId()) : nullptr;
  }
  bool FindObjectRef(const TObjectId& id, TKesObjRef& handle, bool quiet) const;
  bool FindObjectByName(int32_t index, const TString& name, TKesObjRef& handle) const;
  TKesObjRef GetActiveObject(int32_t index, const TKesObjRef& savedObject) const;

  // ---- creating and copying ---------------------------------------------
  // `order`: see TTable::CreateObject.
  TKesObjRef CreateObject(int32_t index, const TKesObjRef& parent, int32_t parentFieldId, bool withState,
                          int32_t order = TTable::kOrderAfterLinked);
  TKesObjRef CreateActiveObject(int32_t index, const TKesObjRef& savedObject);
  TKesObjRef CreateObjectWithId(int32_t index, int32_t objectId, int32_t order);
  TKesObjRef InsertCopy(const TKesObjRef& source, bool reattach);
  TKestraluneObject* CopyObject(TKestraluneObject* source, TKestraluneObject* newParent, int32_t parentField,
                                bool keepOrder);
  TKesObjRef CopyObject(const TKesObjRef& source, const TKesObjRef& parent, int32_t parentFieldId);
  TKestraluneObject* DuplicateObject(TKestraluneObject* source, const TObjectId& parentId, int32_t parentField);
  TKesObjRef DuplicateObject(const TKesObjRef& source, const TObjectId& parentId, int32_t parentField);
  // Rewrites the links of the objects added since SnapshotObjectCounts.
  void RemapCopiedLinks(bool notify);
  TObjectId LookupRemappedId(const TObjectId& oldId) const;
  bool IsRemapping() const { return remapping_; }
  void SetRemapping(bool on) { remapping_ = on; }

  // ---- deleting and moving ------------------------------------------------
  bool DeleteObject(TKestraluneObject* object, bool notify, bool release);
  void DeleteOwnedObject(TKestraluneObject* object, bool release);
  void RemoveFromTable(const TKesObjRef& handle);
  bool MoveObject(const TKesObjRef& handle, int32_t mode);
  void ClearAll();
  // For a load that walks its document once: the contents are moved aside,
  // leaving the database as ClearAll leaves it, and are then either dropped
  // once the load has succeeded or put back, exactly, when it failed. Link
  // records, pending parents, project type and revision go aside too.
  void SetContentsAside();
  void DropContentsAside();
  void RestoreContentsAside();
  bool HasContentsAside() const { return aside_ != nullptr; }
  // Empties one table with the bulk-clear flag set: the objects that link to
  // the deleted ones are not visited; link records held by or pointing at the
  // table's objects are dropped with them.
  void ClearTableInBulk(int32_t index);
  bool ResetDatabase();

  // ---- the link index -------------------------------------------------------
  void AddLinkRecord(const TObjectId& referring, const TObjectId& target, int32_t fieldId, bool sorted);
  bool RemoveLinkRecord(const TObjectId& referring, const TObjectId& target, int32_t fieldId);
  void GetLinkRecords(const TObjectId& target, std::vector<TLinkRecord>& out) const;
  void SortLinkRecords();
  void MarkLinkRecordsSorted();
  const std::vector<TLinkRecord>& LinkIndex() const { return linkIndex_; }

  // ---- pending parents ------------------------------------------------------
  void AddPendingParent(const TObjectId& parent, const TObjectId& object, int32_t fieldId);
  void SetupParents();

  // ---- project state --------------------------------------------------------
  void SetModified(bool on) { modified_ = on; }
  bool IsModified() const { return modified_; }
  bool IsClearing() const { return clearing_; }
  bool IsDestroying() const { return destroying_; }
  void SetProjectType(int32_t type) { projectType_ = type; }
  int32_t GetProjectType() const { return projectType_; }
  bool IsProjectType0() const { return projectType_ == 0; }
  bool IsProjectType1() const { return projectType_ == 1; }
  void SetRevision(int32_t revision) { revision_ = revision; }
  int32_t GetRevision() const { return revision_; }
  void NextRevision() { revision_ = revision_ > 0 ? revision_ + 1 : 1; }
  bool EnterProjectType0();
  void EnterProjectType1();
  void RecordVersionedIds();
  void SnapshotObjectCounts();
  const TString& GetFilePath() const { return filePath_; }
  bool HasFilePath() const { return !filePath_.empty(); }
  void RebuildLegacyBlocks();
  void DropLegacyBlocks();
  void ClearSavegameTables(int32_t index);
  void ClearAllSavegameTables();

  // ---- revisions and merging --------------------------------------------------
  // Merging the other side into this one: MergeNewObjects first, then
  // MergeStep until state.Cursor is -1, resolving each reported conflict in
  // between; the last step runs FinishMerge.
  void CollectChangedObjects(TKesObjRefList& list) const;
  int32_t CountConflicts(const TKestralune& other) const;
  void CollectDeletedObjects(const TKestralune& other, TKesObjRefList& list) const;
  void CollectNewObjects(TKesObjRefList& list) const;
  void MergeNewObjects(const TKestralune& other);
  void MergeStep(const TKestralune& other, TMergeState& state);
  void FinishMerge(const TKestralune& other);

  // ---- files (database_io.cpp) --------------------------------------------
  // A project file or savegame from disk or a container entry; phase as the
  // project reader takes it. A file that cannot be read, parsed or walked
  // leaves the database as it was (see project_reader.h for the extent).
  // A gate (binary_project.h) sees the checked document before the database
  // changes and may refuse it.
  bool Load(const TString& path, const TString& password, bool isSavegame, int32_t phase, int32_t* versionOut,
            TSignalSlot* signalReceiver, EventHandler* progressHandler, TLoadGate* gate = nullptr);
  bool WriteXML(TXMLWriter& writer, EventHandler* progressHandler, bool forceXml);
  // Writes beside an existing file and keeps the previous one as ".bak".
  bool Save(const TString& path, EventHandler* progressHandler);
  // Empty on failure.
  TString SaveToString();
  bool WriteSavegame(TXMLWriter& writer);
  void SortTablesForLoading();
  static bool CompareTableOrder(const TTable* a, const TTable* b);
  void SetFilePath(const TString& path) { filePath_ = path; }
  const TString& GetProjectPath() const { return projectPath_; }
  void SetProjectPath(const TString& path) { projectPath_ = path; }

 private:
  friend class TKestraluneObject;

  struct NameTriple {
    std::string enumName;
    std::string singular;
    std::string plural;
  };
  struct PendingParent {
    TObjectId parent;
    TObjectId object;
    int32_t fieldId;
  };
  struct RemapPair {
    TObjectId oldId;
    TObjectId newId;
  };
  struct TAside;

  int32_t IndexByName(const std::unordered_map<std::u16string, int32_t>& map, const TString& name,
                      const char16_t* gameName, TWideLogFormat<TString> warning, bool log) const;
  std::string NameOf(int32_t index, int which, bool log) const;
  TKestraluneObject* CopyTree(TKestraluneObject* source, TKestraluneObject* newParent, int32_t parentField,
                              bool keepOrder, std::vector<TKestraluneObject*>& created);
  void SortRemapPairs() const;
  // Objects register here for the whole of their life.
  void Adopt(TKestraluneObject* object);
  void Forget(TKestraluneObject* object);

  TFieldIdTable fieldIds_;
  int32_t instanceNumber_ = 0;
  int32_t programVersion_ = 0;
  int32_t dataVersion_ = 0;
  int32_t projectType_ = -1;
  int32_t revision_ = -1;
  TString projectPath_;
  std::vector<PendingParent> pendingParents_;
  std::vector<TLinkRecord> linkIndex_;
  int32_t linkIndexSorted_ = -1;
  mutable std::vector<RemapPair> remapPairs_;
  mutable bool remapSorted_ = true;
  bool remapping_ = false;
  TString filePath_;
  bool modified_ = false;
  bool clearing_ = false;
  bool destroying_ = false;
  std::vector<TTable*> tables_;
  std::vector<TTable*> tableOrder_;
  TFileLayout fileLayout_;
  TKestraluneObject* gameObject_ = nullptr;
  std::unique_ptr<TTypeGroup> gameTypeGroup_;
  TKestraluneObject* emptyObject_ = nullptr;
  TKestraluneObject* anyObject_ = nullptr;
  std::unordered_map<std::u16string, int32_t> enumNames_;
  std::unordered_map<std::u16string, int32_t> singularNames_;
  std::unordered_map<std::u16string, int32_t> pluralNames_;
  std::vector<std::unique_ptr<NameTriple>> tableNames_;
  TKestraluneObject* objects_ = nullptr;  // head of the list of live objects
  std::unique_ptr<TAside> aside_;
};

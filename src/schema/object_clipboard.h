#pragma once
// The object clipboard: a second database with the game's 44 tables and a
// root object of its own. It carries copied objects, each with the subtree
// of objects it owns, into another database, where they get new ids, and
// keeps a stack of snapshots that take a subtree out of a database and put
// it back with the links that pointed into it.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"
#include "objectmodel/database.h"
#include "objectmodel/object_ref.h"

// Field ids of the clipboard's root object.
constexpr int32_t kClipboardObjectsField = 38;
constexpr int32_t kClipboardParentTableField = 56;
constexpr int32_t kClipboardParentFieldField = 57;

class TKestraluneClipboard : public TKestralune {
 public:
  TKestraluneClipboard();
  ~TKestraluneClipboard() override;

  // The layouts stay those of the program's data version.
  void SetDataVersion(int32_t version) override;

  // Copies the objects of another database with their subtrees, keeping
  // ids, and lists them in the root's ClipboardObjects. Objects already held
  // (a child of an object copied before) are not copied again.
  void CopyObjects(const TKesObjRefList& objects);

  // Reads clipboard text (the XML form of a clipboard database) into this
  // database, which must be new. False for an empty text, one that does not
  // parse or is not a clipboard document; the database is then empty again.
  bool ReadText(const TString& text);

  // Pastes ClipboardObjects under the parent's field of `destination` with
  // new ids; `pasted` receives the new top-level objects. Everything is
  // checked before the destination changes: on false the destination, the
  // list and the clipboard are as before and GetError() says why.
  bool PasteInto(TKestralune& destination, const TKesObjRef& parent, int32_t parentFieldId, TKesObjRefList& pasted);

  // Why the last paste or read was refused; empty after a success.
  const std::string& GetError() const { return error_; }

  // ---- snapshots ----------------------------------------------------------
  // Copies the object's subtree and the links into it from outside.
  void PushSnapshot(const TKesObjRef& object);
  // The newest snapshot's copies; `out` is left alone when there is none.
  void GetSnapshotObjects(TKesObjRefList& out) const;
  void DropSnapshot(const TObjectId& objectId);
  // Puts the newest snapshot's objects back into `destination` (the object
  // `objectId` is re-added to its parent), restores the outside links into
  // them and pops the snapshot. `out` and the result are the restored object.
  TKesObjRef RestoreSnapshot(TKesObjRef& out, const TObjectId& objectId, TKestralune& destination);
  size_t GetSnapshotCount() const { return snapshots_.size(); }

 private:
  struct TSnapshot {
    TKesObjRefList objects;
    std::vector<TLinkRecord> incomingLinks;
  };
  // One object of a paste and the field of the object that owns it.
  struct TPasteItem {
    TKestraluneObject* object;
    int32_t ownerField;  // -1 for a top-level object
    bool topLevel;
  };

  bool Refuse(const TString& reason);
  bool RefuseText(const TString& reason);
  bool CollectPaste(TKestralune& destination, const TKesObjRefList& top, std::vector<TPasteItem>& items);

  std::deque<TSnapshot> snapshots_;
  std::string error_;  // UTF-8
};

// Puts the objects, with the subtrees they own, on the system clipboard as
// the clipboard database's XML text. False when the text could not be made
// or the system clipboard refused it.
bool CopyObjectsToSystemClipboard(const TKesObjRefList& objects);

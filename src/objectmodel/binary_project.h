#pragma once
// The binary project form of a database: a schema tree of XML name ids,
// then every value in schema order without tags, zlib-compressed behind a
// "KBIN" header. Savegames are always written in this form.
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/text/compact_string.h"
#include "foundation/text/tstring.h"
#include "objectmodel/database.h"
#include "objectmodel/load_progress.h"

// Writes the database as a project (savegame false) or a savegame. With an
// output (a writer whose bytes live in memory, such as a savegame entry) its
// buffer is cleared and receives the file; otherwise the file at `path` is
// created. False when the database has no game object with a layout, when a
// layout does not fit the form, or when the bytes could not all be written.
bool WriteBinaryProject(TKestralune& db, const TString& path, EventHandler* progressHandler, bool savegame,
                        TXodFile* output);

// Reads a document from an opened file positioned at its start; the file's
// savegame flag tells the kind. Phase 0 reads the game object and the
// Loadings table and keeps the payload for phase 1, which reads the other
// tables from it; phase 2 reads everything at once. The whole payload is
// decoded and checked against the database's layouts before anything is
// changed, so a cut or damaged document fails with one error line (naming
// the file and the byte) and leaves the database as it was. Once the check
// has passed, phases 0 and 2 empty the database (a savegame only its
// savegame tables) before the values go in. A whole project (phase 2) of
// the database's own data version is decoded once instead, with the old
// contents set aside and put back when the decoding fails.
bool ReadBinaryProject(TKestralune& db, TXodFile& file, int32_t phase, TSignalSlot* signalReceiver, int32_t* versionOut,
                       EventHandler* progressHandler, TLoadGate* gate = nullptr);

// The payload that phase 0 keeps for phase 1 is released (also by phases 1 and 2).
void ReleaseKeptBinaryPayload();

// Values of the game object that a caption shows, read without building a
// database.
struct TBinaryGameField {
  TBinaryGameField(int32_t id = 0) : fieldId(id) {}
  int32_t fieldId = 0;
  bool found = false;
  TCompactString text;  // string and path fields
  int32_t linkId = -1;  // link fields: the target's identity
  int32_t linkTable = -1;
};

// Reads the named fields of the game object of a binary document from an
// opened file positioned at its start, inflating only as much of the
// payload as the schema and the game object's values take. The leaves are
// resolved against `db`'s game-object layout; false (nothing found) when
// the document is not binary, is damaged, or has a game-object leaf that
// layout lacks.
bool ReadBinaryGameFields(const TKestralune& db, TFile& file, std::vector<TBinaryGameField>& fields);

// What a load asks before it changes the database, for a caller that must
// check a document as a whole first (a savegame into the running game): a
// binary document that has been read and checked is offered to Accept with
// its data version, the game object's values named in `gameFields` and a
// test of which fields of which tables it carries; false refuses it and
// leaves the database as it was. Other forms are refused unread, with
// `notBinary` set.
class TLoadGate {
 public:
  using TCarries = std::function<bool(int32_t tableIndex, int32_t fieldId)>;
  virtual ~TLoadGate() = default;
  virtual bool Accept(int32_t version, const std::vector<TBinaryGameField>& fields, const TCarries& carries) = 0;
  std::vector<TBinaryGameField> gameFields;
  bool notBinary = false;
};

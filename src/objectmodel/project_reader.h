#pragma once
// The reader of the project file's XML form: it reads and parses the text
// (see project_document.h) and walks the parsed document into the object
// database. A walk first runs in check-only mode, which touches nothing, so
// a document that is structurally wrong is refused before the database is
// changed; a whole project of the database's own data version is walked
// once, with the old contents set aside until the walk has succeeded.
// Values are kept as the rules below make them; one the writer would not have
// written (a malformed value, an attribute nobody reads, a link to no object
// once the whole project is in) is a warning with its place.
#include <cstdint>
#include <functional>
#include <memory>
#include <rapidxml/rapidxml.hpp>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/text/tstring.h"
#include "objectmodel/field_value.h"
#include "objectmodel/object_id.h"

class EventHandler;
class TKestralune;
class TKestraluneObject;
class TProjectDocument;
class TSignalSlot;
class TTable;
class TTypeGroup;
struct TFieldDescriptor;

// Load phases: the first of two (game object and loading screens), the
// second of two (everything else, from the kept document), or all at once.
constexpr int32_t kLoadPhaseFirst = 0;
constexpr int32_t kLoadPhaseSecond = 1;
constexpr int32_t kLoadPhaseSingle = 2;

// Documents nest about six levels; anything deeper than this is refused.
constexpr int32_t kMaxDocumentDepth = 64;

// The decimal text of an integer as project files hold it: an optional
// leading '-', then every character taken as a digit (its code minus '0'),
// accumulated without checks in 32-bit two's complement. "12a" is 169, "-"
// and "" are 0.
int32_t StringToInt(const char* begin, const char* end);
// The scalar rules of the loader for kinds 0-4 (bool "T"/"t", StringToInt,
// strings unchanged, paths with '/', floats as the C library reads a number
// prefix); other kinds are left alone.
void ParseLoadedScalar(const char* begin, const char* end, int32_t kind, void* slot);

// A link read from a hand-written project: its target, the field that holds
// it and where it stands, for the warning when it names no object.
struct TLinkCheck {
  TObjectId target;
  int32_t fieldId = -1;
  const char* at = nullptr;
};

// Whether `text` is the form the writer gives a value of `kind` (bool "T" or
// "F", either case; a decimal integer of 32 bits, signed or not; a decimal
// float that the whole text spells); strings and paths always are.
bool IsWellFormedScalar(const char* begin, const char* end, int32_t kind);

class TProjectFileReader {
 public:
  using TNode = rapidxml::xml_node<char>;

  // What one walk knows; created fresh for every walk.
  struct TLoaderState {
    int32_t mode = 0;  // 0 root, 1 game object, 2 tables, 3 objects, 4 fields, 5 sprite
    TKestralune* database = nullptr;
    bool savegame = false;
    int32_t rootId = -1;
    int32_t phase = kLoadPhaseSingle;
    int32_t* versionOut = nullptr;
    TKestraluneObject* object = nullptr;
    bool hasObject = false;  // also in check mode, where no object is made
    TTable* table = nullptr;
    const TTypeGroup* typeGroup = nullptr;
    bool skip = false;
    int32_t tableElementId = -1;
    int32_t objectElementId = -1;
    int32_t objectId = -1;
    int32_t fieldId = -1;
    int32_t fieldKind = -1;
    void* slot = nullptr;
    int32_t spriteElementId = -1;
    TSprite* sprite = nullptr;
    // The list of the field being read (its kind is fieldKind).
    void* list = nullptr;
    bool error = false;
    TSignalSlot* signalReceiver = nullptr;
    EventHandler* progressHandler = nullptr;
    int32_t tableCount = -1;
    int32_t depth = 0;
    // Check-only: resolve and check, change nothing, log only the failures.
    bool apply = true;
    bool logUnknownTags = true;
    int32_t version = -1;
    std::unordered_set<uint64_t> seenObjects;  // (table, id) pairs met in check mode
    // The document walked and the name of the element being read, so an
    // error can say where it stands.
    const TProjectDocument* document = nullptr;
    const char* at = nullptr;
    // The links read, checked against the database when the whole project
    // is in (null: links are not checked).
    std::vector<TLinkCheck>* linkChecks = nullptr;
  };

  // The database that the next load fills.
  static void SetDatabase(TKestralune* database);
  static TKestralune* GetDatabase();

  // Reads, checks and walks the file into the database. `prepare`, when
  // given, runs after the document has been read, parsed and checked and
  // before anything is written into the database (the database's load
  // empties itself there). False, with the failure logged, when the file
  // cannot be read or parsed or the document is structurally wrong; the
  // database is then left as it was, except for what only the writing walk
  // can find (see the note in project_reader.cpp). `replace` as in
  // WalkDocument.
  static bool Read(TXodFile& file, const TString& password, int32_t rootId, int32_t phase, int32_t* versionOut,
                   TSignalSlot* signalReceiver, EventHandler* progressHandler, int32_t tableCount,
                   const std::function<void()>& prepare = {}, bool replace = false);
  // The clipboard's text in one pass, as a project document.
  static bool ReadClipboard(const TString& text);

  // Walks the node and its following siblings.
  static void ParseTree(TNode* node, TLoaderState& state);
  // Check walk then writing walk over a parsed document; `prepare` as in Read.
  // With `replace`, a whole project of the database's own data version is
  // walked once instead: the database's contents are set aside first and
  // put back when the walk fails, and `prepare` is not called.
  static bool WalkDocument(TNode* first, TLoaderState& state, const std::function<void()>& prepare, bool replace);

  // Whether a kept first-phase document waits for the second phase.
  static bool HasKeptDocument();
};

// Any XML file as a new document that owns its text; null, with a logged
// error, when the file cannot be opened, is too large or does not parse.
std::unique_ptr<rapidxml::xml_document<char>> LoadXMLDocument(const std::string& utf8Path);

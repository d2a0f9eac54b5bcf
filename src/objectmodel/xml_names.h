#pragma once
// The XML name table: the process-wide, append-only registry of the words
// that name elements and attributes in project files, savegames and the
// clipboard text. Field ids, table ids and element ids share its id space.
// Filled at start-up on the main thread, read from anywhere afterwards.
#include <cstddef>
#include <cstdint>

#include "foundation/tstring.h"

// Generic words of the file format (ids 1 to 58; 59 to 99 are placeholders).
enum TGenericXMLName : int32_t {
  kXmlX = 1, kXmlY, kXmlTop, kXmlLeft, kXmlBottom, kXmlRight, kXmlPath, kXmlPosition, kXmlCutting,
  kXmlTransparent, kXmlAreaInFront, kXmlName, kXmlId, kXmlOrder, kXmlLink, kXmlLinks, kXmlVersion,
  kXmlNewId, kXmlTableId, kXmlField, kXmlParentLink, kXmlRect, kXmlMotiv, kXmlPoint, kXmlString,
  kXmlText, kXmlInt, kXmlStanding, kXmlSprite, kXmlSpritePart, kXmlSpriteParts, kXmlPause, kXmlSaveGame,
  kXmlFloat, kXmlSavedObject, kXmlLinkAny, kXmlClipboard, kXmlClipboardObjects, kXmlType, kXmlStructures,
  kXmlStructure, kXmlAttribute, kXmlFieldElement, kXmlValue, kXmlValidLinks, kXmlTableCount, kXmlObjFilter,
  kXmlObjFilterPair, kXmlObjFilterArray, kXmlTransparency, kXmlTranspColor, kXmlVersionedId,
  kXmlProjectType, kXmlRevision, kXmlLastModified, kXmlClipboardParentTable, kXmlClipboardParentField,
  kXmlTextElement,
  kXmlLastGenericName = kXmlTextElement,
  kXmlLastReservedId = 99,
};

// Registers `name` under `id`, which must be the next id (entry count + 1);
// otherwise logs "AddXMLName failed: <name>" and stores nothing. A word
// registered again answers with its latest id. The flag is not used.
bool AddXMLName(const TString& name, int32_t id, int32_t flag = 0);
// Ids 1 to 99; only the first call registers anything.
void RegisterGenericXMLNames();

int32_t GetXMLNameId(const TString& name);
// The id of a UTF-8 word, or -1. "T" followed by a decimal number names that
// id directly ("T512" is 512) whatever the table holds.
int32_t FindXMLNameId(const char* text);
// The same for a word that is not 0-terminated.
int32_t FindXMLNameId(const char* text, size_t length);

// The word of an id; empty for an id outside 1 to the entry count.
TString GetXMLNameWide(int32_t id);
const char* GetXMLName(int32_t id);
int32_t XMLNameCount();
// Buckets of the word-to-id index (fixed at 1024).
int32_t XMLNameIndexBucketCount();
// At shutdown: frees the UTF-8 words and empties both word arrays; the
// word-to-id index keeps its entries.
void ClearXMLNames();

#pragma once
// The XML name table: the process-wide, append-only registry of the words
// that name elements and attributes in project files, savegames and the
// clipboard text. Field ids, table ids and element ids share its id space.
// Filled at start-up on the main thread, read from anywhere afterwards.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/text/tstring.h"

// Generic words of the file format (ids 1 to 58; 59 to 99 are placeholders).
enum TGenericXMLName : int32_t {
  kXmlX = 1,
  kXmlY,
  kXmlTop,
  kXmlLeft,
  kXmlBottom,
  kXmlRight,
  kXmlPath,
  kXmlPosition,
  kXmlCutting,
  kXmlTransparent,
  kXmlAreaInFront,
  kXmlName,
  kXmlId,
  kXmlOrder,
  kXmlLink,
  kXmlLinks,
  kXmlVersion,
  kXmlNewId,
  kXmlTableId,
  kXmlField,
  kXmlParentLink,
  kXmlRect,
  kXmlMotiv,
  kXmlPoint,
  kXmlString,
  kXmlText,
  kXmlInt,
  kXmlStanding,
  kXmlSprite,
  kXmlSpritePart,
  kXmlSpriteParts,
  kXmlPause,
  kXmlSaveGame,
  kXmlFloat,
  kXmlSavedObject,
  kXmlLinkAny,
  kXmlClipboard,
  kXmlClipboardObjects,
  kXmlType,
  kXmlStructures,
  kXmlStructure,
  kXmlAttribute,
  kXmlFieldElement,
  kXmlValue,
  kXmlValidLinks,
  kXmlTableCount,
  kXmlObjFilter,
  kXmlObjFilterPair,
  kXmlObjFilterArray,
  kXmlTransparency,
  kXmlTranspColor,
  kXmlVersionedId,
  kXmlProjectType,
  kXmlRevision,
  kXmlLastModified,
  kXmlClipboardParentTable,
  kXmlClipboardParentField,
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
// The same for a word that is not 0-terminated; inline, as loaders call it
// for every element and attribute (see below).
inline int32_t FindXMLNameId(const char* text, size_t length);

// ---- the look-up cache ------------------------------------------------------
// A per-thread cache in front of the table answers the same few hundred words
// without a call. A word of up to 24 bytes is held as three words of
// fixed-size, possibly overlapping loads that cover all its bytes, so the slot
// and the comparison need no byte loop and no memcmp. Entries are valid for
// one generation of the table.
namespace xml_name_cache {

constexpr size_t kWordMax = 24;
constexpr size_t kSlots = 512;

struct TWordKey {
  uint64_t a = 0, b = 0, c = 0;
};

struct TEntry {
  TWordKey key;
  int32_t id = -1;
  uint32_t generation = 0;
  uint32_t length = 0;
};

extern std::atomic<uint32_t> generation;
extern thread_local constinit TEntry entries[kSlots];

inline uint64_t Load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline uint32_t Load4(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Equal keys of equal lengths (1 to kWordMax) mean equal words.
inline TWordKey KeyOf(const char* text, size_t length) {
  TWordKey k;
  if (length >= 16) {
    k.a = Load8(text);
    k.b = Load8(text + 8);
    k.c = Load8(text + length - 8);
  } else if (length >= 8) {
    k.a = Load8(text);
    k.b = Load8(text + length - 8);
  } else if (length >= 4) {
    k.a = (uint64_t(Load4(text)) << 32) | Load4(text + length - 4);
  } else {
    for (size_t i = 0; i < length; ++i) k.a = (k.a << 8) | static_cast<unsigned char>(text[i]);
  }
  return k;
}

inline size_t Slot(const TWordKey& k, size_t length) {
  const uint64_t mixed = k.a ^ (k.b * 0xC2B2AE3D27D4EB4Full) ^ (k.c >> 7) ^ (uint64_t(length) << 58);
  return static_cast<size_t>((mixed * 0x9E3779B97F4A7C15ull) >> 55);  // 9 bits: 512 slots
}

// Numbered words, long words and words the cache does not hold yet.
int32_t FindUncached(const char* text, size_t length);

}  // namespace xml_name_cache

inline int32_t FindXMLNameId(const char* text, size_t length) {
  using namespace xml_name_cache;
  if (text && length - 1 < kWordMax && !(length >= 2 && text[0] == 'T' && text[1] >= '0' && text[1] <= '9')) {
    const TWordKey key = KeyOf(text, length);
    const TEntry& entry = entries[Slot(key, length)];
    if (entry.generation == generation.load(std::memory_order_acquire) && entry.length == length &&
        entry.key.a == key.a && entry.key.b == key.b && entry.key.c == key.c) {
      return entry.id;
    }
  }
  return FindUncached(text, length);
}

// The word of an id; empty for an id outside 1 to the entry count.
TString GetXMLNameWide(int32_t id);
const char* GetXMLName(int32_t id);
int32_t XMLNameCount();
// Buckets of the word-to-id index (fixed at 1024).
int32_t XMLNameIndexBucketCount();
// At shutdown: frees the UTF-8 words and empties both word arrays; the
// word-to-id index keeps its entries.
void ClearXMLNames();

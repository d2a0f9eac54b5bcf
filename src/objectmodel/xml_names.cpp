/*
 * Maps words to ids and back. AddXMLName stores a word in two parallel arrays and in a hash index;
 * an id leads to its word by position, a word to its id through the index. Each successful
 * registration bumps a generation counter, which makes the look-ups cached by every thread stale
 * at once. FindUncached is the slow path behind the inline look-up: it reads the index and refills
 * the calling thread's cache slot.
 */
#include "objectmodel/xml_names.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/values/hash_map.h"

namespace {

// Entry i of both arrays belongs to id i + 1. No lock guards the table, so adding words must not
// overlap with reading them.
struct TXMLNameTable {
  std::vector<TString> wide;
  std::deque<std::string> utf8;  // a deque keeps handed-out c_str() pointers valid as it grows
  THashMap<std::string, int32_t> index{1024};
  bool genericRegistered = false;
};

TXMLNameTable& Table() {
  static TXMLNameTable table;
  return table;
}

constexpr const char16_t* kGenericNames[] = {
    u"x",
    u"y",
    u"top",
    u"left",
    u"bottom",
    u"right",
    u"path",
    u"position",
    u"cutting",
    u"transparent",
    u"areaInFront",
    u"name",
    u"id",
    u"order",
    u"Link",
    u"Links",
    u"version",
    u"newId",
    u"tableId",
    u"field",
    u"parentLink",
    u"rect",
    u"motiv",
    u"point",
    u"string",
    u"text",
    u"int",
    u"standing",
    u"sprite",
    u"spritepart",
    u"spriteparts",
    u"pause",
    u"SaveGame",
    u"float",
    u"SavedObject",
    u"LinkAny",
    u"Clipboard",
    u"ClipboardObjects",
    u"type",
    u"Structures",
    u"Structure",
    u"Attribute",
    u"Field",
    u"value",
    u"ValidLinks",
    u"tablecount",
    u"ObjFilter",
    u"ObjFilterPair",
    u"ObjFilterArray",
    u"Transparency",
    u"TranspColor",
    u"versionedId",
    u"projectType",
    u"revision",
    u"lastModified",
    u"ClipboardParentTable",
    u"ClipboardParentField",
    u"Text",
};
// Checks the count only. The order must be kept in step with the enum by hand, as a word's
// position plus one is its id.
static_assert(sizeof(kGenericNames) / sizeof(kGenericNames[0]) == kXmlLastGenericName);

int32_t LookUp(const std::string& word) {
  int32_t id = -1;
  return Table().index.Find(word.c_str(), id) ? id : -1;
}

}  // namespace

bool AddXMLName(const TString& name, int32_t id, int32_t /*flag*/) {
  TXMLNameTable& t = Table();
  if (t.wide.capacity() < 1000) t.wide.reserve(1000);
  // A gap would break the look-up by position: with 99 words stored, only id 100 is accepted.
  if (id != static_cast<int32_t>(t.wide.size()) + 1) {
    KES_LOG(kLogError, u"AddXMLName failed: %s", name);
    return false;
  }
  std::string word = Utf8FromWide(name);
  t.wide.push_back(name);
  t.utf8.push_back(word);
  // A word registered twice answers with its latest id.
  t.index.Set(word, id);
  // Comes after the index update, so that a miss cached earlier for this word is looked up again.
  xml_name_cache::generation.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

void RegisterGenericXMLNames() {
  TXMLNameTable& t = Table();
  if (t.genericRegistered) return;
  t.genericRegistered = true;
  int32_t id = 1;
  for (const char16_t* word : kGenericNames) AddXMLName(TString(word), id++);
  // Continues at 59, so the next free id is 100. The placeholders share one word, which therefore
  // answers with 99.
  for (; id <= kXmlLastReservedId; ++id) AddXMLName(TString(u"DSunused"), id);
}

// Reads the index directly: the cache is not used and "T512" is not taken as a number here.
int32_t GetXMLNameId(const TString& name) { return LookUp(Utf8FromWide(name)); }

namespace xml_name_cache {

// Starts at 1 while fresh entries hold 0, so an unfilled slot does not match.
std::atomic<uint32_t> generation{1};
thread_local constinit TEntry entries[kSlots];

int32_t FindUncached(const char* text, size_t length) {
  if (!text) return -1;
  if (length >= 2 && text[0] == 'T' && text[1] >= '0' && text[1] <= '9') {
    // The rest must be a decimal number that fits 32 bits; anything else
    // names no id.
    int64_t value = 0;
    for (size_t i = 1; i < length; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
      // Checked after each digit, so the 64-bit value cannot overflow: "T2147483648" gives -1.
      if (value > INT32_MAX) return -1;
    }
    return static_cast<int32_t>(value);
  }
  // Length 0 wraps to the largest size_t, so empty words bypass the cache just like those above 24
  // bytes.
  if (length - 1 >= kWordMax) return LookUp(std::string(text, length));
  // The generation is read before the table, so an entry never outlives a
  // registration that it missed.
  const uint32_t current = generation.load(std::memory_order_acquire);
  const TWordKey key = KeyOf(text, length);
  const int32_t id = LookUp(std::string(text, length));
  TEntry& entry = entries[Slot(key, length)];
  entry.key = key;
  entry.length = uint32_t(length);
  // A miss is cached as -1 too, and holds at most until the next registration.
  entry.id = id;
  entry.generation = current;
  return id;
}

}  // namespace xml_name_cache

int32_t FindXMLNameId(const char* text) {
  if (!text) return -1;
  return FindXMLNameId(text, std::char_traits<char>::length(text));
}

TString GetXMLNameWide(int32_t id) {
  const TXMLNameTable& t = Table();
  if (id < 1 || id > static_cast<int32_t>(t.wide.size())) return TString();
  return t.wide[static_cast<size_t>(id) - 1];
}

const char* GetXMLName(int32_t id) {
  const TXMLNameTable& t = Table();
  if (id < 1 || id > static_cast<int32_t>(t.utf8.size())) return "";
  return t.utf8[static_cast<size_t>(id) - 1].c_str();
}

int32_t XMLNameCount() { return static_cast<int32_t>(Table().wide.size()); }

int32_t XMLNameIndexBucketCount() { return Table().index.BucketCount(); }

void ClearXMLNames() {
  TXMLNameTable& t = Table();
  // Swapping gives the memory back, which clear() need not do. Pointers handed out by GetXMLName
  // dangle from here on.
  std::vector<TString>().swap(t.wide);
  std::deque<std::string>().swap(t.utf8);
}

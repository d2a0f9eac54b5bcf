#pragma once
// Field kinds and the per-kind value operations. Code that handles values
// without knowing their kind (data groups, readers, writers, copy and diff)
// dispatches through these on the kind number.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/compact_string.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "foundation/values/sprite.h"
#include "foundation/values/value_memory.h"
#include "objectmodel/object_id.h"

// Kind numbers are fixed by the file formats; 5 and 19 are unused.
enum TFieldKind : int32_t {
  kFieldBool = 0,
  kFieldInt = 1,
  kFieldString = 2,
  kFieldPath = 3,
  kFieldFloat = 4,
  kFieldRectList = 6,
  kFieldSpriteList = 7,
  kFieldPointList = 8,
  kFieldStringList = 9,
  kFieldIntList = 10,
  kFieldPathList = 11,
  kFieldFloatList = 12,
  kFieldPoint = 13,
  kFieldRect = 14,
  kFieldSprite = 15,
  kFieldLink = 16,
  kFieldLinkList = 17,
  kFieldTextList = 18,
  kFieldBoolList = 20,
};

// How a field setter stores and whom it tells.
enum TSetMode : int32_t {
  kSetNotify = 0,           // store and notify
  kSetNotifyIfChanged = 1,  // store and notify only when the value changes
  kSetSilent = 2,           // store when it changes, never notify
};

// One entry of a text list: text, sound path and the id of its language.
struct TLanguageText {
  TCompactString text;
  TCompactString sound;
  int32_t language = -1;
};

// Bits in 32-bit words: bit i in word i/32 at position i%32.
class TBoolList {
 public:
  int32_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }
  bool Get(int32_t i) const;
  void Set(int32_t i, bool value);
  void PushBack(bool value);
  void Resize(int32_t count);
  // One bit per byte, set when the byte is not 0.
  void AssignBytes(const uint8_t* bytes, int32_t count);
  void Clear() {
    words_.clear();
    count_ = 0;
  }
  const TValueVector<uint32_t>& Words() const { return words_; }
  // Same bit count and same bits.
  bool operator==(const TBoolList& other) const;
  bool operator!=(const TBoolList& other) const { return !(*this == other); }

 private:
  TValueVector<uint32_t> words_;
  int32_t count_ = 0;
};

using TRectList = TValueVector<TRect>;
using TSpriteList = TValueVector<TSprite>;
using TPointList = TValueVector<TPoint>;
using TStringList = TValueVector<TCompactString>;  // string and path lists
using TIntList = TValueVector<int32_t>;
using TFloatList = TValueVector<float>;
using TLinkList = TValueVector<TLink>;
using TTextList = TValueVector<TLanguageText>;

// Told when a reference link inside a destroyed value goes away, so the
// object database can drop its link-index record. The implementer knows the
// holding object and whether the database is being cleared.
class TLinkRecordSink {
 public:
  virtual ~TLinkRecordSink() = default;
  virtual void RemoveLinkRecord(const TObjectId& target, int32_t fieldId) = 0;
};

// Resolves link targets to object names for value texts.
class TLinkNameResolver {
 public:
  virtual ~TLinkNameResolver() = default;
  // False when the target does not exist.
  virtual bool GetObjectName(const TObjectId& target, TString& name) const = 0;
};

// Slots lie back to back in a value block. Every slot size is a multiple of
// this, so each slot stays aligned for its type when the block is.
constexpr int32_t kSlotAlignment = 8;

bool IsKnownFieldKind(int32_t kind);

namespace field_value_detail {
constexpr int32_t Rounded(size_t size) {
  return static_cast<int32_t>((size + kSlotAlignment - 1) / kSlotAlignment * kSlotAlignment);
}
// By kind number; 0 for the unused numbers.
inline constexpr int32_t kSlotSizes[] = {
    Rounded(sizeof(bool)),           Rounded(sizeof(int32_t)),
    Rounded(sizeof(TCompactString)), Rounded(sizeof(TCompactString)),
    Rounded(sizeof(float)),          0,
    Rounded(sizeof(TRectList)),      Rounded(sizeof(TSpriteList)),
    Rounded(sizeof(TPointList)),     Rounded(sizeof(TStringList)),
    Rounded(sizeof(TIntList)),       Rounded(sizeof(TStringList)),
    Rounded(sizeof(TFloatList)),     Rounded(sizeof(TPoint)),
    Rounded(sizeof(TRect)),          Rounded(sizeof(TSprite)),
    Rounded(sizeof(TLink)),          Rounded(sizeof(TLinkList)),
    Rounded(sizeof(TTextList)),      0,
    Rounded(sizeof(TBoolList)),
};
}  // namespace field_value_detail

// Bytes a slot of this kind takes in a value block; 0 for unknown kinds.
inline int32_t SlotSize(int32_t kind) {
  constexpr uint32_t count = sizeof(field_value_detail::kSlotSizes) / sizeof(field_value_detail::kSlotSizes[0]);
  return static_cast<uint32_t>(kind) < count ? field_value_detail::kSlotSizes[kind] : 0;
}
// A value of this kind may be made by copying the bytes of a freshly
// initialised one (its type is trivially copyable).
bool ValueIsPlain(int32_t kind);
// Ending a value of this kind needs DestroyValue: its type has a destructor,
// or it is a link whose end the link index must hear of.
bool ValueNeedsDestroy(int32_t kind);

// All operations accept a null slot (see the typed accessors); unknown kinds
// do nothing and compare as different.
void InitValue(int32_t kind, void* slot);  // constructs in raw memory
void ResetValue(int32_t kind, void* slot);
// Ends the value's life; the slot is raw memory afterwards. Reference links
// that point somewhere are reported to `links` when it is given.
void DestroyValue(int32_t kind, void* slot, TLinkRecordSink* links);
// Links and link lists change only through the data group's link operations.
void AssignValue(int32_t kind, void* slot, const void* source);
// 0 when equal, -1 when different.
int32_t CompareValues(int32_t kind, const void* a, const void* b);
int32_t CompareWithValue(int32_t kind, const void* slot, const void* value);
TString ValueToText(int32_t kind, const void* slot, const TLinkNameResolver* names);
// Bool, int, string, path and float slots from attribute text; other kinds
// are left alone. Never reads outside [begin, end). Text that is not a valid
// value of the kind gives the kind's initial value.
void ParseScalarValue(const char* begin, const char* end, int32_t kind, void* slot);
// Reads a value back from its generic text (the text of ValueToText) for
// every kind whose text holds the whole value: bool, int, string, path,
// float, point, rect and the rect, point, int, float, bool, string and path
// lists (list items that contain ", " cannot come back). Sprites, links and
// text lists are left alone and false is returned. Text that is not a valid
// value of the kind (garbage, a number out of range, a list cut short) gives
// the kind's initial value and false. Never reads outside [begin, end).
bool ParseValueText(int32_t kind, const char* begin, const char* end, void* slot);
// The attribute text of a scalar value, as project files store it: "T"/"F",
// "%d", the UTF-8 bytes of strings and paths, "%f" for floats. Empty for
// other kinds.
std::string ScalarValueToAttributeText(int32_t kind, const void* slot);
// Bytes the value owns outside its slot, for memory statistics.
int32_t ValueExtraSize(int32_t kind, const void* slot);

// Typed slot access. A null slot logs "value for ... is NULL" at info level
// and gives a process-wide scratch value instead, so callers never fail.
bool& SlotBool(void* slot);
int32_t& SlotInt(void* slot);
float& SlotFloat(void* slot);
TCompactString& SlotString(void* slot);
TCompactString& SlotPath(void* slot);
TPoint& SlotPoint(void* slot);
TRect& SlotRect(void* slot);
TSprite& SlotSprite(void* slot);
TLink& SlotLink(void* slot);
TLinkList& SlotLinkList(void* slot);
TRectList& SlotRectList(void* slot);
TSpriteList& SlotSpriteList(void* slot);
TPointList& SlotPointList(void* slot);
TStringList& SlotStringList(void* slot);
TIntList& SlotIntList(void* slot);
TFloatList& SlotFloatList(void* slot);
TTextList& SlotTextList(void* slot);
TBoolList& SlotBoolList(void* slot);

// Same length and each link matched by an equal link of the other list,
// each used once (order is not looked at).
bool LinkListsEqual(const TLinkList& a, const TLinkList& b);

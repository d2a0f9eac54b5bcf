#include "objectmodel/field_value.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/log.h"
#include "foundation/text/format.h"

// ---- bit lists -------------------------------------------------------------

bool TBoolList::Get(int32_t i) const {
  if (i < 0 || i >= count_) return false;
  // Bit 37 is bit 5 of word 1.
  return (words_[static_cast<size_t>(i) / 32] >> (i % 32)) & 1u;
}

void TBoolList::Set(int32_t i, bool value) {
  if (i < 0 || i >= count_) return;
  uint32_t& w = words_[static_cast<size_t>(i) / 32];
  const uint32_t bit = 1u << (i % 32);
  w = value ? (w | bit) : (w & ~bit);
}

void TBoolList::PushBack(bool value) {
  // Resize brings the new bit in as 0 and raises count_, which Set needs because it ignores an
  // index outside the count.
  Resize(count_ + 1);
  Set(count_ - 1, value);
}

void TBoolList::Resize(int32_t count) {
  if (count < 0) count = 0;
  // Rounds up to whole words: 32 bits take one word, 33 take two. Words that are added start at 0.
  words_.resize((static_cast<size_t>(count) + 31) / 32, 0u);
  count_ = count;
  // Bits beyond the count stay 0, so whole words can be compared.
  if (count_ % 32 != 0) words_.back() &= (1u << (count_ % 32)) - 1u;
}

void TBoolList::AssignBytes(const uint8_t* bytes, int32_t count) {
  if (count < 0) count = 0;
  // The words are zeroed first because the loop only sets bits with OR. A source byte other than 0
  // counts as true, so 2 and 255 both give a set bit.
  words_.assign((static_cast<size_t>(count) + 31) / 32, 0u);
  for (int32_t i = 0; i < count; ++i) {
    words_[static_cast<size_t>(i) / 32] |= uint32_t(bytes[i] != 0) << (i % 32);
  }
  count_ = count;
}

bool TBoolList::operator==(const TBoolList& other) const { return count_ == other.count_ && words_ == other.words_; }

// ---- slot layout -----------------------------------------------------------

namespace {

template <typename T>
constexpr bool FitsSlotAlignment() {
  return alignof(T) <= kSlotAlignment;
}
// Values are built in place inside slots, so a type with a stricter alignment than kSlotAlignment
// could end up misaligned. A type that outgrows the limit stops the build here.
static_assert(FitsSlotAlignment<TCompactString>() && FitsSlotAlignment<TSprite>() && FitsSlotAlignment<TRectList>() &&
              FitsSlotAlignment<TBoolList>() && FitsSlotAlignment<TLink>() && FitsSlotAlignment<TTextList>());

void ReportNullSlot(const char16_t* message) { KES_LOG(kLogInfo, u"%s", message); }

// Turns a slot into a reference that can be used even when the slot is null. There is one static
// per type, not per caller, so SlotString and SlotPath share theirs.
template <typename T>
T& Scratch(void* slot, const char16_t* message) {
  if (slot) return *static_cast<T*>(slot);
  ReportNullSlot(message);
  static T scratch{};
  return scratch;
}

// Lists are emptied each time their scratch value is handed out.
template <typename T>
T& ScratchList(void* slot) {
  if (slot) return *static_cast<T*>(slot);
  ReportNullSlot(u"value for list is NULL");
  static T scratch{};
  scratch.clear();
  return scratch;
}

template <typename T>
T& ScratchZeroed(void* slot, const char16_t* message) {
  if (slot) return *static_cast<T*>(slot);
  ReportNullSlot(message);
  static T scratch{};
  scratch = T{};
  return scratch;
}

// Lets the functions that take a const slot use the same Slot accessors as the writers. Callers
// that come through here with a const slot must only read from the result.
void* Mutable(const void* slot) { return const_cast<void*>(slot); }

void AppendAscii(TString& out, const char* ascii) {
  // The step through unsigned char keeps bytes above 127 from being sign-extended where char is
  // signed: 0xE9 becomes 0x00E9 and not 0xFFE9.
  for (const char* p = ascii; *p; ++p) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
}

void AppendInt(TString& out, const char* format, int32_t a) {
  // The longest 32-bit decimal, -2147483648, has 11 characters, so the buffer has room to spare.
  // The format must take exactly one int.
  char buf[24];
  std::snprintf(buf, sizeof buf, format, a);
  AppendAscii(out, buf);
}

// The separator goes in front of each item but the first, so an empty list gives an empty text and
// a single item stands without a separator.
template <typename List, typename Item>
TString JoinItems(const List& list, const char16_t* separator, Item item) {
  TString out;
  bool first = true;
  for (const auto& v : list) {
    if (!first) out += separator;
    first = false;
    item(out, v);
  }
  return out;
}

template <typename T>
void Construct(void* slot) {
  // Builds the value in memory that the caller provides; nothing is allocated for the object
  // itself.
  new (slot) T();
}

template <typename T>
void Destroy(void* slot) {
  // Ends the life of the value but does not free the slot, whose memory belongs to the caller.
  static_cast<T*>(slot)->~T();
}

}  // namespace

bool& SlotBool(void* slot) { return ScratchZeroed<bool>(slot, u"value for bool is NULL"); }
int32_t& SlotInt(void* slot) { return ScratchZeroed<int32_t>(slot, u"value for int is NULL"); }
float& SlotFloat(void* slot) { return ScratchZeroed<float>(slot, u"value for float is NULL"); }
TCompactString& SlotString(void* slot) { return Scratch<TCompactString>(slot, u"value for string is NULL"); }
TCompactString& SlotPath(void* slot) { return Scratch<TCompactString>(slot, u"value for path is NULL"); }
TPoint& SlotPoint(void* slot) { return ScratchZeroed<TPoint>(slot, u"value for point is NULL"); }
TRect& SlotRect(void* slot) { return ScratchZeroed<TRect>(slot, u"value for rect is NULL"); }
TSprite& SlotSprite(void* slot) { return Scratch<TSprite>(slot, u"value for sprite is NULL"); }
TLink& SlotLink(void* slot) {
  if (slot) return *static_cast<TLink*>(slot);
  ReportNullSlot(u"value for TLink is NULL");
  static TLink scratch;
  scratch.Clear();
  return scratch;
}
TLinkList& SlotLinkList(void* slot) { return ScratchList<TLinkList>(slot); }
TRectList& SlotRectList(void* slot) { return ScratchList<TRectList>(slot); }
TSpriteList& SlotSpriteList(void* slot) { return ScratchList<TSpriteList>(slot); }
TPointList& SlotPointList(void* slot) { return ScratchList<TPointList>(slot); }
TStringList& SlotStringList(void* slot) { return ScratchList<TStringList>(slot); }
TIntList& SlotIntList(void* slot) { return ScratchList<TIntList>(slot); }
TFloatList& SlotFloatList(void* slot) { return ScratchList<TFloatList>(slot); }
TTextList& SlotTextList(void* slot) { return ScratchList<TTextList>(slot); }
// Written out by hand because this type is emptied through Clear, while ScratchList calls clear.
TBoolList& SlotBoolList(void* slot) {
  if (slot) return *static_cast<TBoolList*>(slot);
  ReportNullSlot(u"value for list is NULL");
  static TBoolList scratch;
  scratch.Clear();
  return scratch;
}

// Valid kinds run from 0 to 20 with gaps at 5 and 19. ParseValueText relies on this test to turn
// away a kind before it touches the slot.
bool IsKnownFieldKind(int32_t kind) { return kind >= 0 && kind <= 20 && kind != 5 && kind != 19; }

namespace {

// A trivially copyable type may be copied byte by byte, which is what callers learn from
// ValueIsPlain.
template <typename T>
constexpr bool Plain() {
  return std::is_trivially_copyable_v<T>;
}

template <typename T>
constexpr bool OwnsSomething() {
  return !std::is_trivially_destructible_v<T>;
}

}  // namespace

// The answer comes from the type itself and not from a fixed table, so it follows when a type
// gains or loses a non-trivial member. Unknown kinds are not plain, which keeps callers from
// copying their bytes.
bool ValueIsPlain(int32_t kind) {
  switch (kind) {
    case kFieldBool:
      return Plain<bool>();
    case kFieldInt:
      return Plain<int32_t>();
    case kFieldString:
    case kFieldPath:
      return Plain<TCompactString>();
    case kFieldFloat:
      return Plain<float>();
    case kFieldRectList:
      return Plain<TRectList>();
    case kFieldSpriteList:
      return Plain<TSpriteList>();
    case kFieldPointList:
      return Plain<TPointList>();
    case kFieldStringList:
    case kFieldPathList:
      return Plain<TStringList>();
    case kFieldIntList:
      return Plain<TIntList>();
    case kFieldFloatList:
      return Plain<TFloatList>();
    case kFieldPoint:
      return Plain<TPoint>();
    case kFieldRect:
      return Plain<TRect>();
    case kFieldSprite:
      return Plain<TSprite>();
    case kFieldLink:
      return Plain<TLink>();
    case kFieldLinkList:
      return Plain<TLinkList>();
    case kFieldTextList:
      return Plain<TTextList>();
    case kFieldBoolList:
      return Plain<TBoolList>();
    default:
      return false;
  }
}

// False means that skipping DestroyValue loses nothing. Both link kinds answer true whatever their
// destructors do, because DestroyValue also has to report their records. A kind that can answer
// true here needs a case in DestroyValue.
bool ValueNeedsDestroy(int32_t kind) {
  switch (kind) {
    case kFieldBool:
      return OwnsSomething<bool>();
    case kFieldInt:
      return OwnsSomething<int32_t>();
    case kFieldString:
    case kFieldPath:
      return OwnsSomething<TCompactString>();
    case kFieldFloat:
      return OwnsSomething<float>();
    case kFieldRectList:
      return OwnsSomething<TRectList>();
    case kFieldSpriteList:
      return OwnsSomething<TSpriteList>();
    case kFieldPointList:
      return OwnsSomething<TPointList>();
    case kFieldStringList:
    case kFieldPathList:
      return OwnsSomething<TStringList>();
    case kFieldIntList:
      return OwnsSomething<TIntList>();
    case kFieldFloatList:
      return OwnsSomething<TFloatList>();
    case kFieldPoint:
      return OwnsSomething<TPoint>();
    case kFieldRect:
      return OwnsSomething<TRect>();
    case kFieldSprite:
      return OwnsSomething<TSprite>();
    case kFieldLink:
    case kFieldLinkList:
      return true;  // the link index hears of their end
    case kFieldTextList:
      return OwnsSomething<TTextList>();
    case kFieldBoolList:
      return OwnsSomething<TBoolList>();
    default:
      return false;
  }
}

// ---- life cycle ------------------------------------------------------------

void InitValue(int32_t kind, void* slot) {
  // Expects raw memory: a value that still lives in the slot is overwritten without its destructor
  // running, so a filled list would lose its storage. Use ResetValue on a live value. Unknown
  // kinds leave the memory as it is.
  if (!slot) return;
  switch (kind) {
    case kFieldBool:
      new (slot) bool(false);
      break;
    case kFieldInt:
      // Ints and floats start at -1, which is also what ParseScalarValue stores for a number it
      // cannot read.
      new (slot) int32_t(-1);
      break;
    case kFieldString:
    case kFieldPath:
      Construct<TCompactString>(slot);
      break;
    case kFieldFloat:
      new (slot) float(-1.0f);
      break;
    case kFieldRectList:
      Construct<TRectList>(slot);
      break;
    case kFieldSpriteList:
      Construct<TSpriteList>(slot);
      break;
    case kFieldPointList:
      Construct<TPointList>(slot);
      break;
    case kFieldStringList:
    case kFieldPathList:
      Construct<TStringList>(slot);
      break;
    case kFieldIntList:
      Construct<TIntList>(slot);
      break;
    case kFieldFloatList:
      Construct<TFloatList>(slot);
      break;
    case kFieldPoint:
      // Points and rectangles start out at zero, while ResetValue sets them to -1. A fresh point
      // and a reset one therefore do not compare equal.
      new (slot) TPoint(0, 0);
      break;
    case kFieldRect:
      new (slot) TRect(0, 0, 0, 0);
      break;
    case kFieldSprite:
      Construct<TSprite>(slot);
      break;
    case kFieldLink:
      Construct<TLink>(slot);
      break;
    case kFieldLinkList:
      Construct<TLinkList>(slot);
      break;
    case kFieldTextList:
      Construct<TTextList>(slot);
      break;
    case kFieldBoolList:
      Construct<TBoolList>(slot);
      break;
    default:
      break;
  }
}

// Needs a value that InitValue has already built, and leaves it alive. Unlike DestroyValue it is
// given no sink for link records, so a caller that keeps such records has to deal with them
// itself.
void ResetValue(int32_t kind, void* slot) {
  switch (kind) {
    case kFieldBool:
      SlotBool(slot) = false;
      break;
    case kFieldInt:
      SlotInt(slot) = -1;
      break;
    case kFieldString:
      SlotString(slot).Clear();
      break;
    case kFieldPath:
      SlotPath(slot).Clear();
      break;
    case kFieldFloat:
      SlotFloat(slot) = -1.0f;
      break;
    case kFieldRectList:
      SlotRectList(slot).clear();
      break;
    case kFieldSpriteList:
      SlotSpriteList(slot).clear();
      break;
    case kFieldPointList:
      SlotPointList(slot).clear();
      break;
    case kFieldStringList:
    case kFieldPathList:
      SlotStringList(slot).clear();
      break;
    case kFieldIntList:
      SlotIntList(slot).clear();
      break;
    case kFieldFloatList:
      SlotFloatList(slot).clear();
      break;
    case kFieldPoint:
      SlotPoint(slot) = TPoint(-1, -1);
      break;
    case kFieldRect:
      SlotRect(slot) = TRect(-1, -1, -1, -1);
      break;
    case kFieldSprite:
      SlotSprite(slot).Clear();
      break;
    case kFieldLink:
      SlotLink(slot).Clear();
      break;
    case kFieldLinkList:
      SlotLinkList(slot).clear();
      break;
    case kFieldTextList:
      SlotTextList(slot).clear();
      break;
    case kFieldBoolList:
      SlotBoolList(slot).Clear();
      break;
    default:
      break;
  }
}

namespace {

void ReportLink(const TLink& link, TLinkRecordSink* links) {
  // Empty links and parent links are not reported. A null sink turns reporting off, as
  // ParseValueText does. The record is named by the link's target and field id, so the link must
  // still be intact when this runs.
  if (links && !link.IsEmpty() && !link.IsParentLink()) links->RemoveLinkRecord(link.GetTarget(), link.GetFieldId());
}

}  // namespace

// Afterwards the slot is raw memory again and needs InitValue before its next use. A null slot is
// ignored without a log line, unlike in the Slot functions.
void DestroyValue(int32_t kind, void* slot, TLinkRecordSink* links) {
  if (!slot) return;
  switch (kind) {
    case kFieldString:
    case kFieldPath:
      Destroy<TCompactString>(slot);
      break;
    case kFieldRectList:
      Destroy<TRectList>(slot);
      break;
    case kFieldSpriteList:
      Destroy<TSpriteList>(slot);
      break;
    case kFieldPointList:
      Destroy<TPointList>(slot);
      break;
    case kFieldStringList:
    case kFieldPathList:
      Destroy<TStringList>(slot);
      break;
    case kFieldIntList:
      Destroy<TIntList>(slot);
      break;
    case kFieldFloatList:
      Destroy<TFloatList>(slot);
      break;
    case kFieldSprite:
      Destroy<TSprite>(slot);
      break;
    case kFieldLink:
      // Reported before the destructor runs, since the report reads the target and the field id
      // out of the link.
      ReportLink(*static_cast<TLink*>(slot), links);
      Destroy<TLink>(slot);
      break;
    case kFieldLinkList:
      // One report goes out for each link, so two entries with the same target and field id lead
      // to two removals.
      for (const TLink& l : *static_cast<TLinkList*>(slot)) ReportLink(l, links);
      Destroy<TLinkList>(slot);
      break;
    case kFieldTextList:
      Destroy<TTextList>(slot);
      break;
    case kFieldBoolList:
      Destroy<TBoolList>(slot);
      break;
    default:
      break;  // plain values own nothing
  }
}

void AssignValue(int32_t kind, void* slot, const void* source) {
  void* src = Mutable(source);
  switch (kind) {
    case kFieldBool:
      SlotBool(slot) = SlotBool(src);
      break;
    case kFieldInt:
      SlotInt(slot) = SlotInt(src);
      break;
    case kFieldString:
      SlotString(slot) = SlotString(src);
      break;
    case kFieldPath:
      SlotPath(slot) = SlotPath(src);
      break;
    case kFieldFloat:
      SlotFloat(slot) = SlotFloat(src);
      break;
    case kFieldRectList:
      SlotRectList(slot) = SlotRectList(src);
      break;
    case kFieldSpriteList:
      SlotSpriteList(slot) = SlotSpriteList(src);
      break;
    case kFieldPointList:
      SlotPointList(slot) = SlotPointList(src);
      break;
    case kFieldStringList:
    case kFieldPathList:
      SlotStringList(slot) = SlotStringList(src);
      break;
    case kFieldIntList:
      SlotIntList(slot) = SlotIntList(src);
      break;
    case kFieldFloatList:
      SlotFloatList(slot) = SlotFloatList(src);
      break;
    case kFieldPoint:
      SlotPoint(slot) = SlotPoint(src);
      break;
    case kFieldRect:
      SlotRect(slot) = SlotRect(src);
      break;
    case kFieldSprite:
      SlotSprite(slot) = SlotSprite(src);
      break;
    case kFieldTextList:
      SlotTextList(slot) = SlotTextList(src);
      break;
    case kFieldBoolList:
      SlotBoolList(slot) = SlotBoolList(src);
      break;
    default:
      break;  // links, link lists and unknown kinds
  }
}

// ---- comparison ------------------------------------------------------------

bool LinkListsEqual(const TLinkList& a, const TLinkList& b) {
  // With equal sizes, finding a partner for each link of a also uses up each link of b, so no
  // second pass from b to a is needed.
  if (a.size() != b.size()) return false;
  // Link equality is an equivalence, so matching each link of `a` to a still
  // unused equal link of `b` decides equality as multisets.
  std::vector<bool> used(b.size(), false);
  // For a = {X, X} and b = {X, Y} the first X takes b[0]; the second finds b[0] used and Y
  // different, so the lists differ. Without the used flags both would match b[0]. The order of
  // links does not matter, and the cost grows with the square of the length.
  for (const TLink& l : a) {
    bool found = false;
    for (size_t j = 0; j < b.size(); ++j) {
      if (!used[j] && l.Equals(b[j])) {
        used[j] = true;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

namespace {

// Lists other than link lists are compared through their own operator, where order counts. Two
// null int slots lead to the same static and so compare equal.
bool ValuesEqual(int32_t kind, void* a, void* b) {
  switch (kind) {
    case kFieldBool:
      return SlotBool(a) == SlotBool(b);
    case kFieldInt:
      return SlotInt(a) == SlotInt(b);
    case kFieldString:
      return SlotString(a) == SlotString(b);
    case kFieldPath:
      return SlotPath(a) == SlotPath(b);
    case kFieldFloat:
      // An exact comparison without tolerance. A NaN differs from itself, so such a field shows up
      // as different even against its own copy.
      return SlotFloat(a) == SlotFloat(b);
    case kFieldRectList:
      return SlotRectList(a) == SlotRectList(b);
    case kFieldSpriteList:
      return SlotSpriteList(a) == SlotSpriteList(b);
    case kFieldPointList:
      return SlotPointList(a) == SlotPointList(b);
    case kFieldStringList:
    case kFieldPathList:
      return SlotStringList(a) == SlotStringList(b);
    case kFieldIntList:
      return SlotIntList(a) == SlotIntList(b);
    case kFieldFloatList:
      return SlotFloatList(a) == SlotFloatList(b);
    case kFieldPoint:
      return SlotPoint(a) == SlotPoint(b);
    case kFieldRect:
      return SlotRect(a) == SlotRect(b);
    case kFieldSprite:
      return SlotSprite(a).Equals(SlotSprite(b));
    case kFieldLink:
      return SlotLink(a).Equals(SlotLink(b));
    case kFieldLinkList:
      return LinkListsEqual(SlotLinkList(a), SlotLinkList(b));
    case kFieldBoolList:
      return SlotBoolList(a) == SlotBoolList(b);
    default:
      return false;  // text lists never compare equal; unknown kinds neither
  }
}

}  // namespace

// The result says equal (0) or different (-1) and gives no order: swapping a and b of two
// different values yields -1 again, so it cannot serve for sorting.
int32_t CompareValues(int32_t kind, const void* a, const void* b) {
  return ValuesEqual(kind, Mutable(a), Mutable(b)) ? 0 : -1;
}

int32_t CompareWithValue(int32_t kind, const void* slot, const void* value) { return CompareValues(kind, slot, value); }

// ---- text ------------------------------------------------------------------

namespace {

TString LinkTargetText(const TLink& link, const TLinkNameResolver* names) {
  // The empty link is tested first and needs no resolver. A target that cannot be resolved, or a
  // null resolver, gives an empty text, which tells it apart from an empty link.
  if (link.IsEmpty()) return u"[empty]";
  TString name;
  if (names && names->GetObjectName(link.GetTarget(), name)) return name;
  return TString();
}

}  // namespace

// Produces the readable form. ParseValueText reads back what is written here for numbers, words,
// points, rectangles and their lists, so a change of separator or brackets has to be made on both
// sides. Sprites and links have a text here but no reader.
TString ValueToText(int32_t kind, const void* slotIn, const TLinkNameResolver* names) {
  void* slot = Mutable(slotIn);
  switch (kind) {
    case kFieldBool:
      return SlotBool(slot) ? u"true" : u"false";
    case kFieldInt: {
      TString out;
      AppendInt(out, "%d", SlotInt(slot));
      return out;
    }
    case kFieldString:
      return SlotString(slot).ToWide();
    case kFieldPath:
      return SlotPath(slot).ToWide();
    case kFieldFloat:
      // A single float gets six decimals and a list item two: 1.234 is written as 1.234000 here,
      // but as 1.23 inside a list, so reading a list text back can give rounded values.
      return FormatWide(u"%f", static_cast<double>(SlotFloat(slot)));
    case kFieldRectList:
      return JoinItems(SlotRectList(slot), u", ", [](TString& out, const TRect& r) {
        // Four numbers of at most 11 characters, seven signs and the terminator come to 52 bytes,
        // which fits.
        char buf[64];
        std::snprintf(buf, sizeof buf, "(%d,%d)-(%d,%d)", r.x, r.y, r.GetRight(), r.GetBottom());
        AppendAscii(out, buf);
      });
    case kFieldSpriteList:
      return JoinItems(SlotSpriteList(slot), u", ", [](TString& out, const TSprite& s) { out += s.ToTableString(); });
    case kFieldPointList:
      // Items carry a comma without a space between x and y, while items are parted by a comma
      // with a space. ParseList depends on that difference to cut in the right places.
      return JoinItems(SlotPointList(slot), u", ", [](TString& out, const TPoint& p) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "(%d,%d)", p.x, p.y);
        AppendAscii(out, buf);
      });
    case kFieldStringList:
    case kFieldPathList:
      return JoinItems(SlotStringList(slot), u", ", [](TString& out, const TCompactString& s) { out += s.ToWide(); });
    case kFieldIntList:
      return JoinItems(SlotIntList(slot), u", ", [](TString& out, int32_t v) { AppendInt(out, "%d", v); });
    case kFieldFloatList:
      return JoinItems(SlotFloatList(slot), u", ",
                       [](TString& out, float v) { out += FormatWide(u"%.2f", static_cast<double>(v)); });
    case kFieldPoint: {
      const TPoint& p = SlotPoint(slot);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%d,%d", p.x, p.y);
      TString out;
      AppendAscii(out, buf);
      return out;
    }
    case kFieldRect: {
      const TRect& r = SlotRect(slot);
      char buf[64];
      // The single rectangle has no brackets, unlike one in a list; ParseRect is told which form
      // to expect.
      std::snprintf(buf, sizeof buf, "%d,%d-%d,%d", r.x, r.y, r.GetRight(), r.GetBottom());
      TString out;
      AppendAscii(out, buf);
      return out;
    }
    case kFieldSprite:
      return SlotSprite(slot).ToTableString();
    case kFieldLink: {
      const TLink& l = SlotLink(slot);
      // This check belongs to single links alone. Items of a link list go straight to
      // LinkTargetText.
      if (l.IsAny()) return u"[any]";
      return LinkTargetText(l, names);
    }
    case kFieldLinkList:
      // Link lists put each target on its own line, where the other lists use a comma and a space.
      return JoinItems(SlotLinkList(slot), u"\n",
                       [names](TString& out, const TLink& l) { out += LinkTargetText(l, names); });
    case kFieldBoolList: {
      const TBoolList& bits = SlotBoolList(slot);
      TString out;
      for (int32_t i = 0; i < bits.Size(); ++i) {
        if (i) out += u", ";
        out += bits.Get(i) ? u"true" : u"false";
      }
      return out;
    }
    default:
      return TString();  // text lists and unknown kinds
  }
}

// ---- attribute text --------------------------------------------------------

namespace {

// Decimal digits with an optional leading '-'; false for anything else or a
// value outside 32 bits. The empty text is 0.
bool ParseDecimal(const char* begin, const char* end, int32_t& out) {
  if (begin == end) {
    out = 0;
    return true;
  }
  bool negative = false;
  const char* p = begin;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  int64_t value = 0;
  // The negative side reaches one further, so -2147483648 is accepted while 2147483648 is not.
  const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : int64_t(INT32_MAX);
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    // Checked after each digit, so value stays far below the 64-bit limit however long the text
    // is.
    if (value > limit) return false;
  }
  out = static_cast<int32_t>(negative ? -value : value);
  return true;
}

bool ParseFloat(const char* begin, const char* end, float& out) {
  if (begin == end) {
    out = 0.0f;
    return true;
  }
  // strtof needs a terminated copy: the range is not terminated.
  const std::string text(begin, static_cast<size_t>(end - begin));
  char* stop = nullptr;
  // strtof sets errno on a range error but does not clear it on success, so an older ERANGE would
  // otherwise be taken for this call's.
  errno = 0;
  const float v = std::strtof(text.c_str(), &stop);
  // Refuses text without a number and text with something left over, such as 1.5x, where stop
  // points at the x.
  if (stop == text.c_str() || stop != text.c_str() + text.size()) return false;
  // A value too small for a float can also raise ERANGE, but it comes back finite and is kept. The
  // written word inf raises no range error and passes.
  if (errno == ERANGE && std::isinf(v)) return false;  // a finite number too large for a float
  out = v;
  return true;
}

}  // namespace

// Reads attribute text and, for the scalar kinds, stores a value whatever the text is. An invalid
// range counts as empty text. Kinds outside the five scalars leave the slot alone.
void ParseScalarValue(const char* begin, const char* end, int32_t kind, void* slot) {
  if (!begin || !end || end < begin) begin = end = nullptr;
  switch (kind) {
    case kFieldBool:
      SlotBool(slot) = IsTrueRange(begin, end);
      break;
    case kFieldInt: {
      int32_t v;
      // Empty text gives 0, unreadable text such as 12a gives -1. The two cases stay distinct, so
      // do not merge them.
      SlotInt(slot) = ParseDecimal(begin, end, v) ? v : -1;
      break;
    }
    case kFieldString:
      SlotString(slot).SetRange(begin, end);
      break;
    case kFieldPath: {
      TCompactString& s = SlotPath(slot);
      // The text is copied into the slot first, and the backslashes are then replaced in that
      // copy, so the source range is not changed.
      s.SetRange(begin, end);
      for (int32_t i = 0; i < s.Size(); ++i)
        if (s.Data()[i] == '\\') s.Data()[i] = '/';
      break;
    }
    case kFieldFloat: {
      float v;
      // Same rule as for ints: empty text is 0, anything unreadable is -1.
      SlotFloat(slot) = ParseFloat(begin, end, v) ? v : -1.0f;
      break;
    }
    default:
      break;
  }
}

namespace {

// A cursor over a text range for the generic value texts.
class TTextCursor {
 public:
  // Holds two pointers into the caller's text and owns nothing, so the text has to outlive the
  // cursor.
  TTextCursor(const char* begin, const char* end) : p_(begin), end_(end) {}
  bool AtEnd() const { return p_ == end_; }
  // All or nothing: the literal is matched on a copy of the position, and the cursor moves only
  // after a full match. ParseList uses the result as its loop condition.
  bool Skip(const char* literal) {
    const char* q = p_;
    for (const char* l = literal; *l; ++l, ++q)
      if (q == end_ || *q != *l) return false;
    p_ = q;
    return true;
  }
  // An optional '-' and at least one digit, within 32 bits.
  bool Int(int32_t& out) {
    // Works on a copy as well, so a failure leaves both the cursor and out unchanged.
    const char* q = p_;
    bool negative = false;
    if (q != end_ && *q == '-') {
      negative = true;
      ++q;
    }
    const char* digits = q;
    int64_t value = 0;
    const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : int64_t(INT32_MAX);
    while (q != end_ && *q >= '0' && *q <= '9') {
      value = value * 10 + (*q - '0');
      if (value > limit) return false;
      ++q;
    }
    // No digit was read, so an empty text or a lone minus sign is refused. ParseDecimal differs
    // here, as it takes empty text for 0.
    if (q == digits) return false;
    out = static_cast<int32_t>(negative ? -value : value);
    p_ = q;
    return true;
  }
  // The text up to the next `separator` or the end.
  void Item(const char* separator, const char*& itemBegin, const char*& itemEnd) {
    // Stops in front of the separator without consuming it; the caller takes it with Skip. An item
    // may be empty, in which case both pointers are equal.
    itemBegin = p_;
    const size_t n = std::strlen(separator);
    while (p_ != end_) {
      // The length test comes first so that memcmp does not read past the end of the range.
      if (static_cast<size_t>(end_ - p_) >= n && std::memcmp(p_, separator, n) == 0) break;
      ++p_;
    }
    itemEnd = p_;
  }

 private:
  const char* p_;
  const char* end_;
};

// Reads 3,4 or, with brackets, (3,4). The coordinates are written as they are read, so out can
// hold a new x when the rest fails; ParseValueText clears that up for slots.
bool ParsePoint(TTextCursor& c, TPoint& out, bool parenthesised) {
  if (parenthesised && !c.Skip("(")) return false;
  if (!c.Int(out.x) || !c.Skip(",") || !c.Int(out.y)) return false;
  return !parenthesised || c.Skip(")");
}

bool ParseRect(TTextCursor& c, TRect& out, bool parenthesised) {
  TPoint topLeft, bottomRight;
  // The minus between the corners is taken by Skip before the next number reads its own sign. The
  // text 0,0--1,-1 therefore gives the corners 0,0 and -1,-1, which is a rectangle of width and
  // height 0.
  if (!ParsePoint(c, topLeft, parenthesised) || !c.Skip("-") || !ParsePoint(c, bottomRight, parenthesised))
    return false;
  out = TRect(topLeft.x, topLeft.y, 0, 0);
  // The text gives the inclusive edges; width and height follow from them.
  const int64_t w = int64_t(bottomRight.x) - topLeft.x + 1, h = int64_t(bottomRight.y) - topLeft.y + 1;
  // For 10,20-19,24 the size is 10 by 5. The difference is taken in 64 bits because corners at
  // both ends of the int range give 4294967296, which is refused here and not cut down.
  if (w < INT32_MIN || w > INT32_MAX || h < INT32_MIN || h > INT32_MAX) return false;
  out.width = static_cast<int32_t>(w);
  out.height = static_cast<int32_t>(h);
  return true;
}

bool ParseWord(const char* begin, const char* end, bool& out) {
  // Comparing the length first keeps memcmp inside the range. Only the exact lower-case words
  // count; the T and F of the attribute text are not read here.
  const size_t n = static_cast<size_t>(end - begin);
  if (n == 4 && std::memcmp(begin, "true", 4) == 0) {
    out = true;
    return true;
  }
  if (n == 5 && std::memcmp(begin, "false", 5) == 0) {
    out = false;
    return true;
  }
  return false;
}

// Items separated by ", "; the empty text is the empty list.
template <typename List, typename ParseItem>
bool ParseList(const char* begin, const char* end, List& out, ParseItem parseItem) {
  // Cleared before the empty check, so an empty text also removes the old items.
  out.clear();
  if (begin == end) return true;
  TTextCursor c(begin, end);
  do {
    const char* ib;
    const char* ie;
    // The cut is made at each comma followed by a space, whatever the item holds: a string that
    // contains this pair comes back as two items. The comma inside (1,2) has no space after it and
    // stays in its item.
    c.Item(", ", ib, ie);
    typename List::value_type item{};
    // A separator calls for another item. The text "1, " has an empty second one, which the int
    // parser refuses and the string parser takes as an empty string. Items read before a failure
    // remain in the list.
    if (!parseItem(ib, ie, item)) return false;
    out.push_back(std::move(item));
  } while (c.Skip(", "));
  return c.AtEnd();
}

// Can leave the slot partly filled when it returns false, because points, rectangles and lists are
// read straight into it. ParseValueText is the caller that restores the slot, so this should not
// be called on its own.
bool ParseValueTextInto(int32_t kind, const char* begin, const char* end, void* slot) {
  switch (kind) {
    case kFieldBool:
      return ParseWord(begin, end, SlotBool(slot));
    case kFieldInt: {
      TTextCursor c(begin, end);
      int32_t v;
      // AtEnd makes the whole text count: 12a reads 12 and then fails on the rest. The slot is
      // written after both tests.
      if (!c.Int(v) || !c.AtEnd()) return false;
      SlotInt(slot) = v;
      return true;
    }
    case kFieldString:
      SlotString(slot).SetRange(begin, end);
      return true;
    case kFieldPath:
      // Takes the path as it stands; backslashes are turned round only by ParseScalarValue.
      SlotPath(slot).SetRange(begin, end);
      return true;
    case kFieldFloat: {
      float v;
      // Empty text is refused here, although ParseFloat itself would take it as 0. The same test
      // is made for the items of a float list.
      if (begin == end || !ParseFloat(begin, end, v)) return false;
      SlotFloat(slot) = v;
      return true;
    }
    case kFieldPoint: {
      TTextCursor c(begin, end);
      // For 3,x the slot already holds the 3 when the parse fails.
      return ParsePoint(c, SlotPoint(slot), false) && c.AtEnd();
    }
    case kFieldRect: {
      TTextCursor c(begin, end);
      return ParseRect(c, SlotRect(slot), false) && c.AtEnd();
    }
    case kFieldRectList:
      return ParseList(begin, end, SlotRectList(slot), [](const char* b, const char* e, TRect& r) {
        TTextCursor c(b, e);
        return ParseRect(c, r, true) && c.AtEnd();
      });
    case kFieldPointList:
      return ParseList(begin, end, SlotPointList(slot), [](const char* b, const char* e, TPoint& p) {
        TTextCursor c(b, e);
        return ParsePoint(c, p, true) && c.AtEnd();
      });
    case kFieldIntList:
      return ParseList(begin, end, SlotIntList(slot), [](const char* b, const char* e, int32_t& v) {
        TTextCursor c(b, e);
        return c.Int(v) && c.AtEnd();
      });
    case kFieldFloatList:
      return ParseList(begin, end, SlotFloatList(slot),
                       [](const char* b, const char* e, float& v) { return b != e && ParseFloat(b, e, v); });
    case kFieldStringList:
    case kFieldPathList:
      return ParseList(begin, end, SlotStringList(slot), [](const char* b, const char* e, TCompactString& v) {
        v.SetRange(b, e);
        return true;
      });
    case kFieldBoolList: {
      TBoolList& bits = SlotBoolList(slot);
      bits.Clear();
      // ParseList fills its target through push_back, so the words are gathered as ints first and
      // moved into the bit list once the whole text has been read. On a bad word the bit list
      // stays empty.
      std::vector<int32_t> words;
      if (!ParseList(begin, end, words, [](const char* b, const char* e, int32_t& v) {
            bool bit;
            if (!ParseWord(b, e, bit)) return false;
            v = bit;
            return true;
          }))
        return false;
      for (int32_t w : words) bits.PushBack(w != 0);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool ParseValueText(int32_t kind, const char* begin, const char* end, void* slot) {
  if (!begin || !end || end < begin) begin = end = nullptr;
  switch (kind) {
    // These kinds cannot be read from text and return with the slot unchanged, as do unknown kinds
    // below. A failed parse of a readable kind, by contrast, replaces the old value.
    case kFieldSprite:
    case kFieldSpriteList:
    case kFieldLink:
    case kFieldLinkList:
    case kFieldTextList:
      return false;
    default:
      break;
  }
  if (!IsKnownFieldKind(kind)) return false;
  if (ParseValueTextInto(kind, begin, end, slot)) return true;
  // Nothing half-read stays behind: the slot goes back to the initial value.
  DestroyValue(kind, slot, nullptr);
  // DestroyValue has left raw memory, so the value is built anew: a failed int ends as -1, a
  // failed point as 0,0. Passing no sink loses no records, since the link kinds returned earlier.
  // With a null slot both calls do nothing.
  InitValue(kind, slot);
  return false;
}

std::string ScalarValueToAttributeText(int32_t kind, const void* slotIn) {
  // Writes the short form for attributes: T or F, plain decimals, and strings without quoting or
  // escaping. Kinds outside the five scalars give an empty text.
  void* slot = Mutable(slotIn);
  switch (kind) {
    case kFieldBool:
      return SlotBool(slot) ? "T" : "F";
    case kFieldInt:
      return std::to_string(SlotInt(slot));
    case kFieldString:
      return std::string(SlotString(slot).c_str());
    case kFieldPath:
      return std::string(SlotPath(slot).c_str());
    case kFieldFloat: {
      const double v = SlotFloat(slot);
      // The first call only measures. A large float can take more than 40 characters with this
      // format, so the string is sized from the result.
      const int n = std::snprintf(nullptr, 0, "%f", v);
      std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
      // The size passed includes the terminator, which lands on the null that the string already
      // keeps behind its last character.
      if (n > 0) std::snprintf(out.data(), out.size() + 1, "%f", v);
      return out;
    }
    default:
      return std::string();
  }
}

// Counts the bytes a value needs beyond its slot, taken from element counts and not from reserved
// capacity. Kinds that fit wholly in the slot, such as ints, points and single links, give 0.
int32_t ValueExtraSize(int32_t kind, const void* slotIn) {
  void* slot = Mutable(slotIn);
  auto strings = [](const TStringList& list) {
    int32_t n = 0;
    // Each entry costs its own object plus its characters: the strings ab and cde give twice the
    // object size plus 5.
    for (const auto& s : list) n += static_cast<int32_t>(sizeof(TCompactString)) + s.Size();
    return n;
  };
  switch (kind) {
    case kFieldString:
      return SlotString(slot).Size();
    case kFieldPath:
      return SlotPath(slot).Size();
    case kFieldRectList:
      return static_cast<int32_t>(SlotRectList(slot).size() * sizeof(TRect));
    case kFieldPointList:
      return static_cast<int32_t>(SlotPointList(slot).size() * sizeof(TPoint));
    case kFieldIntList:
      return static_cast<int32_t>(SlotIntList(slot).size() * sizeof(int32_t));
    case kFieldFloatList:
      return static_cast<int32_t>(SlotFloatList(slot).size() * sizeof(float));
    case kFieldLinkList:
      return static_cast<int32_t>(SlotLinkList(slot).size() * sizeof(TLink));
    case kFieldStringList:
    case kFieldPathList:
      return strings(SlotStringList(slot));
    case kFieldSpriteList: {
      int32_t n = 0;
      for (const auto& s : SlotSpriteList(slot))
        n += static_cast<int32_t>(sizeof(TSprite)) + s.GetPath().Size() + s.GetName().Size();
      return n;
    }
    case kFieldSprite:
      // The sprite object itself lies in the slot, so just its two texts are added. In a sprite
      // list the objects lie outside the slot and are counted too.
      return SlotSprite(slot).GetPath().Size() + SlotSprite(slot).GetName().Size();
    case kFieldTextList: {
      int32_t n = 0;
      for (const auto& t : SlotTextList(slot))
        n += static_cast<int32_t>(sizeof(TLanguageText)) + t.text.Size() + t.sound.Size();
      return n;
    }
    case kFieldBoolList:
      // Counted in whole words: 33 bits take two words and so 8 bytes.
      return static_cast<int32_t>(SlotBoolList(slot).Words().size() * sizeof(uint32_t));
    default:
      return 0;
  }
}

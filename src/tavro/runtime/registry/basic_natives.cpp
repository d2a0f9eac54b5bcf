/*
 * Implements the operators and library members of the script's basic types, and builds the tables
 * that bind them to script names and signatures. Integer sums, differences and products go through
 * unsigned types so that they wrap, and element access checks its index first. The small C++
 * functions become native entries through N or Raw and are chained into one static table per type,
 * made on the first call. Making the Int table also registers the number natives that the
 * interpreter does in place, so those natives and their opcodes have to agree.
 */
#include "tavro/runtime/registry/basic_natives.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

#include "foundation/text/base64.h"
#include "foundation/text/digest.h"
#include "tavro/compiler/bytecode.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/interpreter_generator.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/type_record.h"
#include "tavro/containers/script_memory.h"
#include "tavro/runtime/bridge/kes_obj.h"
#include "tavro/runtime/core/native_entry.h"
#include "tavro/runtime/registry/native_registry.h"
#include "tavro/runtime/registry/record_builder.h"
#include "tavro/runtime/registry/text_algorithms.h"

using namespace basic_text;
using namespace record_builder;

namespace {

using namespace basic_natives;

// ---- number natives -------------------------------------------------------------

int32_t Zero() { return 0; }
// A char travels as an int32, so this one function serves both Char's Init from an Int and its Int
// getter. Nothing is cut to 16 bits here.
int32_t Same(int32_t a) { return a; }
// Added as unsigned because signed overflow is undefined in C++. The sum is not brought back into
// 16 bits: 0xFFFF plus 1 gives 0x10000, which a wide string cuts to 0 when it stores it.
int32_t CharAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t CharSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// Compares all 32 bits, so 0x10041 and 0x41 differ as chars although a wide string would store
// both as 0x41.
bool WordsEqual(int32_t a, int32_t b) { return a == b; }
bool WordsDiffer(int32_t a, int32_t b) { return a != b; }

int32_t IntFromFloat(float f) { return FloatToInt32(f); }
// With S below, this is the way into unsigned arithmetic and back: INT32_MAX + 1 comes out as
// INT32_MIN, where the signed sum would be undefined.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
int32_t S(uint32_t v) { return static_cast<int32_t>(v); }
// The assign natives get the address of the variable and change it in place, which is why the
// table declares that parameter as RefInt.
void IntAddAssign(int32_t* a, int32_t b) { *a = S(U(*a) + U(b)); }
void IntSubAssign(int32_t* a, int32_t b) { *a = S(U(*a) - U(b)); }
void IntMulAssign(int32_t* a, int32_t b) { *a = S(U(*a) * U(b)); }
// Shares IntDiv with the plain operator, so a zero divisor and INT32_MIN / -1 are treated the same
// in both forms.
void IntDivAssign(int32_t* a, int32_t b) { *a = IntDiv(*a, b); }
void IntBorAssign(int32_t* a, int32_t b) { *a |= b; }
void IntBandAssign(int32_t* a, int32_t b) { *a &= b; }
// The shift count is left to IntShl, as the divisor is to IntDiv, so the compound and plain forms
// cannot drift apart.
void IntShlAssign(int32_t* a, int32_t b) { *a = IntShl(*a, b); }
void IntShrAssign(int32_t* a, int32_t b) { *a = IntShr(*a, b); }
void IntXorAssign(int32_t* a, int32_t b) { *a ^= b; }
void IntModAssign(int32_t* a, int32_t b) { *a = IntMod(*a, b); }
int32_t IntBor(int32_t a, int32_t b) { return a | b; }
int32_t IntBand(int32_t a, int32_t b) { return a & b; }
int32_t IntBnot(int32_t a) { return ~a; }
// Subtracts from 0 in unsigned arithmetic: INT32_MIN has no positive counterpart in 32 bits and
// comes back unchanged.
int32_t IntNeg(int32_t a) { return S(0u - U(a)); }
int32_t IntXor(int32_t a, int32_t b) { return a ^ b; }
// Tied to an instruction of its own in RegisterInPlaceNumberNatives, which has to wrap at
// INT32_MAX in the same way.
void IntInc(int32_t* a) { *a = S(U(*a) + 1u); }
void IntDec(int32_t* a) { *a = S(U(*a) - 1u); }
int32_t IntMax() { return INT32_MAX; }
int32_t IntMin() { return INT32_MIN; }

using I64 = const int64_t&;
// The 64-bit pair of U and S. The Long sums, differences and products go through it, so INT64_MAX
// + 1 wraps to INT64_MIN.
uint64_t UL(int64_t v) { return static_cast<uint64_t>(v); }
int64_t SL(uint64_t v) { return static_cast<int64_t>(v); }
int64_t LongZero() { return 0; }
int64_t LongFromFloat(float f) { return FloatToInt64(f); }
int64_t LongFromInt(int32_t a) { return a; }
// The target is a pointer and the operand a reference, and both may name the same variable: the
// sum is complete before it is stored, so a += a doubles it.
void LongAddAssign(int64_t* a, I64 b) { *a = SL(UL(*a) + UL(b)); }
void LongSubAssign(int64_t* a, I64 b) { *a = SL(UL(*a) - UL(b)); }
void LongMulAssign(int64_t* a, I64 b) { *a = SL(UL(*a) * UL(b)); }
void LongDivAssign(int64_t* a, I64 b) { *a = LongDiv(*a, b); }
void LongBorAssign(int64_t* a, I64 b) { *a |= b; }
void LongBandAssign(int64_t* a, I64 b) { *a &= b; }
void LongShlAssign(int64_t* a, I64 b) { *a = LongShl(*a, b); }
void LongShrAssign(int64_t* a, I64 b) { *a = LongShr(*a, b); }
void LongXorAssign(int64_t* a, I64 b) { *a ^= b; }
void LongModAssign(int64_t* a, I64 b) { *a = LongMod(*a, b); }
int64_t LongAdd(I64 a, I64 b) { return SL(UL(a) + UL(b)); }
int64_t LongSub(I64 a, I64 b) { return SL(UL(a) - UL(b)); }
int64_t LongMul(I64 a, I64 b) { return SL(UL(a) * UL(b)); }
// Ge is strictly greater and Le strictly less; the forms that include equality are Geq and Leq.
// For 5 and 5, LongGe is false and LongGeq is true. The Float, Double and string comparisons
// follow the same naming.
bool LongGe(I64 a, I64 b) { return a > b; }
bool LongLe(I64 a, I64 b) { return a < b; }
bool LongGeq(I64 a, I64 b) { return a >= b; }
bool LongLeq(I64 a, I64 b) { return a <= b; }
bool LongEq(I64 a, I64 b) { return a == b; }
bool LongNeq(I64 a, I64 b) { return a != b; }
int64_t LongBor(I64 a, I64 b) { return a | b; }
int64_t LongBand(I64 a, I64 b) { return a & b; }
int64_t LongBnot(I64 a) { return ~a; }
// The unsigned 0 widens to 64 bits before the subtraction, so the whole value is negated;
// INT64_MIN comes back unchanged.
int64_t LongNeg(I64 a) { return SL(0u - UL(a)); }
int64_t LongXor(I64 a, I64 b) { return a ^ b; }
// The operand arrives by address; the change is made in place.
void LongInc(int64_t& a) { a = SL(UL(a) + 1u); }
// Takes a reference to match a table entry that declares a plain Long, while the assign natives
// take a pointer for RefLong. Both change the caller's variable.
void LongDec(int64_t& a) { a = SL(UL(a) - 1u); }
int64_t LongMax() { return INT64_MAX; }
int64_t LongMin() { return INT64_MIN; }

float FloatZero() { return 0.0f; }
// Rounds once an int needs more than 24 significant bits: 16777217 becomes 16777216.
float FloatFromInt(int32_t i) { return static_cast<float>(i); }
void FloatSubAssign(float* a, float b) { *a -= b; }
void FloatAddAssign(float* a, float b) { *a += b; }
void FloatMulAssign(float* a, float b) { *a *= b; }
// With IEEE floats a zero divisor gives an infinity or a NaN, so there is no check here.
void FloatDivAssign(float* a, float b) { *a /= b; }
float FloatAdd(float a, float b) { return a + b; }
float FloatSub(float a, float b) { return a - b; }
float FloatMul(float a, float b) { return a * b; }
float FloatDiv(float a, float b) { return a / b; }
// The remainder takes the sign of the dividend: -5.5 and 2 give -1.5. A zero divisor gives a NaN.
float FloatMod(float a, float b) { return static_cast<float>(std::fmod(double(a), double(b))); }
// Sets the opposite sign directly, so 0 becomes -0; computing 0 - a would give +0 there.
float FloatNeg(float a) { return std::copysign(a, std::signbit(a) ? 1.0f : -1.0f); }
// A NaN on either side makes these comparisons false, apart from FloatNeq, which is true. So !(a <
// b) cannot stand in for a >= b.
bool FloatLe(float a, float b) { return a < b; }
bool FloatGe(float a, float b) { return a > b; }
bool FloatLeq(float a, float b) { return a <= b; }
bool FloatGeq(float a, float b) { return a >= b; }
bool FloatEq(float a, float b) { return a == b; }
bool FloatNeq(float a, float b) { return a != b; }
int32_t FloatBits(float f) {
  int32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

using D = const double&;
double DoubleZero() { return 0.0; }
// Exact for each int32, because a double has 53 significant bits.
double DoubleFromInt(int32_t i) { return i; }
// Double operands are references, like the Long ones, while Int and Float operands come by value.
double DoubleAdd(D a, D b) { return a + b; }
double DoubleSub(D a, D b) { return a - b; }
double DoubleMul(D a, D b) { return a * b; }
double DoubleDiv(D a, D b) { return a / b; }
// Keeps the sign of the dividend, as FloatMod does: -7 and 3 give -1. DoubleModAssign uses the
// same fmod, so both forms give the same value.
double DoubleMod(D a, D b) { return std::fmod(a, b); }
void DoubleAddAssign(double* a, D b) { *a += b; }
void DoubleSubAssign(double* a, D b) { *a -= b; }
void DoubleMulAssign(double* a, D b) { *a *= b; }
void DoubleDivAssign(double* a, D b) { *a /= b; }
void DoubleModAssign(double* a, D b) { *a = std::fmod(*a, b); }
bool DoubleLe(D a, D b) { return a < b; }
bool DoubleLeq(D a, D b) { return a <= b; }
bool DoubleGe(D a, D b) { return a > b; }
bool DoubleGeq(D a, D b) { return a >= b; }
// An exact comparison: 0.1 + 0.2 and 0.3 differ. 0 and -0 are equal, and a NaN is not equal to
// itself.
bool DoubleEq(D a, D b) { return a == b; }
bool DoubleNeq(D a, D b) { return a != b; }

bool BoolNot(bool a) { return !a; }
// For two bools "different" and "exclusive or" are the same thing, so the Bool table binds this
// for both Xor and Neq.
bool BoolXor(bool a, bool b) { return a != b; }
bool BoolEq(bool a, bool b) { return a == b; }
std::string BoolToString(bool a) { return a ? "true" : "false"; }

float MathAbsFloat(float f) { return std::fabs(f); }
// IntNeg wraps, so INT32_MIN stays INT32_MIN and the result is negative for that one input;
// std::abs would be undefined there.
int32_t MathAbsInt(int32_t f) { return f < 0 ? IntNeg(f) : f; }
int32_t MathMax(int32_t a, int32_t b) { return std::max(a, b); }
// Rounds towards minus infinity, so -1.5 gives -2, where a cast to int would give -1.
float MathFloor(float a) { return static_cast<float>(std::floor(double(a))); }

// The library's quicksort of keys[low0..high0] with a comparer, for an int
// array without items: the same steps as its script form (the comparer
// called on the same pairs in the same order, the same swaps), with the
// recursion kept on a stack of ranges, left part first. The comparer may
// change the array: every element is read through the range check.
using CompareEntry = TavroWord (*)(TavroWord, TavroWord, TavroWord);

// Goes through uint32_t so that a negative int is not sign-extended over the rest of the word: -1
// becomes 0xFFFFFFFF with clear bits above it.
TavroWord IntWord(int32_t v) { return static_cast<uint32_t>(v); }

// As unsigned, a negative index becomes a huge one, so a single comparison covers both ends: -1 is
// read as 4294967295. The size is read anew on each call, because the comparer may have changed
// it.
int32_t CheckedElement(const IntArray* keys, int32_t i) {
  if (static_cast<uint32_t>(i) >= keys->storage.size()) RangeCheckFail();
  return keys->storage[static_cast<uint32_t>(i)];
}

// Both bounds are included, and a non-zero answer from the comparer means that its first number
// goes before the second. Elements are swapped in the array itself, so a comparer that reads the
// array sees it half sorted, and a failed range check leaves it that way.
void IntSortWith(IntArray* keys, int32_t low0, int32_t high0, TavroWord comparer) {
  if (keys == nullptr) NullCheckFail();
  if (comparer == 0) NullCheckFail();
  // The comparer may drop the last reference the script had to the array or
  // to itself.
  const ScriptHold array(reinterpret_cast<TavroWord>(keys)), called(comparer);
  // A function value's call entry is its vtable's entry 1: bytecode of a
  // closure class, or a native; the value itself is argument 1. Each
  // bytecode call is a run of its own, which takes the quit's interrupt and
  // the step limit as any call does; the loops here end by themselves.
  const TavroWord entry = (*reinterpret_cast<const TavroWord* const*>(comparer))[1];
  // Decided once, because the entry is read before the loop and stays the same for the whole sort.
  const bool bytecode = IsBytecodeEntry(entry);
  auto before = [&](int32_t a, int32_t b) {
    // A native takes the function value and then the two numbers, each as a plain word.
    if (!bytecode) return reinterpret_cast<CompareEntry>(entry)(comparer, IntWord(a), IntWord(b)) != 0;
    // The arguments lie downwards from the pointer that is passed: words[2] is the comparer,
    // words[1] is a and words[0] is b.
    const TavroWord words[3] = {IntWord(b), IntWord(a), comparer};
    return InterpretFrom(entry, &words[2]).e != 0;
  };
  // Keeping the ranges on the heap means that very uneven splits do not use up the native stack.
  std::vector<std::pair<int32_t, int32_t>> ranges = {{low0, high0}};
  while (!ranges.empty()) {
    const auto [low, high] = ranges.back();
    ranges.pop_back();
    // A range of one element or none has nothing to order. An empty array sorted from 0 to -1 ends
    // here, before any element is read.
    if (low >= high) continue;
    int32_t i = low, j = high;
    // In 32 bits, wrapping as the script's int operators do.
    const int32_t half = static_cast<int32_t>(static_cast<uint32_t>(j) - static_cast<uint32_t>(i)) / 2;
    // A copy of the middle value and not its index, since the swaps below may move that element.
    // For low 2 and high 5, half is 1 and the pivot is element 3.
    const int32_t pivot =
        CheckedElement(keys, static_cast<int32_t>(static_cast<uint32_t>(i) + static_cast<uint32_t>(half)));
    // Moves what belongs before the pivot to the left and what belongs after it to the right. With
    // less-than, [3, 1, 2] has pivot 1: j steps back to 1, the swap gives [1, 3, 2], and i = 1, j
    // = 0 ends the pass. Range 1 to 2 is left, and the next pass makes it [1, 2, 3]. The tests
    // against high and low keep both scans inside the range even if the comparer contradicts
    // itself.
    for (;;) {
      while (i < high && before(CheckedElement(keys, i), pivot)) ++i;
      while (j > low && before(pivot, CheckedElement(keys, j))) --j;
      // At i == j the swap is with itself, yet both indexes still move on, so that element ends up
      // in neither of the remaining parts.
      if (i > j) break;
      const int32_t held = CheckedElement(keys, i);
      // No script code runs between the two range checks and the two writes, so both indexes are
      // still inside the array when they are written.
      keys->storage[static_cast<uint32_t>(i)] = CheckedElement(keys, j);
      keys->storage[static_cast<uint32_t>(j)] = held;
      ++i;
      --j;
    }
    // Popped last-in first: the left part runs first, as the recursion did.
    if (i < high) ranges.push_back({i, high});
    if (low < j) ranges.push_back({low, j});
  }
}

// ---- string natives ----------------------------------------------------------------

using Str = const std::string&;
std::string EmptyString() { return std::string(); }
// Gathers the 16-bit units before converting, so both halves of a surrogate pair reach Narrow
// together.
std::string StringFromChars(const IntArray* chars) {
  std::u16string units;
  for (int32_t c : ArrayRef(chars).storage) units.push_back(static_cast<char16_t>(c & 0xFFFF));
  return Narrow(units.data(), units.size());
}
// The array holds 16-bit units while Len counts bytes, so the two lengths can differ: in UTF-8 "é"
// is 2 bytes but 1 unit.
TavroWord StringToChars(Str s) {
  const TString w = Widen(s);
  return NewCharArray(std::vector<int32_t>(w.begin(), w.end()));
}
// A joined string is held to the scripts' memory ceiling on its own.
void StringAddAssign(std::string* a, Str b) {
  // Tested on the sum before anything is appended, so a join over the ceiling leaves the target as
  // it was.
  FailPastScriptMemory(a->size() + b.size());
  // std::string accepts its own text as the argument, so appending a string to itself works.
  a->append(b);
}
// One char can take several bytes in UTF-8, so Len may grow by more than 1.
void StringAddAssignChar(std::string& a, int32_t c) { a += UnitToUtf8(c); }
std::string StringAdd(Str a, Str b) {
  FailPastScriptMemory(a.size() + b.size());
  std::string out;
  // Allocates the final size once, so the two appends do not have to move the text again.
  out.reserve(a.size() + b.size());
  // Returned by name: append's reference would be copied into the result.
  out.append(a).append(b);
  return out;
}
std::string StringAddChar(Str a, int32_t c) { return a + UnitToUtf8(c); }
bool StringEq(Str a, Str b) { return a == b; }
bool StringNeq(Str a, Str b) { return a != b; }
// Counts bytes, not characters; StringNewindexInt indexes in the same unit.
int32_t StringLen(Str a) { return static_cast<int32_t>(a.size()); }
// Overwrites a single byte with the low 8 bits of c, so 0x141 is stored as 0x41. The length does
// not change.
void StringNewindexInt(std::string* a, int32_t i, int32_t c) {
  if (static_cast<uint32_t>(i) >= a->size()) RangeCheckFail();
  (*a)[size_t(i)] = static_cast<char>(c & 0xFF);
}
// Works byte by byte, the unit that Len counts in; WideReverse works by 16-bit units.
std::string StringReverse(Str s) { return std::string(s.rbegin(), s.rend()); }
// An empty v is found in any string, the empty one included; StartsWith and EndsWith agree with
// that.
bool StringContains(Str a, Str v) { return a.find(v) != std::string::npos; }
int32_t StringIndexOf(Str a, Str v) { return Found(a, a.find(v)); }
bool StringStartsWith(Str a, Str v) { return a.compare(0, v.size(), v) == 0 && a.size() >= v.size(); }
// The length test comes first, since a.size() - v.size() would wrap to a huge position for a
// longer v.
bool StringEndsWith(Str a, Str v) { return a.size() >= v.size() && a.compare(a.size() - v.size(), v.size(), v) == 0; }
// Changes the caller's string through the reference, while the Trimmed getter is declared to
// return a String.
void StringTrim(std::string& a) { a = TrimmedOf(a); }
TavroWord StringSplit(Str s, Str sep) { return NewStringArray(SplitPieces(s, sep)); }
// The separator goes before each element but the first, so "a" and "b" joined with "," give "a,b",
// and an empty array gives the empty string.
std::string StringJoin(Str sep, const StringArray* strings) {
  std::string out;
  const auto& items = ArrayRef(strings).storage;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}
// Each unit is converted on its own here, unlike in StringFromChars, which converts the whole
// array at once.
std::string StringJoinChars(Str sep, const IntArray* chars) {
  std::string out;
  const auto& items = ArrayRef(chars).storage;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += UnitToUtf8(items[i]);
  }
  return out;
}
std::string StringFromBase64(Str a) { return Base64Decode(a); }
// std::string orders by unsigned byte values, whatever the locale: "Z" comes before "a", and "ab"
// before "abc".
bool StringLe(Str a, Str b) { return a < b; }
bool StringLeq(Str a, Str b) { return a <= b; }
bool StringGe(Str a, Str b) { return a > b; }
bool StringGeq(Str a, Str b) { return a >= b; }
// The second number is the index of the final byte: "abc" gives 0 to 2, and the empty string gives
// 0 to -1.
ScriptRange StringRange(Str a) { return {0, static_cast<int32_t>(a.size()) - 1, 1, 0}; }
std::string StringSha1(Str a) {
  uint8_t digest[20];
  ComputeSha1(a.data(), static_cast<int32_t>(a.size()), digest);
  // Room for two digits for each of the 20 digest bytes and a terminator, which the returned
  // string leaves out.
  char hex[41];
  Sha1DigestToHex(digest, hex);
  return std::string(hex, 40);
}
std::string StringMd5(Str a) {
  char* hex = ComputeMd5Hex(a.data(), static_cast<int32_t>(a.size()));
  std::string out = hex != nullptr ? std::string(hex) : std::string();
  // The text has been copied out by now, so the buffer can go; freeing it is this function's duty.
  // free accepts a null pointer, so the case without a result needs no branch.
  std::free(hex);
  return out;
}
std::string StringBase64(Str a) { return Base64Encode(a.data(), static_cast<int32_t>(a.size())); }
// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters are 0x80 or above and pass
// through as they are, and the result does not depend on the locale.
std::string StringUpper(Str a) {
  std::string out = a;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
// Limited to ASCII like StringUpper, so the length in bytes stays the same.
std::string StringLower(Str a) {
  std::string out = a;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// ---- wide string natives --------------------------------------------------------------

using W = const TString&;
// Constructs an empty string in storage that the caller provides. The storage must not hold a live
// string, which would be overwritten without being destroyed. The table binds DestroyWideString as
// CleanUp for the other end of the string's life.
TavroWord WideInitPlace(TavroWord place) {
  new (reinterpret_cast<void*>(place)) TString();
  return place;
}
TString WideEmpty() { return TString(); }
// Keeps the low 16 bits of each entry as one unit and converts nothing, so the string is exactly
// as long as the array.
TString WideFromChars(const IntArray* chars) {
  TString out;
  for (int32_t c : ArrayRef(chars).storage) out.push_back(static_cast<char16_t>(c & 0xFFFF));
  return out;
}
TString WideFromString(Str s) { return Widen(s); }
// char16_t is unsigned, so each entry lies between 0 and 65535.
TavroWord WideToChars(W w) { return NewCharArray(std::vector<int32_t>(w.begin(), w.end())); }
TString WideClone(W a) { return a; }
void WideAssign(TString* a, W b) {
  if (a != &b) *a = b;
}
void WideAddAssign(TString* a, W b) {
  // The lengths are in units and are turned into bytes for the ceiling, so 1000 units count as
  // 2000 bytes.
  FailPastScriptMemory((a->size() + b.size()) * sizeof(char16_t));
  a->append(b);
}
void WideAddAssignString(TString& a, Str b) { a.append(Widen(b)); }
void WideAddAssignChar(TString& a, int32_t c) { a.push_back(static_cast<char16_t>(c & 0xFFFF)); }
TString WideAdd(W a, W b) {
  FailPastScriptMemory((a.size() + b.size()) * sizeof(char16_t));
  TString out;
  out.reserve(a.size() + b.size());
  out.append(a).append(b);
  return out;
}
TString WideAddChar(W a, int32_t c) {
  TString out = a;
  out.push_back(static_cast<char16_t>(c & 0xFFFF));
  return out;
}
bool WideEq(W a, W b) { return a == b; }
bool WideNeq(W a, W b) { return a != b; }
// Counts 16-bit units, so a character stored as a surrogate pair counts as 2.
int32_t WideLen(W a) { return static_cast<int32_t>(a.size()); }
// The unsigned comparison turns away negative indexes as well, and the unit comes back widened to
// a value from 0 to 65535.
int32_t WideIndexInt(W a, int32_t i) {
  if (static_cast<uint32_t>(i) >= a.size()) RangeCheckFail();
  return a[size_t(i)];
}
void WideNewindexInt(TString* a, int32_t i, int32_t c) {
  if (static_cast<uint32_t>(i) >= a->size()) RangeCheckFail();
  (*a)[size_t(i)] = static_cast<char16_t>(c & 0xFFFF);
}
TString WideIndexRange(W a, const ScriptRange& r) { return TString(IndexRangeOf<std::u16string>(a, r)); }
// Edits a copy and swaps it in at the end, so a range that fails leaves the string as it was, and
// the replacement may be the very string being changed.
void WideNewindexRange(TString* a, const ScriptRange& r, W replacement) {
  std::u16string changed = *a;
  NewindexRangeOf<std::u16string>(changed, r, replacement);
  a->swap(changed);
}
TString WideReverse(W s) { return TString(std::u16string(s.rbegin(), s.rend())); }
// The last parameter is a count of units, although the table names it "to": "hello" with 1 and 3
// gives "ell". A count past the end is cut to what is there, and -1 becomes 4294967295, which
// takes the rest.
TString WideSubstring(W a, int32_t from, int32_t count) {
  CheckPosition(a, from);
  return TString(a.substr(size_t(from), size_t(static_cast<uint32_t>(count))));
}
bool WideContains(W a, W v) { return a.find(v) != TString::npos; }
int32_t WideIndexOf(W a, W v) { return Found(a, a.find(v)); }
int32_t WideIndexOfFrom(W a, W v, int32_t offset) {
  // An offset below 0 or past the end finds nothing. One equal to the length is allowed, and an
  // empty v is found there.
  if (static_cast<uint32_t>(offset) > a.size()) return -1;
  return Found(a, a.find(v, size_t(offset)));
}
int32_t WideLastIndexOf(W a, W v) { return Found(a, a.rfind(v)); }
// rfind takes the offset as the last place where a match may start: "ab" in "abab" with offset 1
// matches at 0, not at 2. A negative offset turns into a huge one, so the whole string is
// searched.
int32_t WideLastIndexOfFrom(W a, W v, int32_t offset) {
  return Found(a, a.rfind(v, size_t(static_cast<uint32_t>(offset))));
}
bool WideStartsWith(W a, W v) { return a.size() >= v.size() && a.compare(0, v.size(), v) == 0; }
// As in StringEndsWith, the length test has to come before the subtraction.
bool WideEndsWith(W a, W v) { return a.size() >= v.size() && a.compare(a.size() - v.size(), v.size(), v) == 0; }
// The position is checked first, because std::u16string answers a position past the end with a C++
// exception.
void WideInsert(TString& a, int32_t pos, W b) {
  CheckPosition(a, pos);
  a.insert(size_t(pos), b);
}
// As in WideSubstring, a count past the end stops at the end, and -1 removes the rest.
void WideRemove(TString& a, int32_t pos, int32_t count) {
  CheckPosition(a, pos);
  a.erase(size_t(pos), size_t(static_cast<uint32_t>(count)));
}
TString WideReplace(W s, W search, W replacement) {
  return TString(ReplaceAll<std::u16string>(s, search, replacement));
}
void WideTrim(TString& a) { a = WideTrimmed(a); }
TavroWord WideSplit(W s, W sep) { return NewWideStringArray(WideSplitPieces(s, sep)); }
// The elements lie in blocks that carry no C++ type, so the cast holds only for an array of wide
// strings, which is what the table declares.
TString WideJoin(W sep, const ValueBlockArray* strings) {
  TString out;
  const auto& items = ArrayRef(strings).storage;
  for (uint32_t i = 0; i < items.Count(); ++i) {
    if (i > 0) out += sep;
    out += *reinterpret_cast<const TString*>(items.At(i));
  }
  return out;
}
TString WideJoinChars(W sep, const IntArray* chars) {
  TString out;
  const auto& items = ArrayRef(chars).storage;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out.push_back(static_cast<char16_t>(items[i] & 0xFFFF));
  }
  return out;
}
bool WideLe(W a, W b) { return a < b; }
bool WideLeq(W a, W b) { return a <= b; }
bool WideGe(W a, W b) { return a > b; }
bool WideGeq(W a, W b) { return a >= b; }
std::string WideToString(W a) { return Narrow(a); }
// Counts in 16-bit units and, like StringRange, ends at -1 for an empty string.
ScriptRange WideRange(W a) { return {0, static_cast<int32_t>(a.size()) - 1, 1, 0}; }

// ---- range natives ------------------------------------------------------------------

using R = const ScriptRange&;
ScriptRange RangeEmpty() { return {0, 0, 1, 0}; }
ScriptRange RangeClone(R r) { return r; }
// Gives the first three values, as in "(0,4,1)"; the fourth is left out, so two ranges that differ
// only there look the same.
std::string RangeToString(R r) {
  return "(" + IntToString(r.first) + "," + IntToString(r.last) + "," + IntToString(r.step) + ")";
}
TavroWord RangeToArray(R r) { return NewIntArray(RangeElements(r)); }
TavroWord RangeShuffled(R r) {
  std::vector<int32_t> values = RangeElements(r);
  // Swaps the last open place with one at or before it: with 5 values the first swap picks from 0
  // to 4, the next from 0 to 3. Stopping at i = 1 also covers an empty list. std::rand follows the
  // seed given to srand, so equal seeds give equal orders.
  for (size_t i = values.size(); i > 1; --i) std::swap(values[i - 1], values[size_t(std::rand()) % i]);
  return NewIntArray(values);
}
// Both ends are outside, whatever the end kind and the stride.
bool RangeContains(R r, int32_t i) { return r.first < i && i < r.last; }
// The place of f along the range, without clamping: for 10 to 20, 15 gives 0.5 and 25 gives 1.5.
// The ends become floats before they are subtracted, so a very wide range cannot overflow an int.
// Equal ends divide by zero and give an infinity or a NaN.
float RangeMap(R r, float f) {
  return (f - static_cast<float>(r.first)) / (static_cast<float>(r.last) - static_cast<float>(r.first));
}

}  // namespace

// ---- member arrays ---------------------------------------------------------------------

BasicMembers StringMembers() {
  using namespace tc;
  // Kept static beside the result, so anything in the finished table that refers to the builder
  // outlives this call.
  static Members m;
  // N wraps a typed C++ function, while Raw takes the address of one that already works on words,
  // as WideInitPlace does. M gives each parameter a name, T gives the types alone, and Get binds a
  // getter. Natives that write through a pointer are declared with RefString; Trim and the Char
  // form of AddAssign take a C++ reference and are declared with String.
  static const BasicMembers done =
      m.M("Init", Raw(&EmptyStringInit), Void, {{"s", String}})
          .M("Init", N<&EmptyString>(), String, {})
          .M("Init", N<&StringFromChars>(), String, {{"charArray", CharArray}})
          .M("ToCharArray", N<&StringToChars>(), CharArray, {{"s", String}})
          .M("CleanUp", Raw(&DestroyString), Void, {{"s", String}})
          .M("Clone", Raw(&CopyString), String, {{"a", String}})
          .M("Assign", Raw(&AssignString), Void, {{"a", RefString}, {"b", String}})
          .T("AddAssign", N<&StringAddAssign>(), Void, {RefString, String})
          .T("AddAssign", N<&StringAddAssignChar>(), Void, {String, Char})
          .T("Add", N<&StringAdd>(), String, {String, String})
          .T("Add", N<&StringAddChar>(), String, {String, Char})
          .T("Eq", N<&StringEq>(), Bool, {String, String})
          .T("Neq", N<&StringNeq>(), Bool, {String, String})
          .M("Len", N<&StringLen>(), Int, {{"a", String}})
          .M("IndexInt", N<&StringIndexInt>(), Char, {{"a", String}, {"i", Int}})
          .M("NewindexInt", N<&StringNewindexInt>(), Void, {{"a", RefString}, {"i", Int}, {"b", Char}})
          .M("IndexRange", N<&StringIndexRange>(), String, {{"a", String}, {"_r", Range}})
          .M("NewindexRange", N<&StringNewindexRange>(), Void, {{"a", RefString}, {"_r", Range}, {"repl", String}})
          .M("Reverse", N<&StringReverse>(), String, {{"s", String}})
          .M("Substring", N<&StringSubstring>(), String, {{"a", String}, {"from", Int}, {"to", Int}})
          .M("Contains", N<&StringContains>(), Bool, {{"a", String}, {"v", String}})
          .M("IndexOf", N<&StringIndexOf>(), Int, {{"a", String}, {"v", String}})
          .M("IndexOf", N<&StringIndexOfFrom>(), Int, {{"a", String}, {"v", String}, {"offset", Int}})
          .M("LastIndexOf", N<&StringLastIndexOf>(), Int, {{"a", String}, {"v", String}})
          .M("LastIndexOf", N<&StringLastIndexOfFrom>(), Int, {{"a", String}, {"v", String}, {"offset", Int}})
          .M("StartsWith", N<&StringStartsWith>(), Bool, {{"a", String}, {"v", String}})
          .M("EndsWith", N<&StringEndsWith>(), Bool, {{"a", String}, {"v", String}})
          .M("Insert", N<&StringInsert>(), Void, {{"a", String}, {"pos", Int}, {"b", String}})
          .M("Remove", N<&StringRemove>(), Void, {{"a", String}, {"pos", Int}, {"count", Int}})
          .M("Replace", N<&StringReplace>(), String, {{"a", String}, {"search", String}, {"repl", String}})
          .M("FromHexString", N<&StringFromHex>(), String, {{"input", String}})
          .M("Trim", N<&StringTrim>(), Void, {{"a", String}})
          .M("Split", N<&StringSplit>(), tc::StringArray, {{"a", String}, {"b", String}})
          .M("Join", N<&StringJoin>(), String, {{"sep", String}, {"strings", tc::StringArray}})
          .M("Join", N<&StringJoinChars>(), String, {{"sep", String}, {"strings", CharArray}})
          .M("FromBase64", N<&StringFromBase64>(), String, {{"a", String}})
          .T("Le", N<&StringLe>(), Bool, {String, String})
          .T("Leq", N<&StringLeq>(), Bool, {String, String})
          .T("Ge", N<&StringGe>(), Bool, {String, String})
          .T("Geq", N<&StringGeq>(), Bool, {String, String})
          .Get("Range", N<&StringRange>(), Range)
          .Get("Sha1", N<&StringSha1>(), String)
          .Get("MD5", N<&StringMd5>(), String)
          .Get("Base64", N<&StringBase64>(), String)
          .Get("Uppercased", N<&StringUpper>(), String)
          .Get("Lowercased", N<&StringLower>(), String)
          .Get("HexString", N<&StringHex>(), String)
          .Get("Trimmed", N<&StringTrimmed>(), String)
          .Done();
  // Initialisation of a local static runs once, even with several threads, so later calls return
  // the table without building it again.
  return done;
}

BasicMembers WideStringMembers() {
  using namespace tc;
  static Members m;
  // Follows the String table closely, and Init from a String and ToString convert between the two
  // kinds. The digest, Base64 and hex members are in the String table only. Clone and Assign go
  // through typed natives here, where String binds Raw ones.
  static const BasicMembers done =
      m.M("Init", Raw(&WideInitPlace), Void, {{"s", WString}})
          .M("Init", N<&WideEmpty>(), WString, {})
          .M("Init", N<&WideFromChars>(), WString, {{"charArray", CharArray}})
          .M("Init", N<&WideFromString>(), WString, {{"s2", String}})
          .M("ToCharArray", N<&WideToChars>(), CharArray, {{"w", WString}})
          .M("CleanUp", Raw(&DestroyWideString), Void, {{"s", WString}})
          .M("Clone", N<&WideClone>(), WString, {{"a", WString}})
          .M("Assign", N<&WideAssign>(), Void, {{"a", RefWString}, {"b", WString}})
          .T("AddAssign", N<&WideAddAssign>(), Void, {RefWString, WString})
          .T("AddAssign", N<&WideAddAssignString>(), Void, {WString, String})
          .T("AddAssign", N<&WideAddAssignChar>(), Void, {WString, Char})
          .T("Add", N<&WideAdd>(), WString, {WString, WString})
          .T("Add", N<&WideAddChar>(), WString, {WString, Char})
          .T("Eq", N<&WideEq>(), Bool, {WString, WString})
          .T("Neq", N<&WideNeq>(), Bool, {WString, WString})
          .M("Len", N<&WideLen>(), Int, {{"a", WString}})
          .M("IndexInt", N<&WideIndexInt>(), Char, {{"a", WString}, {"i", Int}})
          .M("NewindexInt", N<&WideNewindexInt>(), Void, {{"a", RefWString}, {"i", Int}, {"b", Char}})
          .M("IndexRange", N<&WideIndexRange>(), WString, {{"a", WString}, {"_r", Range}})
          .M("NewindexRange", N<&WideNewindexRange>(), Void, {{"a", RefWString}, {"_r", Range}, {"repl", WString}})
          .M("Reverse", N<&WideReverse>(), WString, {{"s", WString}})
          .M("Substring", N<&WideSubstring>(), WString, {{"a", WString}, {"from", Int}, {"to", Int}})
          .M("Contains", N<&WideContains>(), Bool, {{"a", WString}, {"v", WString}})
          .M("IndexOf", N<&WideIndexOf>(), Int, {{"a", WString}, {"v", WString}})
          .M("IndexOf", N<&WideIndexOfFrom>(), Int, {{"a", WString}, {"v", WString}, {"offset", Int}})
          .M("LastIndexOf", N<&WideLastIndexOf>(), Int, {{"a", WString}, {"v", WString}})
          .M("LastIndexOf", N<&WideLastIndexOfFrom>(), Int, {{"a", WString}, {"v", WString}, {"offset", Int}})
          .M("StartsWith", N<&WideStartsWith>(), Bool, {{"a", WString}, {"v", WString}})
          .M("EndsWith", N<&WideEndsWith>(), Bool, {{"a", WString}, {"v", WString}})
          .M("Insert", N<&WideInsert>(), Void, {{"a", WString}, {"pos", Int}, {"b", WString}})
          .M("Remove", N<&WideRemove>(), Void, {{"a", WString}, {"pos", Int}, {"count", Int}})
          .M("Replace", N<&WideReplace>(), WString, {{"a", WString}, {"search", WString}, {"repl", WString}})
          .M("Trim", N<&WideTrim>(), Void, {{"a", WString}})
          .M("Split", N<&WideSplit>(), tc::WStringArray, {{"a", WString}, {"b", WString}})
          .M("Join", N<&WideJoin>(), WString, {{"sep", WString}, {"strings", tc::WStringArray}})
          .M("Join", N<&WideJoinChars>(), WString, {{"sep", WString}, {"strings", CharArray}})
          .T("Le", N<&WideLe>(), Bool, {WString, WString})
          .T("Leq", N<&WideLeq>(), Bool, {WString, WString})
          .T("Ge", N<&WideGe>(), Bool, {WString, WString})
          .T("Geq", N<&WideGeq>(), Bool, {WString, WString})
          .M("ToString", N<&WideToString>(), String, {{"a", WString}})
          .Get("Range", N<&WideRange>(), Range)
          .Get("Uppercased", N<&WideUppercased>(), WString)
          .Get("Lowercased", N<&WideLowercased>(), WString)
          .Get("Trimmed", N<&WideTrimmed>(), WString)
          .Done();
  return done;
}

BasicMembers CharMembers() {
  using namespace tc;
  static Members m;
  // Same is bound twice, for the way from Int and the way back, so a value outside 16 bits
  // survives the round trip.
  static const BasicMembers done = m.M("Init", N<&Zero>(), Char, {})
                                       .M("Init", N<&Same>(), Char, {{"i", Int}})
                                       .T("Add", N<&CharAdd>(), Char, {Char, Char})
                                       .T("Sub", N<&CharSub>(), Char, {Char, Char})
                                       .T("Eq", N<&WordsEqual>(), Bool, {Char, Char})
                                       .T("Neq", N<&WordsDiffer>(), Bool, {Char, Char})
                                       .M("ToString", N<&CharToString>(), String, {{"a", Char}})
                                       .Get("Int", N<&Same>(), Int)
                                       .Done();
  return done;
}

namespace {

// The number operators the interpreter does in place, with the same results
// and failures as the natives bound here.
bool RegisterInPlaceNumberNatives() {
  // Ties an opcode to the entry of a native, so the tables have to bind the same N instantiation
  // that is named here; binding another function in a table would leave this pairing behind.
  const auto in = [](const NativeEntryInfo& info, uint8_t opcode) {
    RegisterInPlaceNative(info.entry, opcode, info.words);
  };
  // Plain Int addition, subtraction, multiplication and the Int comparisons are not in this list;
  // the Int table binds those through Raw.
  in(N<&IntDiv>(), bc::oIntDiv);
  in(N<&IntMod>(), bc::oIntMod);
  in(N<&IntBor>(), bc::oIntBor);
  in(N<&IntBand>(), bc::oIntBand);
  in(N<&IntXor>(), bc::oIntXor);
  in(N<&IntShl>(), bc::oIntShl);
  in(N<&IntShr>(), bc::oIntShr);
  in(N<&LongAdd>(), bc::oLongAdd);
  in(N<&LongSub>(), bc::oLongSub);
  in(N<&LongMul>(), bc::oLongMul);
  in(N<&LongDiv>(), bc::oLongDiv);
  in(N<&LongMod>(), bc::oLongMod);
  // Le and Ge are the strict comparisons, so they go with the Lt and Gt opcodes. Pairing them with
  // Leq and Geq would change the answer for equal values.
  in(N<&LongLe>(), bc::oLongLt);
  in(N<&LongLeq>(), bc::oLongLeq);
  in(N<&LongGe>(), bc::oLongGt);
  in(N<&LongGeq>(), bc::oLongGeq);
  in(N<&LongEq>(), bc::oLongEq);
  in(N<&LongNeq>(), bc::oLongNeq);
  in(N<&LongBor>(), bc::oLongBor);
  in(N<&LongBand>(), bc::oLongBand);
  in(N<&LongXor>(), bc::oLongXor);
  in(N<&LongShl>(), bc::oLongShl);
  in(N<&LongShr>(), bc::oLongShr);
  in(N<&LongFromInt>(), bc::oIntToLong);
  // DivAssign and ModAssign for Long have no line in this group, so they are not registered for
  // in-place work.
  in(N<&LongAddAssign>(), bc::oLongAddAssign);
  in(N<&LongSubAssign>(), bc::oLongSubAssign);
  in(N<&LongMulAssign>(), bc::oLongMulAssign);
  in(N<&LongBorAssign>(), bc::oLongBorAssign);
  in(N<&LongBandAssign>(), bc::oLongBandAssign);
  in(N<&LongXorAssign>(), bc::oLongXorAssign);
  in(N<&LongShlAssign>(), bc::oLongShlAssign);
  in(N<&LongShrAssign>(), bc::oLongShrAssign);
  in(N<&DoubleAdd>(), bc::oDoubleAdd);
  in(N<&DoubleSub>(), bc::oDoubleSub);
  in(N<&DoubleMul>(), bc::oDoubleMul);
  in(N<&DoubleDiv>(), bc::oDoubleDiv);
  in(N<&DoubleMod>(), bc::oDoubleMod);
  // These opcodes have to answer a NaN as the natives do: false for each comparison except Neq.
  in(N<&DoubleLe>(), bc::oDoubleLt);
  in(N<&DoubleLeq>(), bc::oDoubleLeq);
  in(N<&DoubleGe>(), bc::oDoubleGt);
  in(N<&DoubleGeq>(), bc::oDoubleGeq);
  in(N<&DoubleEq>(), bc::oDoubleEq);
  in(N<&DoubleNeq>(), bc::oDoubleNeq);
  in(N<&DoubleFromInt>(), bc::oIntToDouble);
  in(N<&DoubleAddAssign>(), bc::oDoubleAddAssign);
  in(N<&DoubleSubAssign>(), bc::oDoubleSubAssign);
  in(N<&DoubleMulAssign>(), bc::oDoubleMulAssign);
  in(N<&DoubleDivAssign>(), bc::oDoubleDivAssign);
  // The Float group has no line for the remainder, unlike the Double group above.
  in(N<&FloatAdd>(), bc::oFloatAdd);
  in(N<&FloatSub>(), bc::oFloatSub);
  in(N<&FloatMul>(), bc::oFloatMul);
  in(N<&FloatDiv>(), bc::oFloatDiv);
  in(N<&FloatLe>(), bc::oFloatLt);
  in(N<&FloatLeq>(), bc::oFloatLeq);
  in(N<&FloatGe>(), bc::oFloatGt);
  in(N<&FloatGeq>(), bc::oFloatGeq);
  in(N<&FloatEq>(), bc::oFloatEq);
  in(N<&FloatNeq>(), bc::oFloatNeq);
  // The opcode agrees with FloatNeg only if it turns 0 into -0 as well.
  in(N<&FloatNeg>(), bc::oFloatNeg);
  // A float outside the int32 range, or a NaN, has to come out of the opcode as it does out of
  // FloatToInt32.
  in(N<&IntFromFloat>(), bc::oFloatToInt);
  in(N<&FloatFromInt>(), bc::oIntToFloat);
  in(N<&FloatAddAssign>(), bc::oFloatAddAssign);
  in(N<&FloatSubAssign>(), bc::oFloatSubAssign);
  in(N<&FloatMulAssign>(), bc::oFloatMulAssign);
  in(N<&FloatDivAssign>(), bc::oFloatDivAssign);
  // Written only for an int local's address, as one instruction on it.
  in(N<&IntInc>(), bc::oIntIncLocal);
  in(N<&IntDec>(), bc::oIntDecLocal);
  in(N<&IntAddAssign>(), bc::oIntAddToLocal);
  in(N<&IntSubAssign>(), bc::oIntSubFromLocal);
  // Returning a value lets IntMembers run this from the initialiser of a static.
  return true;
}

}  // namespace

BasicMembers IntMembers() {
  using namespace tc;
  // Runs once, on the first call of this function, and covers the Long, Float and Double operators
  // too. Building one of those tables alone does not register them.
  static const bool inPlace = RegisterInPlaceNumberNatives();
  (void)inPlace;
  static Members m;
  // The types given for qsort have to follow IntSortWith: the array, the first and last index,
  // then the comparer. MaxValue and MinValue pass true because their natives take no value to read
  // from.
  static const BasicMembers done = m.M("Init", N<&Zero>(), Int, {})
                                       .M("Init", N<&IntFromFloat>(), Int, {{"a", Float}})
                                       .T("AddAssign", N<&IntAddAssign>(), Void, {RefInt, Int})
                                       .T("SubAssign", N<&IntSubAssign>(), Void, {RefInt, Int})
                                       .T("MulAssign", N<&IntMulAssign>(), Void, {RefInt, Int})
                                       .T("DivAssign", N<&IntDivAssign>(), Void, {RefInt, Int})
                                       .M("BorAssign", N<&IntBorAssign>(), Void, {{"a", RefInt}, {"b", Int}})
                                       .M("BandAssign", N<&IntBandAssign>(), Void, {{"a", RefInt}, {"b", Int}})
                                       .M("ShlAssign", N<&IntShlAssign>(), Void, {{"a", RefInt}, {"b", Int}})
                                       .M("ShrAssign", N<&IntShrAssign>(), Void, {{"a", RefInt}, {"b", Int}})
                                       .M("XorAssign", N<&IntXorAssign>(), Void, {{"a", RefInt}, {"b", Int}})
                                       .T("ModAssign", N<&IntModAssign>(), Void, {RefInt, Int})
                                       .T("Add", Raw(&IntAdd), Int, {Int, Int})
                                       .T("Sub", Raw(&IntSub), Int, {Int, Int})
                                       .T("Mul", Raw(&IntMul), Int, {Int, Int})
                                       .T("Div", N<&IntDiv>(), Int, {Int, Int})
                                       .T("Mod", N<&IntMod>(), Int, {Int, Int})
                                       .T("Ge", Raw(&IntGe), Bool, {Int, Int})
                                       .T("Le", Raw(&IntLe), Bool, {Int, Int})
                                       .T("Geq", Raw(&IntGeq), Bool, {Int, Int})
                                       .T("Leq", Raw(&IntLeq), Bool, {Int, Int})
                                       .T("Eq", Raw(&IntEq), Bool, {Int, Int})
                                       .T("Neq", Raw(&IntNeq), Bool, {Int, Int})
                                       .T("Bor", N<&IntBor>(), Int, {Int, Int})
                                       .T("Band", N<&IntBand>(), Int, {Int, Int})
                                       .T("Bnot", N<&IntBnot>(), Int, {Int})
                                       .M("Neg", N<&IntNeg>(), Int, {{"a", Int}})
                                       .T("Shl", N<&IntShl>(), Int, {Int, Int})
                                       .T("Shr", N<&IntShr>(), Int, {Int, Int})
                                       .T("Xor", N<&IntXor>(), Int, {Int, Int})
                                       .M("Inc", N<&IntInc>(), Void, {{"a", RefInt}})
                                       .M("Dec", N<&IntDec>(), Void, {{"a", RefInt}})
                                       .M("ToString", N<&IntToString>(), String, {{"_i", Int}})
                                       .M("ToString", N<&IntFormat>(), String, {{"i", Int}, {"format", String}})
                                       .M("Parse", N<&IntParse>(), Int, {{"s", String}})
                                       .Get("MaxValue", N<&IntMax>(), Int, true)
                                       .Get("MinValue", N<&IntMin>(), Int, true)
                                       .T("qsort", N<&IntSortWith>(), Void, {tc::IntArray, Int, Int, IntCompareFunc})
                                       .Done();
  return done;
}

BasicMembers LongMembers() {
  using namespace tc;
  static Members m;
  // CopyLong is bound three times, for InitInt64, Clone and Assign. That works only while a
  // returned Long is written through an address passed ahead of the arguments, so that Clone(i)
  // and Assign(out, b) hand over the same two words. Inc and Dec declare a plain Long, yet their
  // natives change the operand through a reference.
  static const BasicMembers done = m.M("Init", N<&LongZero>(), Long, {})
                                       .M("Init", N<&LongFromFloat>(), Long, {{"a", Float}})
                                       .M("Init", N<&LongFromInt>(), Long, {{"a", Int}})
                                       .M("InitInt64", Raw(&CopyLong), Long, {{"a", Long}})
                                       .M("Clone", Raw(&CopyLong), Long, {{"i", Long}})
                                       .M("Assign", Raw(&CopyLong), Void, {{"out", RefLong}, {"b", Long}})
                                       .T("AddAssign", N<&LongAddAssign>(), Void, {RefLong, Long})
                                       .T("SubAssign", N<&LongSubAssign>(), Void, {RefLong, Long})
                                       .T("MulAssign", N<&LongMulAssign>(), Void, {RefLong, Long})
                                       .T("DivAssign", N<&LongDivAssign>(), Void, {RefLong, Long})
                                       .M("BorAssign", N<&LongBorAssign>(), Void, {{"a", RefLong}, {"b", Long}})
                                       .M("BandAssign", N<&LongBandAssign>(), Void, {{"a", RefLong}, {"b", Long}})
                                       .M("ShlAssign", N<&LongShlAssign>(), Void, {{"a", RefLong}, {"b", Long}})
                                       .M("ShrAssign", N<&LongShrAssign>(), Void, {{"a", RefLong}, {"b", Long}})
                                       .M("XorAssign", N<&LongXorAssign>(), Void, {{"a", RefLong}, {"b", Long}})
                                       .T("ModAssign", N<&LongModAssign>(), Void, {RefLong, Long})
                                       .T("Add", N<&LongAdd>(), Long, {Long, Long})
                                       .T("Sub", N<&LongSub>(), Long, {Long, Long})
                                       .T("Mul", N<&LongMul>(), Long, {Long, Long})
                                       .T("Div", N<&LongDiv>(), Long, {Long, Long})
                                       .T("Mod", N<&LongMod>(), Long, {Long, Long})
                                       .T("Ge", N<&LongGe>(), Bool, {Long, Long})
                                       .T("Le", N<&LongLe>(), Bool, {Long, Long})
                                       .T("Geq", N<&LongGeq>(), Bool, {Long, Long})
                                       .T("Leq", N<&LongLeq>(), Bool, {Long, Long})
                                       .T("Eq", N<&LongEq>(), Bool, {Long, Long})
                                       .T("Neq", N<&LongNeq>(), Bool, {Long, Long})
                                       .T("Bor", N<&LongBor>(), Long, {Long, Long})
                                       .T("Band", N<&LongBand>(), Long, {Long, Long})
                                       .T("Bnot", N<&LongBnot>(), Long, {Long})
                                       .M("Neg", N<&LongNeg>(), Long, {{"a", Long}})
                                       .T("Shl", N<&LongShl>(), Long, {Long, Long})
                                       .T("Shr", N<&LongShr>(), Long, {Long, Long})
                                       .T("Xor", N<&LongXor>(), Long, {Long, Long})
                                       .M("Inc", N<&LongInc>(), Void, {{"a", Long}})
                                       .M("Dec", N<&LongDec>(), Void, {{"a", Long}})
                                       .M("ToString", N<&LongToString>(), String, {{"_i", Long}})
                                       .M("ToString", N<&LongFormat>(), String, {{"i", Long}, {"format", String}})
                                       .M("Parse", N<&LongParse>(), Long, {{"s", String}})
                                       .Get("MaxValue", N<&LongMax>(), Long, true)
                                       .Get("MinValue", N<&LongMin>(), Long, true)
                                       .Done();
  return done;
}

BasicMembers FloatMembers() {
  using namespace tc;
  static Members m;
  // Operands go by value here, and the table has no Clone or Assign, unlike those of Long and
  // Double, whose values are handled by address.
  static const BasicMembers done = m.M("Init", N<&FloatZero>(), Float, {})
                                       .M("Init", N<&FloatFromInt>(), Float, {{"a", Int}})
                                       .T("SubAssign", N<&FloatSubAssign>(), Void, {RefFloat, Float})
                                       .T("AddAssign", N<&FloatAddAssign>(), Void, {RefFloat, Float})
                                       .T("MulAssign", N<&FloatMulAssign>(), Void, {RefFloat, Float})
                                       .T("DivAssign", N<&FloatDivAssign>(), Void, {RefFloat, Float})
                                       .T("Add", N<&FloatAdd>(), Float, {Float, Float})
                                       .T("Sub", N<&FloatSub>(), Float, {Float, Float})
                                       .T("Mul", N<&FloatMul>(), Float, {Float, Float})
                                       .T("Div", N<&FloatDiv>(), Float, {Float, Float})
                                       .T("Mod", N<&FloatMod>(), Float, {Float, Float})
                                       .M("Neg", N<&FloatNeg>(), Float, {{"a", Float}})
                                       .T("Le", N<&FloatLe>(), Bool, {Float, Float})
                                       .T("Ge", N<&FloatGe>(), Bool, {Float, Float})
                                       .T("Leq", N<&FloatLeq>(), Bool, {Float, Float})
                                       .T("Geq", N<&FloatGeq>(), Bool, {Float, Float})
                                       .T("Eq", N<&FloatEq>(), Bool, {Float, Float})
                                       .T("Neq", N<&FloatNeq>(), Bool, {Float, Float})
                                       .M("ToString", N<&FloatToString>(), String, {{"i", Float}})
                                       .M("ToString", N<&FloatFormat>(), String, {{"i", Float}, {"format", String}})
                                       .M("Parse", N<&FloatParse>(), Float, {{"s", String}})
                                       .Get("Bits", N<&FloatBits>(), Int)
                                       .Done();
  return done;
}

BasicMembers DoubleMembers() {
  using namespace tc;
  static Members m;
  // CopyDouble serves both Clone and Assign, in the way CopyLong does for Long. The table has a
  // ModAssign, which the Float one lacks.
  static const BasicMembers done = m.M("Init", N<&DoubleZero>(), Double, {})
                                       .M("Init", N<&DoubleFromInt>(), Double, {{"i", Int}})
                                       .M("Clone", Raw(&CopyDouble), Double, {{"i", Double}})
                                       .M("Assign", Raw(&CopyDouble), Void, {{"out", RefDouble}, {"b", Double}})
                                       .T("Add", N<&DoubleAdd>(), Double, {Double, Double})
                                       .T("Sub", N<&DoubleSub>(), Double, {Double, Double})
                                       .T("Mul", N<&DoubleMul>(), Double, {Double, Double})
                                       .T("Div", N<&DoubleDiv>(), Double, {Double, Double})
                                       .T("Mod", N<&DoubleMod>(), Double, {Double, Double})
                                       .T("AddAssign", N<&DoubleAddAssign>(), Void, {RefDouble, Double})
                                       .T("SubAssign", N<&DoubleSubAssign>(), Void, {RefDouble, Double})
                                       .T("MulAssign", N<&DoubleMulAssign>(), Void, {RefDouble, Double})
                                       .T("DivAssign", N<&DoubleDivAssign>(), Void, {RefDouble, Double})
                                       .T("ModAssign", N<&DoubleModAssign>(), Void, {RefDouble, Double})
                                       .T("Le", N<&DoubleLe>(), Bool, {Double, Double})
                                       .T("Leq", N<&DoubleLeq>(), Bool, {Double, Double})
                                       .T("Ge", N<&DoubleGe>(), Bool, {Double, Double})
                                       .T("Geq", N<&DoubleGeq>(), Bool, {Double, Double})
                                       .T("Eq", N<&DoubleEq>(), Bool, {Double, Double})
                                       .T("Neq", N<&DoubleNeq>(), Bool, {Double, Double})
                                       .M("ToString", N<&DoubleToString>(), String, {{"a", Double}})
                                       .Done();
  return done;
}

BasicMembers BoolMembers() {
  using namespace tc;
  static Members m;
  // Xor and Neq name the same native, so a change made to BoolXor for one of them reaches the
  // other.
  static const BasicMembers done = m.M("And", Raw(&LogicalAnd), Bool, {{"a", Bool}, {"b", Bool}})
                                       .M("Or", Raw(&LogicalOr), Bool, {{"a", Bool}, {"b", Bool}})
                                       .M("Not", N<&BoolNot>(), Bool, {{"a", Bool}})
                                       .T("Xor", N<&BoolXor>(), Bool, {Bool, Bool})
                                       .T("Eq", N<&BoolEq>(), Bool, {Bool, Bool})
                                       .T("Neq", N<&BoolXor>(), Bool, {Bool, Bool})
                                       .M("ToString", N<&BoolToString>(), String, {{"a", Bool}})
                                       .Done();
  return done;
}

BasicMembers MathMembers() {
  using namespace tc;
  static Members m;
  // The two Abs overloads differ by argument type, so an Int keeps its full precision: 16777217
  // would be rounded on its way through Float. Round and Floor are declared to give a Float back,
  // not an Int.
  static const BasicMembers done = m.M("Round", N<&MathRound>(), Float, {{"f", Float}})
                                       .M("Abs", N<&MathAbsInt>(), Int, {{"f", Int}})
                                       .M("Abs", N<&MathAbsFloat>(), Float, {{"f", Float}})
                                       .M("Max", N<&MathMax>(), Int, {{"a", Int}, {"b", Int}})
                                       .M("Floor", N<&MathFloor>(), Float, {{"a", Float}})
                                       .Done();
  return done;
}

BasicMembers RangeMembers() {
  using namespace tc;
  static Members m;
  // The fields are reached by byte offset, so 0, 4 and 8 have to match the first three int32
  // members of ScriptRange: start is first, end is last and stride is step. A change to that
  // layout has to be repeated here. The fourth member has no script field.
  static const BasicMembers done = m.M("Init", N<&RangeEmpty>(), Range, {})
                                       .M("Clone", N<&RangeClone>(), Range, {{"i", Range}})
                                       .M("ToString", N<&RangeToString>(), String, {{"v", Range}})
                                       .M("ToArray", N<&RangeToArray>(), tc::IntArray, {{"r", Range}})
                                       .M("Shuffled", N<&RangeShuffled>(), tc::IntArray, {{"r", Range}})
                                       .M("Random", N<&RangeRandom>(), Int, {{"r", Range}})
                                       .M("Contains", N<&RangeContains>(), Bool, {{"r", Range}, {"i", Int}})
                                       .M("Map", N<&RangeMap>(), Float, {{"r", Range}, {"f", Float}})
                                       .Get("Upper", N<&RangeUpper>(), Int)
                                       .Field("start", Int, 0)
                                       .Field("end", Int, 4)
                                       .Field("stride", Int, 8)
                                       .Done();
  return done;
}

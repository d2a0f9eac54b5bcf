#pragma once
// The natives of the basic kinds (string, wstring, char, int, long, float,
// double, bool, range) and of Math, and their member arrays in record
// order. The functions below are the ones callers outside the registry
// use (the geometry values, the tests); the rest live in the .cpp.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"
#include "tavro/containers/script_array.h"

struct NativeMethod;
struct NativeProperty;
struct NativeField;

// The member arrays of the ten classes.
struct BasicMembers {
  const NativeMethod* methods = nullptr;
  const NativeProperty* properties = nullptr;
  const NativeField* fields = nullptr;
};
BasicMembers StringMembers();
BasicMembers WideStringMembers();
BasicMembers CharMembers();
BasicMembers IntMembers();
BasicMembers LongMembers();
BasicMembers FloatMembers();
BasicMembers DoubleMembers();
BasicMembers BoolMembers();
BasicMembers MathMembers();
BasicMembers RangeMembers();

// Float to integer as the processor's conversion does it: truncation toward
// zero; out of range, an infinity or NaN give the most negative value.
int32_t FloatToInt32(double value);
int64_t FloatToInt64(double value);

// The most elements a range enumerates into an array.
constexpr int64_t kMaxRangeElements = 16777216;

namespace basic_natives {

// Text forms. The formatted forms apply the script's format to the one
// argument; a conversion that does not fit the argument's class is text.
std::string IntToString(int32_t value);
std::string LongToString(const int64_t& value);
std::string IntFormat(int32_t value, const std::string& format);
std::string LongFormat(const int64_t& value, const std::string& format);
std::string FloatToString(float value);
std::string FloatFormat(float value, const std::string& format);
std::string DoubleToString(const double& value);
std::string CharToString(int32_t unit);
int32_t IntParse(const std::string& text);
int64_t LongParse(const std::string& text);
float FloatParse(const std::string& text);

// Number operators that need more than a C++ operator.
int32_t IntDiv(int32_t a, int32_t b);
int32_t IntMod(int32_t a, int32_t b);
int32_t IntShl(int32_t a, int32_t b);
int32_t IntShr(int32_t a, int32_t b);
int64_t LongDiv(const int64_t& a, const int64_t& b);
int64_t LongMod(const int64_t& a, const int64_t& b);
int64_t LongShl(const int64_t& a, const int64_t& b);
int64_t LongShr(const int64_t& a, const int64_t& b);
float MathRound(float f);

// Strings (bytes).
int32_t StringIndexInt(const std::string& a, int32_t i);
std::string StringIndexRange(const std::string& a, const ScriptRange& r);
void StringNewindexRange(std::string* a, const ScriptRange& r, const std::string& replacement);
std::string StringSubstring(const std::string& a, int32_t from, int32_t count);
int32_t StringIndexOfFrom(const std::string& a, const std::string& v, int32_t offset);
int32_t StringLastIndexOf(const std::string& a, const std::string& v);
int32_t StringLastIndexOfFrom(const std::string& a, const std::string& v, int32_t offset);
void StringInsert(std::string& a, int32_t pos, const std::string& b);
void StringRemove(std::string& a, int32_t pos, int32_t count);
std::string StringReplace(const std::string& s, const std::string& search, const std::string& replacement);
std::vector<std::string> SplitPieces(const std::string& s, const std::string& separator);
std::string StringTrimmed(const std::string& s);
std::string StringHex(const std::string& s);
std::string StringFromHex(const std::string& input);

// Wide strings (UTF-16 units).
TString WideUppercased(const TString& s);
TString WideLowercased(const TString& s);
std::vector<TString> WideSplitPieces(const TString& s, const TString& separator);
TString WideTrimmed(const TString& s);

// Ranges.
std::vector<int32_t> RangeElements(const ScriptRange& r);
int32_t RangeRandom(const ScriptRange& r);
int32_t RangeUpper(const ScriptRange& r);

}  // namespace basic_natives

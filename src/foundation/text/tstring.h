#pragma once
// TString: the engine's string, UTF-16 code units on every platform.
// Text enters and leaves it as UTF-8 at the edges (see text_convert.h).
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class TString : public std::u16string {
 public:
  using std::u16string::basic_string;
  TString() = default;
  TString(const std::u16string& s) : std::u16string(s) {}
  TString(std::u16string&& s) : std::u16string(std::move(s)) {}

  // Built from the UTF-8 bytes up to the first NUL; bad sequences are dropped.
  static TString ConstructFromUtf8(const std::string& utf8);
  std::string ToStdString() const;

  void Append(const char16_t* text);
  void Append(char16_t unit);
  void Prepend(const TString& text);
  void Clear() { clear(); }
  // ASCII letters only, whatever the process locale: names and paths must
  // compare the same on every machine.
  void MakeLower();
  // Strips leading and trailing ' ', '\n', '\t', '\r' (nothing else).
  void Trim();

  // Replaces the first (or every) occurrence; inserted text is never searched
  // again. Returns the number of replacements.
  int Replace(const TString& find, const TString& with, bool all);
  TString ReplaceAllCopy(const TString& find, const TString& with, uint32_t start) const;

  // -1, 0 or 1 by unsigned code units, up to the first 0 unit.
  int Cmp(const TString& other) const;
  int CmpNoCase(const TString& other) const;

  int Find(const TString& sub) const;
  bool Contains(const TString& sub) const { return Find(sub) != -1; }
  bool StartsWith(const TString& prefix) const { return Find(prefix) == 0; }
  // True when the first occurrence of suffix ends at the end: callers rely on
  // "a.svg.svg" not counting as ending in ".svg".
  bool EndsWith(const TString& suffix) const;
  char16_t GetChar(uint32_t index) const { return index < size() ? (*this)[index] : u'\0'; }
  TString AfterFirst(char c) const;
  TString BeforeFirst(char c) const;

  std::vector<TString> Split(char16_t separator) const;

  // strtol/strtod of the UTF-8 form; 0 without digits; always true. Values
  // beyond 32 bits saturate, as a 32-bit long does.
  bool ToLong(int32_t& out, int base) const;
  bool ToDouble(double& out) const;
};

TString WideFromUtf8(const char* utf8);
std::string Utf8FromWide(const TString& text);

TString ConcatWideStrings(const TString& a, const TString& b);
TString PrependWideLiteral(const char16_t* literal, const TString& text);
TString AppendWideLiteral(const TString& text, const char16_t* literal);
TString AppendWideChar(const TString& text, char16_t unit);
TString PrependWideChar(char16_t unit, const TString& text);

int ReplaceAllFrom(TString& text, const TString& find, const TString& with, uint32_t start);

// Null-safe; a null pointer sorts before any text. -1, 0 or 1.
int CompareWideStrings(const char16_t* a, const char16_t* b);
int CompareWideStringsNoCase(const char16_t* a, const char16_t* b);

// Cut at every separator; a trailing separator adds no empty piece and an
// empty text gives none. The out forms empty out first.
void SplitWideText(std::vector<TString>& out, const char16_t* text, char16_t separator);
void SplitUtf8ToWide(std::vector<TString>& out, const char* utf8, char separator);
void SplitUtf8Narrow(std::vector<std::string>& out, const char* text, char separator);

// '*' matches any run but never backtracks: it ends at the first unit equal
// to the one after it ("*.png" does not match "a.b.png").
bool WildcardMatch(const TString& text, const TString& pattern);

// Reads one ';'-terminated integer at pos and moves pos past the ';'.
bool ReadIntField(int32_t& out, const std::string& text, uint32_t& pos);

#pragma once
// TIniDocument: INI text held as one flat list of typed entries keyed
// "section/name". Read whole; written back whole, sorted, through a ".tmp"
// file and a ".bak" copy, every time a value is set.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"

struct TIniEntry {
  enum Kind : int32_t { kString = 1, kBool = 2, kInt = 3, kDouble = 4 };
  int32_t kind = kString;
  TString key;
  bool boolValue = false;
  int32_t intValue = 0;
  double doubleValue = 0;
  TString text;
};

class TIniDocument {
 public:
  TIniDocument() = default;
  // Reads the file; a missing or empty file gives an empty document. With
  // keepText every value stays a string.
  TIniDocument(const TString& path, bool keepText);

  // A document from UTF-8 bytes; it keeps no file name.
  void Parse(const char* data, int32_t length, bool keepText);

  bool GetString(const TString& key, TString& out, const char16_t* fallback = nullptr) const;
  bool GetInt(const TString& key, int32_t& out) const;
  bool GetDouble(const TString& key, double& out) const;
  bool GetBool(const TString& key, bool& out) const;
  int32_t GetKind(const TString& key) const;

  // Each setter changes the first entry with the key (or appends one), then saves.
  void SetString(const TString& key, const TString& value);
  void SetString(const TString& key, const char16_t* value);
  void SetInt(const TString& key, int32_t value);
  void SetDouble(const TString& key, double value);
  void SetBool(const TString& key, bool value);

  // Writes the document to its file; false (and the old file untouched) when
  // the new text could not be written completely.
  bool Save();

  const std::vector<TIniEntry>& Entries() const { return entries_; }
  const TString& GetFileName() const { return fileName_; }

 private:
  void ReadLines(const std::vector<TString>& lines, bool keepText);
  const TIniEntry* Find(const TString& key) const;
  TIniEntry& FindOrAppend(const TString& key);

  std::vector<TIniEntry> entries_;
  TString fileName_;
};

// Double text of the documents: fixed-point, one to six decimals.
TString FormatIniDouble(double value);

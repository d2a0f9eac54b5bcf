#pragma once
// The parsed text of a project file in the XML form. The text is read from a
// plain file or from the chunked container (zlib pieces, each optionally
// scrambled from the start of the key stream) and parsed in place, so the
// document's names and values point into the text it owns.
#include <cstdint>
#include <functional>
#include <memory>
#include <rapidxml/rapidxml.hpp>
#include <string>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/text/tstring.h"

// Largest stored size of one chunk.
constexpr uint32_t kMaxStoredChunk = 2097152;
// Chunk headers starting with these bytes end the container.
constexpr uint32_t kChunkEndMarker = 0xFFEEFFEEu;
// A document text beyond this is refused rather than inflated without bound.
constexpr uint32_t kMaxDocumentText = 1u << 30;

// The parser descends once per nesting level; deeper texts are refused
// before parsing so hostile input cannot exhaust the stack.
constexpr int32_t kMaxParseDepth = 256;
// Whether no element of the zero-terminated text nests deeper than `limit`;
// false with the byte offset of the first element too deep in *where.
bool XmlNestingWithin(const char* text, int32_t limit, size_t* where);
// The same for a text of `length` bytes before its terminator; a long text is
// scanned in two halves at once.
bool XmlNestingWithin(const char* text, size_t length, int32_t limit, size_t* where);

// Reads the document text of an opened file (chunked when the file's chunked
// flag is set, scrambled when its scramble flag is) into text, followed by
// one zero byte. False with the reason in *error (UTF-8, when error is not
// null); text is then unspecified.
bool ReadProjectText(TFile& file, const TString& password, TMemoryBuffer& text, std::string* error);

class TProjectDocument {
 public:
  using TNode = rapidxml::xml_node<char>;

  TProjectDocument();
  ~TProjectDocument();
  TProjectDocument(const TProjectDocument&) = delete;
  TProjectDocument& operator=(const TProjectDocument&) = delete;

  // Reads and parses the file. On failure the error is logged, returned in
  // *error (UTF-8) when given, and the document held before stays as it was.
  bool Load(TFile& file, const TString& password, std::string* error = nullptr);
  // Parses a UTF-8 text (a copy is kept). Same failure rules; `clipboard`
  // words the message for the clipboard's text.
  bool LoadText(const char* utf8, size_t length, std::string* error = nullptr, bool clipboard = false);

  // The first node; null when nothing is held.
  TNode* GetFirstNode() const;
  bool IsLoaded() const { return loaded_; }
  void Release();

  // The name of the file whose read or parse failed, for messages.
  static TString DescribeFile(const TFile& file);

  // Where `at` (a name or value of the held document) stands: "FILE, line
  // L, column C" (without the file for a text of no file); empty when it is
  // no place of the text. The column counts characters.
  TString PlaceOf(const char* at) const;

 private:
  // `readAgain` gives the text once more as it was read (the parse writes
  // into it), for a message that needs to look at it after a failure.
  bool ParseHeld(std::unique_ptr<TMemoryBuffer> text, const TString& where, std::string* error, bool clipboard,
                 const std::function<bool(TMemoryBuffer&)>& readAgain);

  std::unique_ptr<TMemoryBuffer> text_;
  // The offsets of the text's line breaks as they were before the parse,
  // which writes terminators over some of them; and the file's name.
  std::vector<uint32_t> breaks_;
  TString where_;
  std::unique_ptr<rapidxml::xml_document<char>> document_;
  bool loaded_ = false;
};

// The one document that a first load phase keeps for the second.
TProjectDocument& GetSharedProjectDocument();

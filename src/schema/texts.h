#pragma once
// The game's texts: one Texts object holds a text's string and speech file
// per language. The current language decides what is shown, the speech
// language (or the current one when none is set) which speech file plays.
#include <cstdint>

#include "foundation/text/tstring.h"
#include "objectmodel/field_value.h"
#include "objectmodel/object_ref.h"

// Only a usable object of the Languages table changes the setting.
void SetCurrentLanguage(const TKesObjRef& language);
void SetSpeechLanguage(const TKesObjRef& language);
// Object ids of Languages objects, -1 when unset.
int32_t GetCurrentLanguage();
int32_t GetSpeechLanguage();

// How long a text of that many characters stays up: 130 ms a character.
// Negative counts give 0; products beyond int32 are held at its maximum.
int32_t TextDurationForLength(int32_t characters);

// The name of a text in developer listings: the names of the objects that
// own it, outermost first, then a preview of its current-language string,
// all joined by ": ". A comment set entry appears as the comment-entry
// word and previews ten characters, other texts forty; the preview ends in
// "...". With ids shown, "Id: <id> - <that>". Empty for anything but a text.
TString GetTextLabel(const TKestraluneObject* text);
void SetShowIdsInLabels(bool on);
void SetCommentEntryWord(const TString& word);

class TTextRef {
 public:
  TTextRef() = default;
  // A handle of another table than Texts makes a null text.
  explicit TTextRef(const TKesObjRef& text);

  bool IsNull() const { return text_.Get() == nullptr; }
  // The Texts object itself; empty for a null text.
  const TKesObjRef& GetTextObject() const { return text_; }
  // The entry for a language, or an empty entry {"", "", -1}.
  TLanguageText FindLanguageEntry(int32_t language) const;
  TLanguageText GetCurrentEntry() const;
  // Appends an empty entry for the language when there is none.
  TLanguageText GetOrAddLanguageEntry(int32_t language);
  // The speech file is a normalised file name (backslashes, no doubled
  // separators).
  void GetTextAndSpeech(TString& text, TString& speech) const;
  // The current language's string; empty without an entry or text.
  TString GetText() const;

 private:
  TKesObjRef text_;
};

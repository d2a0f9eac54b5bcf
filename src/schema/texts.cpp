/*
 * Keeps the process-wide language choice and reads game texts through it. A text object carries a
 * list of entries, each with a language id; TTextRef wraps the object, searches that list and
 * converts the match to a display string or a speech file name. The label builder walks up a
 * text's parents and reads the string through the same handle. Until a language has been set, the
 * stored ids are -1. The settings are plain globals without locking.
 */
#include "schema/texts.h"

#include <climits>
#include <vector>

#include "foundation/io/file_name.h"
#include "foundation/text/format.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace {

int32_t g_currentLanguage = -1;
int32_t g_speechLanguage = -1;
bool g_showIdsInLabels = true;
TString g_commentEntryWord = u"CommentSetEntry";

// Deep enough for any real ownership chain; a damaged parent chain that
// loops ends here instead of running forever.
constexpr int kMaxLabelDepth = 32;
constexpr size_t kCommentPreview = 10;
constexpr size_t kTextPreview = 40;

// The first `count` UTF-16 units, never splitting a surrogate pair.
TString Preview(const TString& text, size_t count) {
  if (text.size() <= count) return text;
  size_t n = count;
  // A high surrogate as the last kept unit would lose its partner, so the cut moves back one: with
  // count 10 and a pair in units 9 and 10 (from zero), nine units remain.
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return TString(text.substr(0, n));
}

bool IsLanguage(const TKesObjRef& handle) {
  const TKestraluneObject* o = handle.Get();
  return o && o->IsUsable() && o->GetId().GetTableIndex() == schema::table::Languages;
}

}  // namespace

void SetCurrentLanguage(const TKesObjRef& language) {
  if (IsLanguage(language)) g_currentLanguage = language.Get()->GetId().GetObjectId();
}

void SetSpeechLanguage(const TKesObjRef& language) {
  if (IsLanguage(language)) g_speechLanguage = language.Get()->GetId().GetObjectId();
}

int32_t GetCurrentLanguage() { return g_currentLanguage; }

int32_t TextDurationForLength(int32_t characters) {
  if (characters <= 0) return 0;
  const float ms = static_cast<float>(characters) * 130.0f;
  // Converting a float beyond int32 is undefined in C++, so the bound is tested first. 16519105
  // characters give about 2147483650 and are held at INT_MAX.
  if (ms >= static_cast<float>(INT_MAX)) return INT_MAX;
  return static_cast<int32_t>(ms);
}

void SetShowIdsInLabels(bool on) { g_showIdsInLabels = on; }
void SetCommentEntryWord(const TString& word) { g_commentEntryWord = word; }

TString GetTextLabel(const TKestraluneObject* text) {
  if (!text || !text->IsUsable() || text->GetId().GetTableIndex() != schema::table::Texts) return TString();
  std::vector<TString> owners;
  bool inCommentSet = false;
  const TKestraluneObject* at = text->GetParent();
  for (int depth = 0; at && at->IsUsable() && depth < kMaxLabelDepth; ++depth) {
    const int32_t table = at->GetId().GetTableIndex();
    if (table < 0) break;  // the game object names nothing
    if (table == schema::table::CommentSetEntries) {
      owners.push_back(g_commentEntryWord);
      // Only the direct parent counts: a comment set entry further up adds its word but leaves the
      // forty-unit preview.
      if (depth == 0) inCommentSet = true;
    } else {
      owners.push_back(at->GetName().ToWide());
    }
    at = at->GetParent();
  }
  TString description;
  // The walk collected the nearest owner first, so reading it backwards puts the outermost name in
  // front.
  for (auto it = owners.rbegin(); it != owners.rend(); ++it) {
    description += *it;
    description += u": ";
  }
  TTextRef ref{TKesObjRef(const_cast<TKestraluneObject*>(text))};
  description += Preview(ref.GetText(), inCommentSet ? kCommentPreview : kTextPreview);
  description += u"...";
  if (!g_showIdsInLabels) return description;
  return FormatWide(u"Id: %d - %s", text->GetId().GetObjectId(), description.c_str());
}
int32_t GetSpeechLanguage() { return g_speechLanguage; }

TTextRef::TTextRef(const TKesObjRef& text) {
  const TKestraluneObject* o = text.Get();
  if (o && o->IsUsable() && o->GetId().GetTableIndex() == schema::table::Texts) text_ = text;
}

TLanguageText TTextRef::FindLanguageEntry(int32_t language) const {
  const TKestraluneObject* o = text_.Get();
  if (o && o->IsUsable()) {
    int32_t count = 0;
    const TLanguageText* entries = o->GetTextsRef(schema::id::TextTextLanguages, count);
    for (int32_t i = 0; entries && i < count; ++i)
      if (entries[i].language == language) return entries[i];
  }
  return TLanguageText();
}

TLanguageText TTextRef::GetCurrentEntry() const { return FindLanguageEntry(g_currentLanguage); }

TLanguageText TTextRef::GetOrAddLanguageEntry(int32_t language) {
  TKestraluneObject* o = text_.Get();
  if (!o || !o->IsUsable()) return TLanguageText();
  TTextList entries;
  o->GetTexts(schema::id::TextTextLanguages, entries);
  for (const TLanguageText& e : entries)
    if (e.language == language) return e;
  TLanguageText added;
  added.language = language;
  entries.push_back(added);
  // The list was read as a copy, so the new entry reaches the object only by writing the whole
  // list back.
  o->SetTexts(schema::id::TextTextLanguages, entries, kSetNotifyIfChanged);
  return added;
}

void TTextRef::GetTextAndSpeech(TString& text, TString& speech) const {
  const TLanguageText current = GetCurrentEntry();
  text = current.text.ToWide();
  // A set speech language without an entry gives the empty entry's sound; there is no fallback to
  // the current language. The reference keeps the conditional's temporary alive to the end of the
  // function.
  const TLanguageText& spoken = g_speechLanguage == -1 ? current : FindLanguageEntry(g_speechLanguage);
  speech = spoken.sound.ToFileName();
}

TString TTextRef::GetText() const { return GetCurrentEntry().text.ToWide(); }

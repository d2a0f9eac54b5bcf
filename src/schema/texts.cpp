#include "schema/texts.h"

#include "objectmodel/kes_object.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace {

int32_t g_currentLanguage = -1;
int32_t g_speechLanguage = -1;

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
  o->SetTexts(schema::id::TextTextLanguages, entries, 1);
  return added;
}

void TTextRef::GetTextAndSpeech(TString& text, TString& speech) const {
  const TLanguageText current = GetCurrentEntry();
  text = current.text.ToWide();
  speech = g_speechLanguage == -1 ? current.sound.ToWide() : FindLanguageEntry(g_speechLanguage).sound.ToWide();
}

TString TTextRef::GetText() const { return GetCurrentEntry().text.ToWide(); }

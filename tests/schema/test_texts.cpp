// Text look-up by current and speech language.
#include <gtest/gtest.h>

#include "foundation/text_convert.h"
#include "objectmodel/kes_object.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"

namespace {

namespace id = schema::id;
namespace tb = schema::table;

TLanguageText Entry(const char* text, const char* sound, int32_t language) {
  TLanguageText e;
  e.text = TCompactString(text);
  e.sound = TCompactString(sound);
  e.language = language;
  return e;
}

TEST(Texts, LookUpByLanguageWithFallbacks) {
  TKestraluneGame db;
  TKesObjRef english = db.CreateObject(tb::Languages, db.GetGameObject(), id::GameLanguages, true);
  TKesObjRef german = db.CreateObject(tb::Languages, db.GetGameObject(), id::GameLanguages, true);
  TKesObjRef french = db.CreateObject(tb::Languages, db.GetGameObject(), id::GameLanguages, true);
  const int32_t en = english.Get()->GetId().GetObjectId();
  const int32_t de = german.Get()->GetId().GetObjectId();
  TKesObjRef textObject = db.CreateObject(tb::Texts, TKesObjRef(), -1, true);
  ASSERT_TRUE(textObject.Get()->SetTexts(id::TextTextLanguages,
                                         TTextList{Entry("Hello", "hello.ogg", en), Entry("Hallo", "", de)}, 1));
  TTextRef text(textObject);
  ASSERT_FALSE(text.IsNull());

  EXPECT_EQ(GetCurrentLanguage(), -1);
  EXPECT_TRUE(text.GetText().empty());  // no entry for an unset language

  SetCurrentLanguage(english);
  EXPECT_EQ(GetCurrentLanguage(), en);
  EXPECT_EQ(WideToUtf8(text.GetText()), "Hello");
  TString shown, speech;
  text.GetTextAndSpeech(shown, speech);
  EXPECT_EQ(WideToUtf8(speech), "hello.ogg");  // speech language unset: the current one's file

  SetSpeechLanguage(german);  // German has a string but no speech file
  text.GetTextAndSpeech(shown, speech);
  EXPECT_EQ(WideToUtf8(shown), "Hello");
  EXPECT_TRUE(speech.empty());

  SetSpeechLanguage(french);  // no entry at all for the speech language
  text.GetTextAndSpeech(shown, speech);
  EXPECT_EQ(WideToUtf8(shown), "Hello");
  EXPECT_TRUE(speech.empty());

  SetCurrentLanguage(french);
  EXPECT_TRUE(text.GetText().empty());

  // Handles of other tables change nothing.
  SetCurrentLanguage(textObject);
  SetCurrentLanguage(TKesObjRef());
  EXPECT_EQ(GetCurrentLanguage(), french.Get()->GetId().GetObjectId());

  // A missing entry is added once, empty.
  const int32_t fr = french.Get()->GetId().GetObjectId();
  EXPECT_EQ(text.GetOrAddLanguageEntry(fr).language, fr);
  EXPECT_EQ(text.GetOrAddLanguageEntry(fr).language, fr);
  EXPECT_EQ(textObject.Get()->GetListCount(id::TextTextLanguages), 3);
  EXPECT_EQ(WideToUtf8(text.FindLanguageEntry(de).text.ToWide()), "Hallo");

  // Only Texts objects make a text handle.
  EXPECT_TRUE(TTextRef(english).IsNull());
  EXPECT_TRUE(TTextRef(english).GetText().empty());
  EXPECT_TRUE(TTextRef().GetText().empty());
}

}  // namespace

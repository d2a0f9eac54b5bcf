// Objects the game-control tests build on a game: named objects, the
// hero's dialog fonts and the lines of a dialog.
#pragma once

#include <cstdint>

#include "app/game/game_control.h"
#include "foundation/values/geometry.h"
#include "pictures/fonts/font_manager.h"
#include "pictures/support/font_config.h"
#include "schema/texts.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace gameobjects {

inline TKesObjRef MakeNamed(THGameControl& control, int32_t tableIndex, const TKesObjRef& parent, int32_t field,
                            const char16_t* name) {
  TKesObjRef object = control.GetGame()->CreateObject(tableIndex, parent, field, true);
  object.SetName(TString(name));
  return object;
}

// The current language "en"; DejaVu Sans at 12 points, made in the control's
// font manager and set as both dialog fonts of `hero`, with `area` as its
// dialog area. A `color` of -1 keeps the font's default.
inline TKesObjRef GiveDialogFont(THGameControl& control, TKesObjRef& hero, const TRect& area, int32_t color = -1) {
  using namespace schema::id;
  TKesObjRef game = control.GetGameObject();
  SetCurrentLanguage(MakeNamed(control, schema::table::Languages, game, GameLanguages, u"en"));
  TKesObjRef font = MakeNamed(control, schema::table::Fonts, game, -1, u"Sans");
  font.SetBool(FontTrueTypeFont, true, kSetSilent);
  font.SetPath(FontTrueTypeFontPath, TString::ConstructFromUtf8(kDejaVuSans), kSetSilent);
  font.SetFloat(FontSize, 12.0f, kSetSilent);
  if (color >= 0) font.SetInt(FontColor, color, kSetSilent);
  TKesObjRefList fonts;
  fonts.PushBack(font, false);
  control.GetFontManager()->CreateFonts(fonts);
  hero.SetLink(CharacterActiveDialogFont, font, false);
  hero.SetLink(CharacterInactiveDialogFont, font, false);
  hero.SetRect(CharacterDialogArea, area, kSetSilent);
  return font;
}

// An available part of `dialog` showing `line` in the current language.
inline TKesObjRef AddDialogLine(THGameControl& control, const TKesObjRef& dialog, const char* line) {
  using namespace schema::id;
  TKesObjRef part = MakeNamed(control, schema::table::DialogParts, dialog, DialogDialogParts, u"part");
  part.SetBool(DialogPartAvailable, true, kSetSilent);
  TKesObjRef text = MakeNamed(control, schema::table::Texts, part, -1, u"text");
  part.SetLink(DialogPartText, text, false);
  TLanguageText e;
  e.text = TCompactString(line);
  e.language = GetCurrentLanguage();
  text.Get()->SetTexts(TextTextLanguages, TTextList{e}, kSetSilent);
  return part;
}

}  // namespace gameobjects

#pragma once
// The steps of the game data upgrade that live outside game_upgrade.cpp.
// Each runs on a database laid out for the file's data version; the
// dispatcher in game_upgrade.cpp calls them in increasing version order.
// BelowN runs for data older than N, on the state the earlier steps left.
#include <cstdint>

#include "foundation/text/tstring.h"

class TKestralune;

namespace schema::upgrade {

// --- Data older than 114 ---------------------------------------------------

// Command renumbering and link exchanges of the oldest action parts.
void Below100Commands(TKestralune& db);
// The space width of fonts, from the letter rectangle of 'a'.
void Below100FontSpaces(TKestralune& db);
// "<br>" becomes "<br/>" in the about text and in text-language texts, which
// also lose trailing blanks and line feeds.
void Below100Texts(TKestralune& db);
// Cursor animations take the cursor's hot spot and loop forever.
void Below100Cursors(TKestralune& db);
void Below102(TKestralune& db);
void Below103(TKestralune& db);
void Below104(TKestralune& db);
void Below105(TKestralune& db);
void Below106(TKestralune& db);
void Below107(TKestralune& db);
void Below108(TKestralune& db);
void Below109(TKestralune& db);
void Below111(TKestralune& db);
void Below112(TKestralune& db);
void Below113(TKestralune& db);

// Every "<br>" replaced by "<br/>" (the only needle the upgrade uses).
TString ReplaceAllText(const TString& text, const TString& needle, const TString& replacement);
// Trailing ' ' and '\n' cut, but never the first character.
TString CutTrailingBlanks(const TString& text);

// True when the game object's layout for the data's version has the field
// (a field stored in both kinds of file is laid out from the later of its two
// first versions on).
bool GameHasField(const TKestralune& db, int32_t field);

// ---- versions 114 to 197 ------------------------------------------------
void InterfaceClassesBelow114(TKestralune& db);
void Below122(TKestralune& db);
void Below123(TKestralune& db);
void Below124(TKestralune& db);
void Below127(TKestralune& db);
void Below129(TKestralune& db);
void Below131(TKestralune& db);
void Below135(TKestralune& db);
void Below140(TKestralune& db);
void Below142(TKestralune& db);
void Below144(TKestralune& db);
void Below152(TKestralune& db);
void Versions151To153(TKestralune& db);
void Below159(TKestralune& db);
void Below160(TKestralune& db, int32_t version);
void Below163(TKestralune& db);
void Below165(TKestralune& db);
void Below167(TKestralune& db);
void Below168(TKestralune& db);
void Below171(TKestralune& db);
void BuildRulesBelow180(TKestralune& db);
void ConditionListsBelow187(TKestralune& db);
void AudioBusSettingsBelow194(TKestralune& db);
void ParticleComponentsBelow198(TKestralune& db);

// ---- every load ---------------------------------------------------------
// Objects outside the bag without a position take the first point of their
// scene's current way system.
void PlaceObjectsOnWaySystems(TKestralune& db);
// Animations with a mirror take the mirror's values with their own direction
// and mirrored sprites.
void FillMirroredAnimations(TKestralune& db);

}  // namespace schema::upgrade

#pragma once
// The steps of the game data upgrade that live outside game_upgrade.cpp.
// Each runs on a database laid out for the file's data version; the
// dispatcher in game_upgrade.cpp calls them in increasing version order.
#include <cstdint>

class TKestralune;

namespace schema::upgrade {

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

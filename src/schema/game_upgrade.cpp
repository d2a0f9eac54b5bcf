/*
 * Brings loaded data to the form this program works with, by changing the objects in the database
 * in place. UpgradeGameData runs a ladder of steps, each guarded by the version the data was
 * loaded with; that number is not raised on the way, so old data passes through every later step
 * whose guard it meets, and a step may count on the results of earlier ones. Two groups run
 * whatever the version: group A in the middle of the ladder and group B at its end.
 * UpgradeSavegameData is a separate, shorter ladder that calls neither group.
 */
#include "schema/game_upgrade.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/log.h"
#include "objectmodel/database.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/type_group.h"
#include "schema/game_ids.h"
#include "schema/game_upgrade_steps.h"
#include "schema/schema_data.h"
#include "schema/upgrade_walk.h"

namespace schema {
namespace {

using namespace schema::id;
using upgrade::ForEach;
using upgrade::ForEachCommand;
using upgrade::Objects;
// The upgrade is part of loading, not an edit: its value writes notify no
// listener, as its link writes and new objects do not.
constexpr TSetMode kSet = kSetSilent;

// 20 * log10(ratio), the product in double precision, rounded in single
// precision half away from zero.
int32_t Decibels(float ratio) {
  // The ratio must be above zero, since the logarithm of zero is minus infinity and has no integer
  // value; VolumeDecibels sees to that. A ratio of 0.5 gives about -6.02 and so -6.
  const float db = static_cast<float>(20.0 * std::log10(static_cast<double>(ratio)));
  return static_cast<int32_t>(std::round(db));
}

// Walk steps scaled from per-mille of a frame to pixels per frame pause; each
// step takes the pause of its own sprite.
void RescaleWalkSteps(TKesObjRef& animation) {
  // Must run only once on an animation, because the result replaces the input in the same field
  // and a second run would scale it again.
  TFloatList steps;
  animation.GetFloats(AnimationWalkSteps, steps);
  TSpriteList sprites;
  animation.GetSprites(AnimationSprites, sprites);
  const bool individual = animation.GetBool(AnimationUseIndividualPause);
  const int32_t pause = animation.GetInt(AnimationPause);
  TFloatList rebuilt;
  for (size_t i = 0; i < sprites.size(); ++i) {
    if (i >= steps.size() || steps[i] == 0.0f) continue;
    const float v = static_cast<float>(individual ? sprites[i].GetPause() : pause);
    // A step of 50 with a pause of 100 becomes 50 / 1000 * 100 = 5.
    rebuilt.push_back(steps[i] / 1000.0f * v);
  }
  animation.SetFloats(AnimationWalkSteps, rebuilt, kSet);
}

// Adds whichever of the three named busses is missing. The name is the only test, so a bus that
// exists under one of these names keeps its settings, whatever its type. The list is read once;
// that is enough because the three names differ and a bus made here cannot match a later one.
void EveryLoadGroupB(TKestralune& db) {
  static const char16_t* const kBusNames[] = {u"eMusicVolume", u"eSoundVolume", u"eSpeechVolume"};
  TKesObjRefList busses = Objects(db, table::AudioBusses);
  for (const char16_t* name : kBusNames) {
    const TString wanted(name);
    bool found = false;
    for (const TKesObjRef& bus : busses) {
      if (TString(bus.GetName().ToWide()) == wanted) found = true;
    }
    if (found) continue;
    TKesObjRef bus = db.CreateObject(table::AudioBusses, db.GetGameObject(), GameAudioMixLinks, false);
    bus.SetInt(AudioBusType, 1, kSet);
    bus.SetName(wanted);
  }
}

// Group A: false when the game cannot start (no first character).
bool EveryLoadGroupA(TKestralune& db, bool skipGameChecks) {
  TKesObjRef game = db.GetGameObject();
  upgrade::PlaceObjectsOnWaySystems(db);
  // Values marked as random are drawn anew on each load, replacing the number stored in the data.
  ForEach(db, table::Values, [](TKesObjRef& value) {
    if (!value.GetBool(ValueRandom)) return;
    value.SetInt(
        ValueInt,
        RandomInRange(value.GetInt(ValueRandomMin), value.GetInt(ValueRandomMax), static_cast<uint32_t>(std::rand())),
        kSet);
  });
  const TPoint& resolution = game.GetPoint(GameWindowResolution);
  // Both distances come from the window size: 1200 x 800 gives 200 and 50. If either side is below
  // 1, both fall back to the fixed 100 and 30.
  const bool sized = resolution.x >= 1 && resolution.y >= 1;
  game.SetInt(GameHorizontalScrollDistance, sized ? resolution.x / 6 : 100, kSet);
  game.SetInt(GameVerticalScrollDistance, sized ? resolution.y / 16 : 30, kSet);
  // Skipping the checks still leaves the way system placement, random values and scroll distances
  // done; the mirrored animations, minimum pauses and first character test are left out.
  if (skipGameChecks) return true;
  upgrade::FillMirroredAnimations(db);
  ForEach(db, table::Animations, [](TKesObjRef& animation) {
    if (animation.GetInt(AnimationPause) < 15) animation.SetInt(AnimationPause, 15, kSet);
  });
  ForEachCommand(db, [](TKesObjRef& part, int32_t command) {
    // Only a part with ActionPartAltInt 0 holds an unscaled number, as the step below 110 shows. A
    // 2 stored with ActionPartAltInt 1 stands for 2000 and must not be raised to 15, so that step
    // has to come first for old data.
    if (command == 30 && part.GetInt(ActionPartAltInt) == 0 && part.GetInt(ActionPartInt) < 15)
      part.SetInt(ActionPartInt, 15, kSet);
  });
  // A game without scenes passes even when no first character is set.
  if (db.GetObjectCount(table::Scenes) > 0 && game.GetLink(GameFirstCharacter).IsNull()) {
    KES_LOG(kLogError, u"The game must have one character activated as first character in the game settings");
    return false;
  }
  return true;
}

}  // namespace

// Turns a percentage into whole decibels: 100 gives 0, 50 gives -6 and 10 gives -20. Zero and
// negative input are lifted to a ratio of 0.00001, which makes -100 the lowest result.
int32_t VolumeDecibels(int32_t percent) {
  const float ratio = static_cast<float>(percent) / 100.0f;
  return Decibels(ratio > 0.00001f ? ratio : 0.00001f);
}

// Both ends are included: for 1 to 6 and r = 10 the width is 6, the remainder 4 and the result 5.
// The width is computed in 64 bits because the full int32_t range has one value more than 32 bits
// can count.
int32_t RandomInRange(int32_t min, int32_t max, uint32_t r) {
  const int64_t width = static_cast<int64_t>(max) - min + 1;
  // The width is zero when max is min - 1, and a remainder by zero is undefined.
  if (width == 0) return min;
  // The remainder keeps the sign of r (never negative), as the range's own
  // arithmetic did for reversed ranges.
  return static_cast<int32_t>(min + static_cast<int64_t>(r) % std::llabs(width));
}

// Changes are made as the ladder goes and are not rolled back. A false for a too old version
// leaves the data untouched, but a false from group A comes after the steps up to 173 have already
// written to it.
bool UpgradeGameData(TKestralune& db, int32_t version, bool skipGameChecks) {
  if (version < kOldestGameDataVersion) {
    KES_LOG(kLogError,
            u"only games in Version >= 99 are supported... (please convert your game from 2.x to 3.0 with the "
            u"converter tool)");
    return false;
  }
  TKesObjRef game = db.GetGameObject();
  if (version < 100) {
    ForEach(db, table::Characters, [](TKesObjRef& c) {
      c.SetInt(CharacterVisibility, 100, kSet);
      c.SetInt(CharacterDestVisibility, 100, kSet);
    });
    ForEach(db, table::Objects, [](TKesObjRef& o) {
      o.SetInt(ObjectVisibility, 100, kSet);
      o.SetInt(ObjectDestVisibility, 100, kSet);
    });
    ForEach(db, table::Scenes, [](TKesObjRef& s) { s.SetInt(SceneBrightness, 100, kSet); });
    ForEach(db, table::Buttons, [](TKesObjRef& b) {
      // The order matters: ButtonType is saved to ButtonCommandType before the next line
      // overwrites it with ButtonAction.
      b.SetInt(ButtonCommandType, b.GetInt(ButtonType), kSet);
      b.SetInt(ButtonType, b.GetInt(ButtonAction), kSet);
      b.SetBool(ButtonUseOnCurrentCharacter, b.GetBool(ButtonUseOnOwnCharacter), kSet);
    });
    // The new flag is the inverse of the old one: a condition value of true becomes a negate of
    // false.
    ForEach(db, table::DialogParts,
            [](TKesObjRef& d) { d.SetBool(DialogPartConditionNegate, !d.GetBool(DialogPartConditionValue), kSet); });
    upgrade::Below100Commands(db);
    upgrade::Below100FontSpaces(db);
    game.SetInt(GameSceneComposedFiles, 0, kSet);
    game.SetInt(GameCharacterComposedFiles, 0, kSet);
    game.SetInt(GameMovieComposedFiles, 0, kSet);
    game.SetBool(GameKeepCharacterSpritesDuringMenus, true, kSet);
    ForEach(db, table::Interfaces, [](TKesObjRef& i) { i.SetBool(InterfaceVisible, true, kSet); });
    game.SetBool(GameAutoHideInterfacesInMenu, true, kSet);
    game.SetInt(GameDisableInteractionDuringAnim, 1, kSet);
    upgrade::Below100Texts(db);
    upgrade::Below100Cursors(db);
  }
  if (version < 101) {
    // Two pairs of commands become one command each with a switch in ActionPartInt: 1 and 2 turn
    // into 139 with 1 and 0, 3 and 4 into 140 with 1 and 0. The tests use the passed copy of the
    // old number, so writing the new command does not disturb them.
    ForEachCommand(db, [](TKesObjRef& p, int32_t c) {
      if (c == 1 || c == 2) {
        p.SetInt(ActionPartCommand, 139, kSet);
        p.SetInt(ActionPartInt, c == 1 ? 1 : 0, kSet);
      } else if (c == 3 || c == 4) {
        p.SetInt(ActionPartCommand, 140, kSet);
        p.SetInt(ActionPartInt, c == 3 ? 1 : 0, kSet);
      }
    });
    // Replaces the 1 that the step below 100 stores, so older data does not keep it.
    game.SetInt(GameDisableInteractionDuringAnim, 0, kSet);
    // The field may be absent from the layout of the loaded data, so its presence is tested before
    // it is read.
    if (upgrade::GameHasField(db, GameLeftMouseHolding) && game.GetInt(GameLeftMouseHolding) == 3)
      game.SetInt(GameLeftMouseHolding, 4, kSet);
  }
  if (version < 102) upgrade::Below102(db);
  if (version < 103) upgrade::Below103(db);
  if (version < 104) upgrade::Below104(db);
  if (version < 105) upgrade::Below105(db);
  if (version < 106) upgrade::Below106(db);
  if (version < 107) upgrade::Below107(db);
  if (version < 108) upgrade::Below108(db);
  if (version < 109) upgrade::Below109(db);
  if (version < 110) {
    // Splits the number of command 30 into an amount and a unit, where ActionPartAltInt 0 means
    // unscaled, 1 thousands and 2 sixty thousands. So 120000 becomes 2 with unit 2, 5000 becomes 5
    // with unit 1, and 1500 stays 1500 with unit 0.
    ForEachCommand(db, [](TKesObjRef& p, int32_t c) {
      if (c != 30) return;
      // A part with a link keeps its number as it is and gets unit 0.
      if (!p.GetLink(ActionPartLink).IsNull()) {
        p.SetInt(ActionPartAltInt, 0, kSet);
        return;
      }
      const int32_t t = p.GetInt(ActionPartInt);
      // The larger unit has to be tested first, because every multiple of 60000 is also a multiple
      // of 1000. Zero ends up here as well and is stored as 0 with unit 2.
      if (t % 60000 == 0) {
        p.SetInt(ActionPartInt, t / 60000, kSet);
        p.SetInt(ActionPartAltInt, 2, kSet);
      } else if (t % 1000 == 0) {
        p.SetInt(ActionPartInt, t / 1000, kSet);
        p.SetInt(ActionPartAltInt, 1, kSet);
      } else {
        p.SetInt(ActionPartAltInt, 0, kSet);
      }
    });
  }
  if (version < 111) upgrade::Below111(db);
  if (version < 112) upgrade::Below112(db);
  if (version < 113) upgrade::Below113(db);
  if (version < 114) upgrade::InterfaceClassesBelow114(db);
  if (version < 115) ForEach(db, table::Characters, [](TKesObjRef& c) { c.SetInt(CharacterTint, -1, kSet); });
  if (version < 118) game.SetInt(GamePictureCacheSize, 40, kSet);
  if (version < 119) game.SetInt(GameInterfaceComposedFiles, 0, kSet);
  if (version < 121) game.SetInt(GameGameComposedFiles, 0, kSet);
  if (version < 122) upgrade::Below122(db);
  if (version < 123) upgrade::Below123(db);
  if (version < 124) upgrade::Below124(db);
  if (version < 127) upgrade::Below127(db);
  if (version < 129) upgrade::Below129(db);
  if (version < 131) upgrade::Below131(db);
  if (version < 134) game.SetBool(GameVideosEncrypted, true, kSet);
  if (version < 135) upgrade::Below135(db);
  if (version < 137) game.SetInt(GameObjectTextOutput, 0, kSet);
  if (version < 140) upgrade::Below140(db);
  if (version < 142) upgrade::Below142(db);
  if (version < 144) upgrade::Below144(db);
  if (version < 147) {
    game.SetInt(GamePreloadPicThreads, 3, kSet);
    game.SetInt(GamePreloadedPicBufferSize, 16384, kSet);
    game.SetInt(GamePicBufferSize, 120000, kSet);
  }
  if (version < 149)
    ForEach(db, table::Characters, [](TKesObjRef& c) {
      c.SetPoint(CharacterActionDestPosition, TPoint{-1, -1}, kSet);
    });
  if (version < 152) upgrade::Below152(db);
  // The one step with a lower bound: data older than 151 does not get it. Version 151 itself
  // passes through the step below 152 first.
  if (version >= 151 && version <= 153) upgrade::Versions151To153(db);
  if (version < 159) upgrade::Below159(db);
  if (version < 160) upgrade::Below160(db, version);
  if (version < 163) upgrade::Below163(db);
  if (version < 164) game.SetInt(SpeakerSoundPanFactor, 8, kSet);
  if (version < 165) upgrade::Below165(db);
  if (version < 167) upgrade::Below167(db);
  if (version < 168) upgrade::Below168(db);
  if (version < 171) upgrade::Below171(db);
  if (version < 173) {
    game.SetInt(GameLeftHoldBehaviour, 0, kSet);
    game.SetInt(GameMiddleClickBehaviour, 0, kSet);
    game.SetInt(GameRightClickBehaviour, 0, kSet);
  }
  // The place in the ladder matters. Group A needs the units set below 110, and the walk step
  // scaling below 185 reads AnimationPause after group A has raised it to at least 15, unless the
  // checks are skipped. A false here also ends the load before the later steps and group B.
  if (!EveryLoadGroupA(db, skipGameChecks)) return false;
  if (version < 180) upgrade::BuildRulesBelow180(db);
  if (version < 183) game.SetBool(GameSmoothScrolling, true, kSet);
  if (version < 185) {
    ForEach(db, table::Outfits, [](TKesObjRef& outfit) {
      // Outfits with a sliding walk keep their steps, as do walk animations that have a mirror
      // link.
      if (outfit.GetBool(OutfitSlideWalkAnimation)) return;
      TKesObjRefList walks;
      outfit.GetLinks(OutfitWalkAnimations, walks, false);
      for (TKesObjRef& walk : walks) {
        if (walk.GetLink(AnimationMirror).IsNull()) RescaleWalkSteps(walk);
      }
    });
  }
  if (version < 187) {
    upgrade::ConditionListsBelow187(db);
    ForEachCommand(db, [](TKesObjRef& p, int32_t c) {
      // This fills a different field of command 59 than the volume conversion below 191, so the
      // two do not touch each other's value.
      if (c == 59) p.SetInt(ActionPartAltInt2, 3000, kSet);
    });
  }
  if (version < 190) ForEach(db, table::Outfits, [](TKesObjRef& o) { o.SetInt(OutfitModelTurnSpeed, 100, kSet); });
  // Converts percentages to decibels in the same fields, so it must not meet data already
  // converted: 50 becomes -6, and a second pass would turn -6 into -100.
  if (version < 191) {
    ForEach(db, table::Scenes,
            [](TKesObjRef& s) { s.SetInt(SceneMusicVolume, VolumeDecibels(s.GetInt(SceneMusicVolume)), kSet); });
    ForEach(db, table::AnimationFrames, [](TKesObjRef& f) {
      f.SetInt(AnimationFrameSoundVolume, VolumeDecibels(f.GetInt(AnimationFrameSoundVolume)), kSet);
    });
    ForEachCommand(db, [](TKesObjRef& p, int32_t c) {
      // Only these commands have their ActionPartInt converted as a volume; for the others the
      // field is left alone, since its meaning depends on the command.
      if (c == 24 || c == 59 || c == 72 || c == 77 || c == 166)
        p.SetInt(ActionPartInt, VolumeDecibels(p.GetInt(ActionPartInt)), kSet);
    });
  }
  if (version < 194) upgrade::AudioBusSettingsBelow194(db);
  if (version < 196) game.SetInt(GameLeftClickBehaviour, 1, kSet);
  if (version < 198) upgrade::ParticleComponentsBelow198(db);
  // Comes last, so the bus settings step below 194 has run before any missing bus is added here.
  EveryLoadGroupB(db);
  return true;
}

// Data of a later program cannot be brought down to this one.
bool SavegameVersionSupported(int32_t version) { return version <= kProgramDataVersion; }

// A newer savegame is refused before anything is written. There is no lower limit as for game
// data; the oldest savegames simply pass through all the steps.
bool UpgradeSavegameData(TKestralune& db, int32_t version) {
  if (!SavegameVersionSupported(version)) {
    KES_LOG(kLogError, "Savegame of data version %d is newer than this program (%d)", version, kProgramDataVersion);
    return false;
  }
  TKesObjRef game = db.GetGameObject();
  // A savegame keeps the layout of its own version, and the fields of the two
  // oldest steps may not exist there (or in that table at all); writing them
  // would warn once per object.
  auto has = [&db](int32_t tableIndex, int32_t field) {
    const TTypeGroup* layout = db.GetTableTypeGroup(tableIndex);
    return layout && layout->FindField(field) != nullptr;
  };
  if (version < 42) {
    // The layout belongs to the table and not to single objects, so it is asked once before the
    // loop, and the table is not walked at all when neither field exists.
    const bool opposite = has(table::Animations, PlayOppositeDirection);
    const bool frames = has(table::Animations, FrameCount);
    if (opposite || frames) {
      ForEach(db, table::Animations, [&](TKesObjRef& a) {
        if (opposite) a.SetBool(PlayOppositeDirection, a.GetBool(AnimationOppositeDirection), kSet);
        if (frames) a.SetInt(FrameCount, 0, kSet);
      });
    }
  }
  if (version < 47) {
    struct Default {
      int32_t field;
      int32_t value;
    };
    // Only the defaults whose field exists are kept, so the loop over the characters can write
    // without testing again.
    std::vector<Default> defaults;
    for (const Default d :
         {Default{CharacterInterfaceAlpha, 100}, Default{CharacterInventoryAlpha, 100}, Default{CharacterAlpha, 100},
          Default{CharacterDestAlpha, 100}, Default{CharacterTimeToDestAlpha, 0}}) {
      if (has(table::Characters, d.field)) defaults.push_back(d);
    }
    if (!defaults.empty()) {
      ForEach(db, table::Characters, [&](TKesObjRef& c) {
        for (const Default& d : defaults) c.SetInt(d.field, d.value, kSet);
      });
    }
    // The index -1 goes with a field of the game object itself, which is written directly and not
    // through a table walk.
    if (has(-1, GameSceneBrightness)) game.SetInt(GameSceneBrightness, 100, kSet);
  }
  if (version < 50) game.SetBool(GameScrollCenterCharacter, true, kSet);
  if (version < 59) game.SetInt(GameTextOutput, 0, kSet);
  if (version < 125) {
    // Active texts saved before 125 take their speaker as owner.
    ForEach(db, table::ActiveTexts, [](TKesObjRef& t) { t.SetLink(TextOwner, t.GetLink(TextSpeaker), false); });
  }
  if (version < 133)
    ForEach(db, table::ActiveAnimations, [](TKesObjRef& a) { a.SetBool(AnimationStartedByUser, true, kSet); });
  if (version < 155) ForEach(db, table::ActiveTexts, [](TKesObjRef& t) { t.SetInt(TextAlignment, 0, kSet); });
  return true;
}

}  // namespace schema

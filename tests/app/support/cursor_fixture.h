#pragma once
// What the cursor tests share: cursor objects with an active and an inactive
// animation over pictures the test writes, items with a picture, and the
// scene services answered by the real running-animation list (as the game
// runtime answers them), so that items and cursors play real animations.
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/support/picture_fixtures.h"
#include "pictures/support/picture_io_fixture.h"
#include "runtime/animations/running_animations.h"
#include "scene/entities/runtime_services.h"
#include "scene/scenes/scene_game_services.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/temp_tree.h"

namespace cursortest {

using namespace schema::id;
namespace table = schema::table;

struct Colour {
  uint8_t r, g, b;
};

struct RunningListServices : TSceneRuntimeServices {
  void ReleaseAnimationOwner(TDrawableAnimation* a, TEntity e) override { ::ReleaseAnimationOwner(a, e); }
  int32_t GetCharacterDirection(TEntity) override { return 0; }
  void UpdateAnimationPlacement(TEntity) override {}
  TDrawableAnimation* AddAnimation(const TKesObjRef& a, TEntity e, bool reversed, int32_t size,
                                   int32_t start) override {
    return ::AddAnimation(a, e, reversed, static_cast<float>(size), start);
  }
  TKestraluneObject* GetAnimationObject(TDrawableAnimation* a) override {
    return a ? static_cast<TGAnimation*>(a)->AnimationData().Get() : nullptr;
  }
};

// Items tell the interaction to forget their entity when deleted.
struct ForgettingGameServices : TSceneGameServices {
  void ForgetObject(TEntity e) override { forgotten.push_back(e); }
  std::vector<TEntity> forgotten;
};

class CursorObjects {
 public:
  explicit CursorObjects(gametest::TGameDb& db) : db_(db) {}

  // A w x h picture of one colour, at sprite offset (0, 0).
  TSprite Picture(const std::string& name, int32_t w, int32_t h, Colour c) {
    TRgbaImage image(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) image.Set(x, y, c.r, c.g, c.b);
    WritePictureFile(tree.At(name), image, false);
    TSprite sprite;
    sprite.SetPath(TCompactString(tree.Wide(name)));
    return sprite;
  }

  // An animation under `parent`'s `field` with one frame per sprite.
  TKesObjRef Animation(const char16_t* name, const TKesObjRef& parent, int32_t field,
                       const std::vector<TSprite>& frames, TPoint centre = TPoint(0, 0)) {
    TKesObjRef a = db_.Make(table::Animations, name, parent, field);
    TSpriteList sprites;
    for (const TSprite& s : frames) sprites.push_back(s);
    a.SetSprites(AnimationSprites, sprites, kSetSilent);
    a.SetInt(AnimationPause, 100, kSetSilent);
    a.SetInt(AnimationNumberOfLoops, 3, kSetSilent);
    a.SetPoint(AnimationCenter, centre, kSetSilent);
    return a;
  }

  // A cursor whose active animation shows `activeColour` and inactive one
  // `inactiveColour`, each `frames` frames of w x h.
  TKesObjRef Cursor(const std::string& name, Colour activeColour, Colour inactiveColour, int32_t w = 8,
                    int32_t h = 8, int32_t frames = 2, TPoint centre = TPoint(0, 0)) {
    TKesObjRef cursor = db_.Make(table::Cursors, TString(name.begin(), name.end()).c_str(), TKesObjRef(), GameCursors);
    std::vector<TSprite> active, inactive;
    for (int32_t i = 0; i < frames; ++i) {
      active.push_back(Picture(name + "_a" + std::to_string(i) + ".png", w, h, activeColour));
      inactive.push_back(Picture(name + "_i" + std::to_string(i) + ".png", w, h, inactiveColour));
    }
    // Made under the link fields, which then hold them.
    Animation(u"active", cursor, CursorActiveAnimation, active, centre);
    Animation(u"inactive", cursor, CursorInactiveAnimation, inactive, centre);
    return cursor;
  }

  // A scene object marked as item with a w x h picture.
  TKesObjRef Item(const std::string& name, int32_t w, int32_t h, Colour c) {
    TKesObjRef item = db_.Make(table::Objects, TString(name.begin(), name.end()).c_str());
    item.SetBool(ObjectIsItem, true, kSetSilent);
    item.SetInt(ObjectVisibility, 100, kSetSilent);
    item.SetInt(ObjectDestVisibility, 100, kSetSilent);
    item.SetFloat(ObjectScaleX, 1, kSetSilent);
    item.SetFloat(ObjectScaleY, 1, kSetSilent);
    TKesObjRef sprite = db_.Make(table::Sprites, u"sprite");
    sprite.SetSprite(SpriteSprite, Picture(name + ".png", w, h, c), kSetSilent);
    item.SetLinkValue(ObjectSprite, sprite.GetId(), false);
    return item;
  }

  TKesObjRef Button(const char16_t* name, const TKesObjRef& cursor) {
    TKesObjRef button = db_.Make(table::Buttons, name);
    if (!cursor.IsNull()) button.SetLinkValue(ButtonCursor, cursor.GetId(), false);
    return button;
  }

  TempTree tree;

 private:
  gametest::TGameDb& db_;
};

}  // namespace cursortest

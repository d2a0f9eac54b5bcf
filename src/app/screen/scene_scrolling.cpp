/*
 * Moves the view of the shown scene: at the screen edges, toward a requested point, after a
 * character, or in one jump. UpdateEdgeScrolling refreshes the smoothing flag and the
 * mouse-at-edge flag, and UpdateScrolling reads both, so following a character gives way while the
 * mouse rests at an edge. A requested point takes precedence over following, and `GameScrollTo`
 * stays set until neither axis has to move or ScrollToPoint jumps there. The position lives as
 * floats in the scene's RSceneScroll, which is looked up afresh in each call because the scene
 * control may have replaced the scene in between.
 */
#include "app/screen/scene_scrolling.h"

#include <algorithm>
#include <cmath>

#include "app/screen/scene_control.h"
#include "scene/entities/entity_components.h"
#include "scene/scenes/scene.h"
#include "schema/game_ids.h"

using namespace schema::id;

namespace {

// Turns the distance left, counted in steps, into a share of full speed: 40 steps or more give 1,
// 20 give 0.5. With 16 ms at the default speed of 0.3 a step is 4.8 pixels, so slowing begins 192
// pixels before the target.
constexpr float kPointRate = 0.025f;

// Summed in 64 bits so that large values cannot overflow. The outer max lets `low` win over a
// negative extent: low 0 and extent -10 give 0.
float Clamp(float v, int32_t low, int32_t extent) {
  const float high = static_cast<float>(static_cast<int64_t>(low) + extent);
  return std::max(static_cast<float>(low), std::min(v, high));
}

int32_t Trunc(float v) { return static_cast<int32_t>(v); }

bool IsEmptyRect(const TRect& r) { return r.width <= 0 || r.height <= 0; }

}  // namespace

TSceneScrolling::TSceneScrolling(TSceneControlServices& services, TSceneControl& control)
    : services_(services), control_(control) {}

RSceneScroll* TSceneScrolling::ShownScroll() const {
  THScene* scene = control_.GetScene();
  return scene ? scene->GetSceneScroll() : nullptr;
}

TRect TSceneScrolling::FrameOf(const TCharacterView& view) {
  if (IsEmptyRect(view.frame)) return TRect(view.position.x, view.position.y, 0, 0);
  return view.frame;
}

// The scroll keeps its fraction so that moves under one pixel add up over frames, while the game's
// property gets whole pixels: 12.7 is published as 12.
void TSceneScrolling::StorePosition(RSceneScroll& scroll, float x, float y) {
  scroll.scrollX = x;
  scroll.scrollY = y;
  TKesObjRef game = services_.GetGameObject();
  game.SetPoint(GameScrollPosition, TPoint(Trunc(x), Trunc(y)), kSetSilent);
}

bool TSceneScrolling::UpdateScrolling(int32_t milliseconds) {
  TKesObjRef game = services_.GetGameObject();
  THScene* shown = control_.GetScene();
  RSceneScroll* scroll = ShownScroll();
  if (!shown || !scroll) return false;
  const TKesObjRef sceneObject = shown->GetScene();
  const bool toPoint = game.GetBool(GameScrollTo);
  // Only following has these conditions; a requested point skips them. `cursorAtEdge_` starts
  // true, so following waits until UpdateEdgeScrolling has run.
  if (!toPoint) {
    const TKesObjRef current = game.GetLink(GameCurrentCharacter);
    if (cursorAtEdge_ || current.IsEmpty() || !current.GetLink(CharacterScene).Equals(sceneObject)) return false;
  }
  TCharacterView character;
  // Returning here leaves `GameScrollTo` untouched, so a scroll toward a point stays pending
  // through a menu, transition or video.
  if (shown->IsMenu() || control_.IsTransitionRunning() || services_.IsVideoPlaying()) return false;
  const TKesObjRef scrollCharacter = game.GetLink(GameScrollCharacter);
  if (scrollCharacter.IsEmpty() || !services_.GetCharacterView(scrollCharacter, character)) return false;

  float x = scroll->scrollX, y = scroll->scrollY;
  const int32_t pw = scroll->pictureWidth, ph = scroll->pictureHeight;
  const int32_t sw = scroll->screenWidth, sh = scroll->screenHeight;
  const TPoint target = game.GetPoint(GameScrollToPoint);
  const TRect rect = FrameOf(character);
  const float step = static_cast<float>(milliseconds) * edgeScrollSpeed_;
  const int32_t dh = game.GetInt(GameHorizontalScrollDistance), dv = game.GetInt(GameVerticalScrollDistance);
  const float s = kSmoothing;
  bool moved = false;

  if (toPoint) {
    // The rates below divide by the step; a frame without a step moves
    // nothing and the scroll stays pending.
    if (!(step > 0)) {
      StorePosition(*scroll, x, y);
      return false;
    }
    const float tx = static_cast<float>(target.x), ty = static_cast<float>(target.y);
    // Needs picture left beyond the right border of the view. For a target past the picture this
    // fails once the border is reached, so the scroll ends there instead of staying pending.
    if (static_cast<float>(pw) > static_cast<float>(sw) + x && x < tx) {
      // Snapping leaves `moved` false, so this axis counts as finished in the same frame.
      if (target.x < Trunc(step * 0.1f + x)) {
        vx_ = 0;
        x = tx;
      } else {
        // The nearer of picture border and target sets the speed. With 96 pixels to the target and
        // a step of 4.8, b is 96 / 4.8 * 0.025 = 0.5; from rest `vx_` becomes 0.05 and the view
        // moves 0.24 pixels.
        const float a = std::min(1.0f, (static_cast<float>(pw) - (static_cast<float>(sw) + x)) / step * kPointRate);
        const float b = std::fabs(tx - x) / step * kPointRate;
        vx_ = (1 - s) * vx_ + std::min(a, b) * s;
        if (smoothScrolling_) {
          x += vx_ * step;
        } else {
          vx_ = 1;
          x += step;
        }
        moved = true;
      }
    } else if (x > 0 && x > tx) {
      if (Trunc(x - step * 0.1f) < target.x) {
        vx_ = 0;
        x = tx;
      } else {
        const float a = std::min(1.0f, x / step * kPointRate);
        const float b = std::fabs(tx - x) / step * kPointRate;
        vx_ = (1 - s) * vx_ - std::min(a, b) * s;
        if (smoothScrolling_) {
          x += vx_ * step;
        } else {
          vx_ = -1;
          x -= step;
        }
        moved = true;
      }
    }
    // Vertically in whole steps.
    if (static_cast<float>(ph) > static_cast<float>(sh) + y && y < ty) {
      // A vertical move returns before the check for the end of the scroll, so `GameScrollTo`
      // stays set. The x worked out above is stored along with it.
      if (target.y >= Trunc(step * 0.1f + y)) {
        StorePosition(*scroll, x, y + step);
        return true;
      }
      y = ty;
    } else if (y > 0 && y > ty) {
      if (Trunc(y - step * 0.1f) >= target.y) {
        StorePosition(*scroll, x, y - step);
        return true;
      }
      y = ty;
    }
    // Neither axis moved, so the request is done. Edge scrolling, paused by
    // OnScrollToPointChanged, returns to the scene's own setting.
    if (!moved) {
      game.SetBool(GameScrollTo, false, kSetSilent);
      scroll->scrollOnEdges = sceneObject.GetBool(SceneScrollOnEdges) ? 1 : 0;
    }
  } else if (game.GetBool(GameScrollCenterCharacter)) {
    // Taken wide: the frame follows the character's size and position,
    // which data and scripts set freely, so it may lie far off the scene.
    const int64_t wx =
        std::max<int64_t>(0, std::min<int64_t>(int64_t{rect.x} + rect.width / 2 - sw / 2, int64_t{pw} - sw));
    // A frame at y 500 with height 100, a screen of 480 and a picture of 960 give 500 + 50 - 240 =
    // 310. The outer max yields 0 when the picture is smaller than the screen.
    const int64_t wy =
        std::max<int64_t>(0, std::min<int64_t>(int64_t{rect.y} + rect.height / 2 - sh / 2, int64_t{ph} - sh));
    const float right = static_cast<float>(int64_t{rect.x} + rect.width - 1);
    const float bottom = static_cast<float>(int64_t{rect.y} + rect.height - 1);
    // Retargets only when the frame, widened by the scroll distances, leaves the view. With x 0, a
    // screen 640 wide and a distance of 50, a right border at 599 reaches 649 and retargets; one
    // at 580 reaches 630 and does not. The view still travels on to the last target.
    if (right + dh - x > sw || static_cast<float>(int64_t{rect.x} - dh) - x < 0 || bottom + dv - y > sh ||
        static_cast<float>(int64_t{rect.y} - dv) - y < 0) {
      followTarget_ = TPoint(static_cast<int32_t>(wx), static_cast<int32_t>(wy));
    }
    if (x != static_cast<float>(followTarget_.x) || y != static_cast<float>(followTarget_.y)) {
      float dx = static_cast<float>(followTarget_.x) - x, dy = static_cast<float>(followTarget_.y) - y;
      // A tenth of the way per frame, capped below at one step: with a step of 4.8 the view keeps
      // full speed until 48 pixels are left, then eases out.
      if (smoothScrolling_) {
        dx *= 0.1f;
        dy *= 0.1f;
      }
      const float length = std::sqrt(dx * dx + dy * dy);
      if (step < length) {
        dx = dx / length * step;
        dy = dy / length * step;
      }
      x += dx;
      y += dy;
    }
    x = Clamp(x, scroll->area.x, scroll->area.width);
    y = Clamp(y, scroll->area.y, scroll->area.height);
  }
  StorePosition(*scroll, x, y);
  return moved;
}

void TSceneScrolling::UpdateEdgeScrolling(int32_t milliseconds) {
  if (services_.IsQuitRequested()) return;
  TKesObjRef game = services_.GetGameObject();
  smoothScrolling_ = game.GetBool(GameSmoothScrolling);
  // Cleared before the test for edge scrolling, so a scene without it does not hold back the
  // following of a character.
  cursorAtEdge_ = false;
  RSceneScroll* scroll = ShownScroll();
  if (!scroll || !scroll->scrollOnEdges) return;
  float x = scroll->scrollX, y = scroll->scrollY;
  const int32_t pw = scroll->pictureWidth, ph = scroll->pictureHeight;
  const int32_t dh = game.GetInt(GameCursorHorizontalScrollDistance);
  const int32_t dv = game.GetInt(GameCursorVerticalScrollDistance);
  const TPoint mouse = services_.GetMousePosition();
  const TPoint resolution = services_.GetResolution();
  const int32_t W = resolution.x, H = resolution.y;
  // The limits themselves count as edge, as in `axis`: with a width of 640 and a distance of 10, x
  // 10 and 630 are at the edge, 11 to 629 are not.
  cursorAtEdge_ = !(dh < mouse.x && mouse.x < W - dh && dv < mouse.y && mouse.y < H - dv);
  const float step = static_cast<float>(milliseconds) * edgeScrollSpeed_;
  const float s = kSmoothing;
  const bool smooth = smoothScrolling_;

  // One axis; only the far edges (right, bottom) coast after the mouse left.
  auto axis = [&](int32_t m, int32_t size, int32_t distance, int32_t picture, float& v, float& p) {
    if (m >= size - distance && static_cast<float>(picture) > static_cast<float>(size) + p) {
      // Smoothing closes a tenth of the gap to full speed per frame: 0.1, 0.19, 0.271.
      v = smooth ? (1 - s) * v + s : 1.0f;
      p += step * v;
    } else if (m <= distance && p > 0) {
      v = smooth ? (1 - s) * v - s : -1.0f;
      p += step * v;
    } else {
      v = (1 - s) * v;
      if (!smooth) {
        v = 0;
      } else if (v > 0) {
        // Coasting does not test the picture's border; the clamp after both axes keeps the view
        // inside the scrollable area.
        p += step * v;
      }
    }
  };
  axis(mouse.x, W, dh, pw, vx_, x);
  axis(mouse.y, H, dv, ph, vy_, y);
  scroll->scrollX = Clamp(x, scroll->area.x, scroll->area.width);
  scroll->scrollY = Clamp(y, scroll->area.y, scroll->area.height);
}

void TSceneScrolling::SetFollowState(const TKesObjRef& character) {
  TKesObjRef game = services_.GetGameObject();
  THScene* shown = control_.GetScene();
  RSceneScroll* scroll = ShownScroll();
  if (!shown || !scroll || shown->IsMenu()) return;
  const TKesObjRef scrollCharacter = game.GetLink(GameScrollCharacter);
  TCharacterView view;
  if (scrollCharacter.IsEmpty() || !scrollCharacter.Equals(character)) return;
  if (!game.GetBool(GameScrollCenterCharacter)) return;
  if (!services_.GetCharacterView(scrollCharacter, view) || !view.scene.Equals(shown->GetScene())) return;
  const TRect rect = FrameOf(view);
  const float x = scroll->scrollX, y = scroll->scrollY;
  const int32_t pw = scroll->pictureWidth, ph = scroll->pictureHeight;
  const int32_t sw = scroll->screenWidth, sh = scroll->screenHeight;
  const int32_t dh = game.GetInt(GameHorizontalScrollDistance), dv = game.GetInt(GameVerticalScrollDistance);
  const float right = static_cast<float>(int64_t{rect.x} + rect.width - 1);
  const float bottom = static_cast<float>(int64_t{rect.y} + rect.height - 1);
  // A direction is set only when the frame passes a border and the picture continues there: 2
  // right, 1 left, 3 up, 4 down. If neither test of an axis holds, its property keeps its value.
  if (static_cast<float>(pw) > static_cast<float>(sw) + x && right + dh - x > sw) {
    game.SetInt(GameScrollDirectionHorizontal, 2, kSetSilent);
  } else if (x > 0 && static_cast<float>(int64_t{rect.x} - dh) - x < 0) {
    game.SetInt(GameScrollDirectionHorizontal, 1, kSetSilent);
  }
  if (y > 0 && static_cast<float>(int64_t{rect.y} - dv) - y < 0) {
    game.SetInt(GameScrollDirectionVertical, 3, kSetSilent);
  } else if (static_cast<float>(ph) > static_cast<float>(sh) + y && bottom + dv - y > sh) {
    game.SetInt(GameScrollDirectionVertical, 4, kSetSilent);
  }
  // Taking the present position as target keeps UpdateScrolling from travelling to a target left
  // over from before.
  followTarget_ = TPoint(std::max(0, Trunc(std::min(x, static_cast<float>(pw - sw)))),
                         std::max(0, Trunc(std::min(y, static_cast<float>(ph - sh)))));
}

void TSceneScrolling::CenterOnCharacter() {
  TKesObjRef game = services_.GetGameObject();
  THScene* shown = control_.GetScene();
  RSceneScroll* scroll = ShownScroll();
  const TKesObjRef current = game.GetLink(GameCurrentCharacter);
  TCharacterView view;
  if (shown && scroll && !current.IsEmpty() && services_.GetCharacterView(current, view) &&
      view.scene.Equals(shown->GetScene()) && !(view.position.x == -1 && view.position.y == -1)) {
    scroll->scrollX = Clamp(static_cast<float>(view.position.x - (scroll->screenWidth >> 1)), scroll->area.x,
                            scroll->area.width);
    // The middle of the frame if there is one, else the position: frame y 200, height 100 and a
    // screen of 480 give 50 + 200 - 240 = 10.
    const int32_t y = view.frame.width <= 0 || view.frame.height <= 0
                          ? view.position.y - (scroll->screenHeight >> 1)
                          : (view.frame.height >> 1) + view.frame.y - (scroll->screenHeight >> 1);
    scroll->scrollY = Clamp(static_cast<float>(y), scroll->area.y, scroll->area.height);
  }
  // Runs even when there was no character to centre on, so the directions are reset and the
  // position published in either case.
  game.SetInt(GameScrollDirectionHorizontal, 0, kSetSilent);
  game.SetInt(GameScrollDirectionVertical, 0, kSetSilent);
  if (scroll) game.SetPoint(GameScrollPosition, TPoint(Trunc(scroll->scrollX), Trunc(scroll->scrollY)), kSetSilent);
}

void TSceneScrolling::JumpTo(const TPoint& point) {
  RSceneScroll* scroll = ShownScroll();
  if (!scroll) return;
  StorePosition(*scroll, Clamp(static_cast<float>(point.x), scroll->area.x, scroll->area.width),
                Clamp(static_cast<float>(point.y), scroll->area.y, scroll->area.height));
}

void TSceneScrolling::ScrollToPoint() {
  TKesObjRef game = services_.GetGameObject();
  // The jump comes first so that centring has the last word when following is on; if it finds no
  // character in the scene, the point stands.
  JumpTo(game.GetPoint(GameScrollToPoint));
  if (game.GetBool(GameScrollCenterCharacter)) CenterOnCharacter();
  game.SetBool(GameScrollTo, false, kSetSilent);
  // The scroll toward the point has ended here too: edge scrolling resumes.
  THScene* shown = control_.GetScene();
  if (RSceneScroll* scroll = ShownScroll())
    scroll->scrollOnEdges = shown && shown->GetScene().GetBool(SceneScrollOnEdges) ? 1 : 0;
}

void TSceneScrolling::OnScrollToPointChanged() {
  services_.GetGameObject().SetBool(GameScrollTo, true, kSetSilent);
  if (RSceneScroll* scroll = ShownScroll()) scroll->scrollOnEdges = 0;
}

#pragma once
// Scrolling of the shown scene, over its entity's RSceneScroll: toward a
// point a script or action asked for (`GameScrollTo`, `GameScrollToPoint`),
// after the scroll character when it nears the border of the view
// (`GameScrollCenterCharacter`), and at the screen edges while the mouse
// rests there (`SceneScrollOnEdges`). The velocities survive from frame to
// frame and are shared by the edge scrolling and the scroll toward a point.
// Main thread only.
#include <cstdint>

#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"

class TSceneControl;
class TSceneControlServices;
struct RSceneScroll;
struct TCharacterView;

class TSceneScrolling {
 public:
  static constexpr float kSmoothing = 0.1f;

  TSceneScrolling(TSceneControlServices& services, TSceneControl& control);

  // Toward a point, or after the character; true when it moved toward the
  // point.
  bool UpdateScrolling(int32_t milliseconds);
  void UpdateEdgeScrolling(int32_t milliseconds);
  // Scroll directions and follow target for the scroll character.
  void SetFollowState(const TKesObjRef& character);
  // The current character in the middle of the view.
  void CenterOnCharacter();
  // Jumps to `GameScrollToPoint` (a skipped cutscene).
  void ScrollToPoint();
  // Jumps to `point`, clamped to the scrollable area.
  void JumpTo(const TPoint& point);
  // `GameScrollToPoint` was written: the scroll toward it starts and edge
  // scrolling pauses until it has ended.
  void OnScrollToPointChanged();

  // `GameScrollSpeed` / 1000.
  void SetEdgeScrollSpeed(float speed) { edgeScrollSpeed_ = speed; }
  float GetEdgeScrollSpeed() const { return edgeScrollSpeed_; }
  bool IsSmoothScrolling() const { return smoothScrolling_; }
  bool IsCursorAtEdge() const { return cursorAtEdge_; }
  float GetVelocityX() const { return vx_; }
  float GetVelocityY() const { return vy_; }
  const TPoint& GetFollowTarget() const { return followTarget_; }

 private:
  RSceneScroll* ShownScroll() const;
  // The character's frame rectangle, or a zero-size one at its position.
  static TRect FrameOf(const TCharacterView& view);
  void StorePosition(RSceneScroll& scroll, float x, float y);

  TSceneControlServices& services_;
  TSceneControl& control_;
  float vx_ = 0, vy_ = 0;
  TPoint followTarget_{0, 0};
  float edgeScrollSpeed_ = 0.3f;
  bool smoothScrolling_ = true;
  bool cursorAtEdge_ = true;
};

/*
 * Draws two debugging layers onto an overlay canvas: the interaction areas of the entity world,
 * and the walk triangles, borders and paths of the shown scene's characters. Two global flags
 * switch the layers, and both are read again at each draw. The argument-free entry point builds a
 * canvas from the installed services and passes it to the overload that picks the layers. The way
 * layer also blinks a cross at the last unreachable walk target, timed by a replaceable clock
 * whose start is kept between draws.
 */
#include "devtools/console/debug_overlays.h"

#include <atomic>
#include <chrono>
#include <string>

#include "devtools/console/overlay_canvas.h"
#include "devtools/devtools_services.h"
#include "render/graphics_manager.h"
#include "render/vector_math.h"
#include "runtime/characters/character.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_world.h"
#include "scene/polygon_tools.h"
#include "scene/scenes/scene.h"
#include "scene/way_system.h"
#include "schema/game_ids.h"

bool ShowInteractionAreaOverlay = false;
bool ShowWaySystemOverlay = false;

namespace {

// Colours hold red in the low byte and blue in the high one, so 0x00FFFF is red plus green, which
// gives yellow.
constexpr int32_t kRed = 0x0000FF;
constexpr int32_t kYellow = 0x00FFFF;
constexpr int32_t kGreen = 0x00FF00;
constexpr int32_t kBlue = 0xFF0000;
constexpr int32_t kCyan = 0xFFFF00;

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::atomic<int64_t (*)()> blinkClock{&SteadyMs};
// The blink phase counts from the first draw that has a target; a later target joins the running
// phase.
bool blinkStarted = false;
int64_t blinkStart = 0;

// The third component of 1 lets the matrix's translation take effect. The casts cut toward zero,
// so 10.9 becomes 10 and -10.9 becomes -10.
TPoint Map(const TMatrix3& m, const TPoint& p) {
  const TVector3 v = TMatrix3::Transform(m, TVector3(float(p.x), float(p.y), 1.0f));
  return TPoint(int32_t(v.x), int32_t(v.y));
}

TString Decimal(int32_t value) { return TString::ConstructFromUtf8(std::to_string(value)); }

}  // namespace

void DrawInteractionAreaOverlay(TOverlayCanvas& canvas, const TPoint& mouse) {
  TEntityWorld& world = GetEntityWorld();
  TComponentPool<EInteractionArea>* areas = world.FindPool<EInteractionArea>();
  if (!areas) return;
  for (size_t i = 0; i < areas->Size(); ++i) {
    const TEntity e = areas->At(i);
    const EParent* parent = world.TryGet<EParent>(e);
    // An area needs both a parent and the active component to be drawn; a transform is optional.
    if (!parent || !world.Has<EActive>(e)) continue;
    const EInteractionArea& area = areas->ValueAt(i);
    const RTransform* transform = world.TryGet<RTransform>(e);
    const TMatrix3 m = transform ? transform->matrix : TMatrix3();
    if (area.polygons) {
      for (size_t p = 0; p < area.polygons->Size(); ++p) {
        std::vector<TPoint> mapped;
        for (const TPoint& point : (*area.polygons)[p]) mapped.push_back(Map(m, point));
        canvas.DrawPolygon(mapped, kRed, 1.0f);
      }
    }
    const TPoint local = Map(m, mouse);
    const TRect& r = area.bounds;
    const TPoint a = Map(m, TPoint(r.x, r.y));
    const TPoint b = Map(m, TPoint(r.x + r.width, r.y + r.height));
    const bool inside = r.Contains(local);
    // The size comes from the two mapped corners, so scaling carries over: under a matrix that
    // doubles both axes, a 30 x 40 area gives a 60 x 80 box.
    canvas.DrawRect(TRect(a.x, a.y, b.x - a.x, b.y - a.y), inside ? kYellow : kRed, 1.0f);
    // The bounds alone turn the box yellow; the parent's number also needs a hit in the polygons.
    if (inside && area.polygons && IsPointInPolygonList(local, *area.polygons))
      canvas.DrawText(Decimal(parent->Parent), TPoint(r.x, r.y));
  }
}

namespace {

void DrawWalkTargetCross(TOverlayCanvas& canvas) {
  const TPoint target = TGCharacter::GetLastUnreachableDestination();
  // An x of -1 means there is no unreachable destination to mark.
  if (target.x == -1) return;
  const int64_t now = blinkClock.load()();
  if (!blinkStarted) {
    blinkStarted = true;
    blinkStart = now;
  }
  // Shown for the first 300 ms of each 600 ms: at 700 ms the remainder is 100 and the cross is
  // drawn, at 450 ms it is not.
  if ((now - blinkStart) % 600 >= 300) return;
  // Black goes first and one pixel lower, so the white cross lands on top with a shadow under it.
  for (const auto& [offset, colour] : {std::pair{1, 0x000000}, std::pair{0, 0xFFFFFF}}) {
    const TPoint t(target.x, target.y + offset);
    canvas.DrawLine(TPoint(t.x + 6, t.y + 6), TPoint(t.x - 6, t.y - 6), colour, 1.0f);
    canvas.DrawLine(TPoint(t.x - 6, t.y + 6), TPoint(t.x + 6, t.y - 6), colour, 1.0f);
  }
}

void DrawMarker(TOverlayCanvas& canvas, const TPoint& p, int32_t colour) {
  constexpr int32_t s = 5;
  canvas.DrawRect(TRect(p.x - s, p.y - s, 2 * s, 2 * s), colour, 1.0f);
}

}  // namespace

void DrawWaySystemOverlay(TOverlayCanvas& canvas, const RSceneScroll* scroll,
                          const std::vector<TGCharacter*>& characters, const TPoint& mouse) {
  // Set before the early return, so the canvas gets this projection even when there are no
  // characters. Without a scroll the offset is zero.
  canvas.SetProjection(scroll ? 0.0f - scroll->scrollX : 0.0f, scroll ? 0.0f - scroll->scrollY : 0.0f);
  if (characters.empty() || !characters.front()) return;
  // Triangles and borders come from the first character's way system, while the paths below come
  // from each character's own.
  const TGWaySystem& ways = characters.front()->GetWaySystem();
  for (const TWayTriangle* triangle : ways.GetTriangles()) {
    if (!triangle) continue;
    const TPoint a(int32_t(triangle->p1.x), int32_t(triangle->p1.y));
    const TPoint b(int32_t(triangle->p2.x), int32_t(triangle->p2.y));
    const TPoint c(int32_t(triangle->p3.x), int32_t(triangle->p3.y));
    const bool hovered = TGWaySystem::IsInsideTriangle(*triangle, mouse);
    canvas.FillTriangle(a, b, c, hovered ? kGreen : kRed, 0.1f);
    canvas.DrawLine(a, b, kRed, 0.4f);
    canvas.DrawLine(b, c, kRed, 0.4f);
    canvas.DrawLine(c, a, kRed, 0.4f);
  }
  const TPolygonList& borders = ways.GetBorders();
  for (size_t i = 0; i < borders.Size(); ++i) canvas.DrawPolygon(borders[i], kGreen, 1.0f);
  DrawWalkTargetCross(canvas);
  for (TGCharacter* character : characters) {
    if (!character) continue;
    const TPoint p = character->GetPosition();
    const TPoint d = character->GetPoint(schema::id::CharacterDestination);
    DrawMarker(canvas, p, kCyan);
    DrawMarker(canvas, d, kYellow);
    canvas.DrawText(Decimal(p.y), TPoint(p.x + 10, p.y + 10));
    const std::vector<TPoint>& path = character->GetWaySystem().GetPath();
    // With no path, a character gets just its two markers and the label with its y position.
    if (path.empty()) continue;
    canvas.DrawLine(p, path.front(), kBlue, 1.0f);
    for (size_t i = 1; i < path.size(); ++i) canvas.DrawLine(path[i - 1], path[i], kBlue, 1.0f);
    // The path's points are joined to the position at one end and the destination at the other, so
    // a single-point path still gives two lines.
    canvas.DrawLine(path.back(), d, kBlue, 1.0f);
  }
}

void DrawDebugOverlays(TDevToolsServices& services, TOverlayCanvas& canvas) {
  if (!ShowInteractionAreaOverlay && !ShowWaySystemOverlay) return;
  // Both overlays show the shown scene; without one there is nothing to show.
  TGScene* scene = services.GetShownScene();
  if (!scene) return;
  // Drawn before the way system, which changes the canvas projection and does not put it back; the
  // other order would shift these areas by the scene scroll.
  if (ShowInteractionAreaOverlay) DrawInteractionAreaOverlay(canvas, services.GetCursorPosition());
  if (ShowWaySystemOverlay)
    DrawWaySystemOverlay(canvas, scene->GetSceneScroll(), scene->GetCharactersOnScene(),
                         services.GetLastMouseMovePosition());
}

void DrawDebugOverlays() {
  TDevToolsServices* services = GetDevToolsServices();
  if (!services || !GraphicsManager) return;
  TGraphicsCanvas canvas(GraphicsManager, services->GetDevToolsFontManager());
  DrawDebugOverlays(*services, canvas);
}

void SetOverlayBlinkClock(int64_t (*milliseconds)()) {
  // Null brings back the steady clock.
  blinkClock.store(milliseconds ? milliseconds : &SteadyMs);
  // Makes the next draw take a new start time, since a start read from the previous clock cannot
  // be compared with the new one.
  blinkStarted = false;
}

// Way systems from arbitrary bytes: a border with separators (small and, now
// and then, extreme coordinates), way points with sizes and relations, then
// queries through Build, FindPath, FindWalkablePointTowards,
// SnapToWalkableArea and StepAlongPath, the walks up to a step bound. A
// non-finite position traps.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "foundation/log.h"
#include "scene/polygon_tools.h"
#include "scene/support/way_fixture.h"
#include "scene/way_system.h"

namespace {

// Builds a way system from the input and then walks through it, trapping on any position, scale or
// direction out of range. TBytes decodes coordinates, the fixture stores border, points and
// relations in a database object, and TGWaySystem is built from that. Each query sets a path or a
// direct destination, and WalkToTheEnd follows it through StepAlongPath. The same TGWaySystem
// serves all queries of an input, so a later one meets the state an earlier one left.
class TBytes {
 public:
  TBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Takes three bytes whatever the kind, so changing the kind does not shift the meaning of the
  // bytes after it. Three kinds in 32 give an extreme or the separator; the others stay between
  // -2047 and 2047.
  int32_t Coordinate() {
    const uint8_t kind = Byte();
    const int16_t small = static_cast<int16_t>(Byte() | (Byte() << 8));
    switch (kind % 32) {
      case 0:
        return std::numeric_limits<int32_t>::min();
      case 1:
        return std::numeric_limits<int32_t>::max();
      case 2:
        return kPolygonSeparator;
      default:
        return small % 2048;
    }
  }
  // x is read in a statement of its own because C++ leaves the order of evaluating arguments open,
  // and the same input must give the same point everywhere.
  TPoint Point() {
    const int32_t x = Coordinate();
    return TPoint(x, Coordinate());
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void Check(float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) __builtin_trap();
}

// StepAlongPath changes x, y and direction in place, and each result is checked, the last one
// included. Running out of the 3000 steps is no failure; the bound only keeps a walk that never
// arrives from hanging the run.
void WalkToTheEnd(TGWaySystem& ways, TPoint from, float step) {
  float x = static_cast<float>(from.x), y = static_cast<float>(from.y);
  int32_t direction = 0;
  for (int i = 0; i < 3000; ++i) {
    const bool arrived = ways.StepAlongPath(x, y, direction, step);
    Check(x, y);
    if (direction < 0 || direction >= 360) __builtin_trap();
    if (arrived) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (SetLogLevel(-1), true);
  (void)quiet;
  TBytes in(data, size);
  // One database for the whole run; each input gets a new way system.
  static scenetest::TWayFixture& fixture = *new scenetest::TWayFixture();
  fixture.RenewWaySystem();

  std::vector<TPoint> border;
  const size_t borderCount = in.Byte() % 160;
  for (size_t i = 0; i < borderCount && !in.Empty(); ++i) {
    const uint8_t control = in.Byte();
    // One control byte in nine, such as 0, 9 or 18, ends the current outline. Separators may thus
    // come first, last or in a row.
    border.push_back(control % 9 == 0 ? TPoint(kPolygonSeparator, kPolygonSeparator) : in.Point());
  }
  fixture.SetBorder(border);

  std::vector<TKesObjRef> points;
  const size_t pointCount = in.Byte() % 24;
  for (size_t i = 0; i < pointCount && !in.Empty(); ++i) {
    const TPoint at = in.Point();
    const int8_t scale = static_cast<int8_t>(in.Byte());
    // Negative bytes all become -1, the others 0 to 381 in steps of 3: byte 200 is -56 and gives
    // -1, byte 40 gives 120.
    points.push_back(fixture.AddPoint(at, scale < 0 ? -1 : scale * 3));
  }
  for (size_t i = 0; i < points.size(); ++i) {
    // 24 bits cover the at most 23 points, which also keeps the shift below in range. Bit j of
    // point i's mask relates i to j in that direction only, and a point may be related to itself.
    const uint32_t mask = in.Byte() | (uint32_t(in.Byte()) << 8) | (uint32_t(in.Byte()) << 16);
    for (size_t j = 0; j < points.size(); ++j) {
      if (mask & (1u << j)) fixture.RelateOneWay(points[i], points[j]);
    }
  }

  TGWaySystem ways;
  // Has to follow the border, the points and their relations, since it reads them from the
  // fixture's object.
  ways.Build(fixture.waySystem);
  ways.BuildScaleTable();
  for (int query = 0; query < 8 && !in.Empty(); ++query) {
    const uint8_t op = in.Byte();
    const TPoint start = in.Point(), wished = in.Point();
    // Ranges from 0.25 to 32.125 and so is never 0, which would leave a walk standing still.
    const float step = 0.25f + static_cast<float>(in.Byte()) / 8;
    const float scale = ways.GetScaleAt(start);
    if (!std::isfinite(scale) || scale < 0) __builtin_trap();
    switch (op % 4) {
      case 0: {
        // Without points the target is an empty reference, which also avoids a remainder by zero.
        const TKesObjRef target = points.empty() ? TKesObjRef() : points[in.Byte() % points.size()];
        if (ways.FindPath(target, start, wished)) WalkToTheEnd(ways, start, step);
        break;
      }
      case 1:
        if (ways.FindPath(ways.FindNearestWayPoint(wished), start, wished)) WalkToTheEnd(ways, start, step);
        break;
      case 2:
        if (ways.FindWalkablePointTowards(start, wished)) WalkToTheEnd(ways, start, step);
        break;
      default: {
        const TPoint snapped = ways.SnapToWalkableArea(start);
        ways.SetDirectDestination(snapped);
        // Starts at the wished point, unsnapped, so the walk may begin outside the walkable area.
        WalkToTheEnd(ways, wished, step);
        break;
      }
    }
    // Asked after every query, even if no path was found or the walk has already ended; the answer
    // must still be 0 to 359.
    const int32_t direction = ways.GetDirectionToNextPoint(static_cast<float>(start.x), static_cast<float>(start.y));
    if (direction < 0 || direction >= 360) __builtin_trap();
  }
  return 0;
}

#pragma once
// The way system of a character: where it may walk and how it gets there.
// A border (outer outlines and holes) encloses the walkable area; way points
// with their relations form a graph around obstacles. Without a usable
// border the character walks only between way points. Coordinates are scene
// pixels, y downwards; directions as DirectionFromDelta gives them.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/values/polygon.h"
#include "objectmodel/object_ref.h"
#include "scene/polygon_tools.h"
#include "scene/scale_table.h"
#include "scene/way_edge_index.h"
#include "scene/way_triangulation.h"

class TGWaySystem {
 public:
  TGWaySystem();
  // Stops the filler's threads, if they run.
  ~TGWaySystem();
  TGWaySystem(const TGWaySystem&) = delete;
  TGWaySystem& operator=(const TGWaySystem&) = delete;

  // Reloads way points and border from the way-system object and rebuilds
  // the triangulation. True when the stored border has at least 3 points.
  bool Build(const TKesObjRef& waySystem);
  void BuildScaleTable();
  float GetScaleAt(const TPoint& position) const { return scaleTable_.GetScale(position); }

  // Null when there are no way points; ties keep the first.
  TKesObjRef FindNearestWayPoint(const TPoint& position) const;
  bool CrossesBorder(const TPoint& from, const TPoint& to) const;
  // Fills `visible` with the way points reachable in a straight line (list
  // order) and gives the nearest of them, null when none.
  TKesObjRef FindNearestVisibleWayPoint(const TPoint& position, TKesObjRefList& visible) const;

  // Sets up a walk from `start` to `destination` through the way-point graph
  // toward `target` (or, when `start` sees no way point, around the border's
  // corners). Destination (-1, -1) walks the way-point path itself.
  bool FindPath(const TKesObjRef& target, const TPoint& start, const TPoint& destination);
  // Stick and key walking: a walkable point toward `wished`, when one lies
  // within 80 degrees of its direction.
  bool FindWalkablePointTowards(const TPoint& start, const TPoint& wished);
  // The nearest point of the walkable triangles when one lies within 10
  // pixels, else `p` itself.
  TPoint SnapToWalkableArea(const TPoint& p) const;
  void SetDirectDestination(const TPoint& destination);
  const TPoint& GetDestination() const { return destination_; }
  int32_t GetDirectionToNextPoint(float x, float y) const;
  // Moves (x, y) by `step` toward the next point; `direction` is written
  // when a new stretch starts. True once arrived.
  bool StepAlongPath(float& x, float& y, int32_t& direction, float step);
  bool IsDestinationUnreachable() const { return destinationUnreachable_; }

  // Inside the walkable area (even-odd over every border edge): holes are
  // outside.
  bool IsInsideArea(const TPoint& p) const;
  // A straight walk that stays inside the area.
  bool IsWalkable(const TPoint& from, const TPoint& to) const;

  // The strict test of a point against a triangle; a triangle without area
  // contains nothing.
  static bool IsInsideTriangle(const TWayTriangle& triangle, const TPoint& p);
  static bool IsInsideTriangleTolerant(const TWayTriangle& triangle, const TPoint& p);

  // For the developer tools and tests.
  const TPolygonList& GetBorders() const { return borders_; }
  const std::vector<const TWayTriangle*>& GetTriangles() const { return triangles_; }
  const std::vector<TPoint>& GetPath() const { return path_; }
  int32_t GetPathIndex() const { return pathIndex_; }
  bool IsDirect() const { return direct_; }
  const ScaleTable& GetScaleTable() const { return scaleTable_; }
  // The kept answer of the walk between two border corners (numbered in
  // border order): 0 not kept, 1 walkable, 2 blocked.
  uint8_t GetKeptCornerWalk(size_t from, size_t to) const;
  // Tests up to maxTests of the corner walks that are not kept yet, in
  // border order, and keeps them: the frames after a scene's start fill the
  // table a little at a time, so that its first click finds the walks
  // tested. Gives the number of walks tested (0 once every walk is kept, or
  // when the border has too many corners to keep its walks).
  int64_t FillKeptWalks(int64_t maxTests);
  // The walks a frame tests so (about a millisecond or two): a border of
  // 100 corners is filled in two frames, one of 800 in about 80.
  static constexpr int64_t kKeptWalksPerFrame = 8192;
  // Starts testing the walks that are not kept yet on threads of its own,
  // as FillKeptWalks would, into a copy of the table: a border of 1,600
  // corners takes a core about half a second, where the frames' shares would
  // take five. False when every walk is kept (or the border has too many
  // corners), when a filler runs already, or when no thread could be made.
  // `threads` 0 takes as many as the machine and the border make worth it,
  // and none when one frame's share (FillKeptWalks) would do.
  static constexpr size_t kMaxFillerThreads = 4;
  bool StartFillingKeptWalks(size_t threads = 0);
  // Takes the rows of walks the filler has finished into the table, and ends
  // the filler once it has done them all. True while it runs. Every search
  // takes them first; a build stops the filler.
  bool TakeFilledWalks();
  bool IsFillingKeptWalks() const { return filler_ != nullptr; }
  // True while rows of the last build's carry of the kept walks are left
  // (borders of kSpreadCarryCorners corners and more): the searches carry
  // the rows they read much of and read the others walk by walk;
  // FillKeptWalks carries what is left before it tests walks.
  bool IsCarryingKeptWalks() const { return carry_ != nullptr; }
  // From this many corners on, a build leaves the carry of its kept walks
  // to the searches that read them and to the frames after it (a row of
  // 1,600 corners takes a few microseconds, the whole table several
  // milliseconds), and the moved corners' walks to the frames' fill.
  static constexpr size_t kSpreadCarryCorners = 512;
  // What a carried row counts for against FillKeptWalks' tests: a row of
  // 1,600 corners for 50 tests.
  static constexpr int64_t kCarriedCornersPerTest = 32;
  // A search carries a row it reads more than one in this many walks of;
  // fewer it reads walk by walk.
  static constexpr size_t kWalksReadPerCarriedRow = 16;

  // Expansions the exhaustive way-point search may make, per way point of
  // the way system; past it a shortest-path search finishes.
  static constexpr int64_t kSearchBudgetPerWayPoint = 16;
  static constexpr int64_t kSearchBudgetMinimum = 256;
  // Up to this many corners the corner search settles its nodes in the order
  // of their distance from the start; past it by that distance plus the
  // straight line to the destination.
  static constexpr size_t kMaxScannedCorners = 998;

 private:
  struct TGraph;
  void ResetSearch();
  void ClearTriangulation();
  bool SearchWayPoints(const TKesObjRef& from);
  bool CornerSearch(const TPoint& start, const TPoint& destination);
  bool ContainsStrict(const TPoint& p) const;
  // As the public form; `blocker` is given the edge that blocked the walk,
  // -1 when none did (walkable, or its middle outside the area).
  bool IsWalkable(const TPoint& from, const TPoint& to, int32_t* blocker) const;
  // As above with the first edge from `from` to `to` or back (-1 when none)
  // already found.
  bool IsWalkable(const TPoint& from, const TPoint& to, int32_t* blocker, int32_t along) const;
  // Gives the corners of the new border whose walks it could not carry
  // (none when it dropped or kept the whole table).
  std::vector<size_t> CarryCornerWalks(const std::vector<TPoint>& oldCorners,
                                       const std::vector<TWayEdgeIndex::TEdge>& oldEdges);
  // Tests the walks from and to these corners, when they are few enough.
  void FillCornerWalks(const std::vector<size_t>& fresh);
  // The build's carry of the kept walks, while rows of it are left: a row
  // is carried before anything reads it.
  struct TCornerCarry;
  void CarryRow(size_t row);
  void FinishCarry();
  // Carries up to maxRows rows, in order; gives how many it did.
  size_t CarryRows(size_t maxRows);
  // The first edge between two corners (numbered in border order), -1 when
  // none.
  int32_t CornerEdgeAlong(size_t from, size_t to, const TPoint& a, const TPoint& b) const;
  // Every corner of the border, in border order (the numbering of the kept
  // walks).
  std::vector<TPoint> BorderCorners() const;
  // FillKeptWalks into any table of the border's walks, from `next` up to
  // `end`.
  int64_t FillWalks(uint8_t* table, size_t& next, size_t end, int64_t maxTests,
                    const std::vector<TPoint>& corners) const;
  // Makes the table the border's size and moves fillNext_ to the first walk
  // not kept; false when every walk is kept, or the border has too many
  // corners to keep its walks.
  bool SeekOpenWalk();
  struct TWalkFiller;
  void StopFilling();
  // The walk between two corners as the corner search tests it.
  bool CornerWalkOpen(size_t from, size_t to, const std::vector<TPoint>& corners) const;
  // IsWalkable with the edge between the two points (-1 when none) found,
  // trying first the edges that blocked the walks before it: hintFrom and
  // its neighbours in border order, then hintTo (-1 for none). Blocked walks
  // come in runs: the walks from a corner to the corners behind one hole
  // are blocked by that hole's edges, one next to the other.
  bool IsWalkableWithHints(const TPoint& from, const TPoint& to, int32_t along, int32_t hintFrom, int32_t hintTo,
                           int32_t* blocker) const;

  ScaleTable scaleTable_;
  TPolygonList borders_;
  TWayEdgeIndex edgeIndex_;
  // Walks between two border corners, tested once per border and kept until
  // the next Build (0 untested, 1 walkable, 2 blocked; row = from, column =
  // to). A click repeats most of the last click's corner-to-corner tests, and
  // they are nearly all of a corner search's cost. Borders with more corners
  // than kMaxCachedCorners are tested afresh each time.
  //
  // A build that changes a few edges decides each kept walk again from the
  // removed and added edges that block it and from whether the change flips
  // its middle in or out; walks it cannot decide so are tested afresh.
  // Deciding that at the build keeps every answer true of the current
  // border, however many builds it outlives: so the first click after a door
  // opens tests again only walks through the door.
  static constexpr size_t kMaxCachedCorners = 2048;
  // Past this many changed edges a build tests every walk afresh.
  static constexpr size_t kMaxChangedEdges = 64;
  // A build tests the walks of the corners it moved (a few thousand walks:
  // a moved corner's walks are the ones no change can keep) up to this many.
  static constexpr size_t kMaxFilledWalks = 8192;
  std::vector<uint8_t> cornerWalks_;
  // The rows of the last build's carry not done yet; null when none are.
  std::unique_ptr<TCornerCarry> carry_;
  // Where FillKeptWalks goes on in the table; every build starts it again.
  size_t fillNext_ = 0;
  // The filler's threads with its table, while they run or until its rows
  // are taken. They read the border, its edges and corners, which only a
  // build changes: a build stops them first.
  std::unique_ptr<TWalkFiller> filler_;
  // Per corner, in border order: the next corner of its polygon, and whether
  // another corner has its position. Two corners of their own positions
  // have an edge between them only when one follows the other.
  std::vector<int32_t> cornerNext_;
  std::vector<uint8_t> cornerShared_;
  TKesObjRefList wayPoints_;
  std::vector<TPoint> path_;
  int32_t pathIndex_ = -1;
  bool directionValid_ = false;
  // Lengths are kept in 64 bits: damaged coordinates cannot overflow them.
  int64_t bestLength_ = -1;
  int64_t runningLength_ = -1;
  TKesObjRef targetWayPoint_;
  TKesObjRefList searchStack_;
  std::vector<std::unique_ptr<TWayTriangulation>> triangulations_;
  std::vector<const TWayTriangle*> triangles_;
  TPoint destination_;
  bool direct_ = false;
  bool destinationUnreachable_ = true;
};

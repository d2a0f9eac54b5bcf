/*
 * Works out which cleanups a back end emits at a scope end or a jump, and which mask bit guards
 * each one. The constructor scans the whole stream to number the regions and find those that need
 * a bit; the back end then reports labels, regions, scopes and registrations in stream order, so
 * that its region count matches the scan. EndScope removes the releases it returns, while
 * LeftByJump only copies them, since the code after a jump still needs them. The stream is held by
 * reference and must outlive the tracker unchanged.
 */
#include "tavro/compiler/release_tracker.h"

#include <utility>

#include "tavro/compiler/generator.h"

// An instruction is an opcode cell followed by its operands: at cell 10 with two operands the next
// starts at 13. A negative count is taken as 0, so a walk still advances.
size_t ReleaseTracker::Next(size_t i) const {
  const int32_t n = ir::OperandCount(code_[i]);
  return i + 1 + (n < 0 ? 0 : n);
}

int32_t ReleaseTracker::OpAt(size_t i) const { return i < code_.size() ? ir::OpcodeOf(code_[i]) : 0; }

// Regions are numbered in the order they occur in the finished stream, which
// differs from the order the emitters opened them in once call sections are
// reordered; a region is tracked when a cleanup is registered directly inside it.
ReleaseTracker::ReleaseTracker(const std::vector<int64_t>& code) : code_(code) {
  std::vector<int32_t> stack;
  int64_t group = -1;
  for (size_t i = 0; i < code_.size(); i = Next(i)) {
    switch (OpAt(i)) {
      case ir::oRegionBegin:
        // The size before push_back is the new region's number, so the first region is 0.
        stack.push_back(static_cast<int32_t>(tracked_.size()));
        tracked_.push_back(false);
        regionGroup_.push_back(group);
        break;
      case ir::oRegionEnd:
        if (!stack.empty()) stack.pop_back();
        break;
      case ir::oRegionClear:
        // Applies to regions that begin after this point; those before the first clear keep group
        // -1.
        group = Cell(i + 1);
        break;
      case ir::oLocalDtor:
      case ir::oTempDtor:
        if (!stack.empty() && Cell(i + 2) != 0) tracked_[stack.back()] = true;
        break;
      case ir::oSaveTemp:
        // Looks one instruction ahead: a saved temporary followed directly by oIncref does not
        // make the region tracked.
        if (!stack.empty() && OpAt(Next(i)) != ir::oIncref) tracked_[stack.back()] = true;
        break;
      default:
        break;
    }
  }
  for (bool t : tracked_) anyTracked_ = anyTracked_ || t;
}

void ReleaseTracker::DeclareLabel(int64_t label) {
  if (label < 0) return;
  if (label >= static_cast<int64_t>(placement_.size())) placement_.resize(static_cast<size_t>(label) + 1, -1);
  // Back to -1, so that a jump lowered before the label is placed scans forward for it.
  placement_[static_cast<size_t>(label)] = -1;
}

void ReleaseTracker::PlaceLabel(int64_t label, size_t instruction) {
  if (label < 0) return;
  if (label >= static_cast<int64_t>(placement_.size())) placement_.resize(static_cast<size_t>(label) + 1, -1);
  placement_[static_cast<size_t>(label)] = static_cast<int64_t>(instruction);
}

// The counter starts at -1, so the first region is 0 as in the scan. Untracked regions are pushed
// too, which keeps EndRegion balanced.
bool ReleaseTracker::BeginRegion(int32_t& region) {
  region = ++regionCounter_;
  regionStack_.push_back(region);
  return region < static_cast<int32_t>(tracked_.size()) && tracked_[region];
}

void ReleaseTracker::EndRegion() {
  if (!regionStack_.empty()) regionStack_.pop_back();
}

ReleaseTracker::Release ReleaseTracker::Registered(int32_t slot, TavroWord function, bool wide, int32_t depth) {
  Release r;
  // One counter serves all three lists, so ids give the order of registration across them.
  r.id = registrations_++;
  r.slot = slot;
  r.function = function;
  r.wide = wide;
  r.depth = depth;
  if (!regionStack_.empty()) {
    // Region 35 gets bit 3 (value 8) of word 1. Outside any region the bit stays 0 and the release
    // is unconditional.
    r.maskBit = BitOf(regionStack_.back());
    r.maskWord = WordOf(regionStack_.back());
  }
  return r;
}

int32_t ReleaseTracker::AddScopeRelease(int32_t slot, TavroWord function, bool wide) {
  scopeReleases_.push_back(Registered(slot, function, wide, scopeDepth_));
  return scopeReleases_.back().id;
}

int32_t ReleaseTracker::AddCallTemp(int32_t slot, TavroWord function, bool wide) {
  callTemps_.push_back(Registered(slot, function, wide, 0));
  return callTemps_.back().id;
}

int32_t ReleaseTracker::AddStatementTemp(int32_t slot, TavroWord function) {
  statementTemps_.push_back(Registered(slot, function, false, 0));
  return statementTemps_.back().id;
}

std::vector<ReleaseTracker::Release> ReleaseTracker::EndScope() {
  std::vector<Release> ending, kept;
  // Compared before the depth is lowered: at depth 2, releases of depths 1, 2, 2 split into one
  // kept and two ending.
  for (const Release& r : scopeReleases_) (r.depth == scopeDepth_ ? ending : kept).push_back(r);
  scopeReleases_ = std::move(kept);
  --scopeDepth_;
  return ending;
}

// If the group's only tracked region is 33 the result is {0, 2}: word 0 is left alone and bit 1 of
// word 1 is set.
std::vector<uint32_t> ReleaseTracker::GroupBits(int64_t group) const {
  std::vector<uint32_t> bits;
  for (size_t r = 0; r < tracked_.size(); ++r) {
    if (!tracked_[r] || regionGroup_[r] != group) continue;
    const size_t word = static_cast<size_t>(WordOf(static_cast<int32_t>(r)));
    if (bits.size() <= word) bits.resize(word + 1, 0);
    bits[word] |= BitOf(static_cast<int32_t>(r));
  }
  return bits;
}

// net = scopes begun minus scopes ended between the jump and its label; a
// negative net is the number of scopes the jump leaves.
std::vector<ReleaseTracker::Release> ReleaseTracker::LeftByJump(size_t instruction, int64_t label) const {
  // Call this while lowering the jump itself, because scopeDepth_ is taken as the depth at the
  // jump.
  int32_t net = 0;
  const int64_t placed =
      label >= 0 && label < static_cast<int64_t>(placement_.size()) ? placement_[static_cast<size_t>(label)] : -1;
  if (placed < 0) {
    for (size_t k = Next(instruction); k < code_.size(); k = Next(k)) {
      const int32_t op = OpAt(k);
      if (op == ir::oLabel && Cell(k + 1) == label) break;
      if (op == ir::oScopeBegin) ++net;
      if (op == ir::oScopeEnd) --net;
    }
  } else {
    // Backward: the scopes opened between the label and the jump are left.
    for (size_t k = static_cast<size_t>(placed); k < instruction; k = Next(k)) {
      const int32_t op = OpAt(k);
      // The signs are reversed against the forward walk; a scope both opened and closed in between
      // cancels out.
      if (op == ir::oScopeBegin) --net;
      if (op == ir::oScopeEnd) ++net;
    }
  }
  std::vector<Release> left;
  if (net >= 0) return left;
  // A jump at depth 3 that leaves two scopes has net -2, so lowest is 2 and the releases of depths
  // 2 and 3 are returned.
  const int32_t lowest = scopeDepth_ + net + 1;
  for (const Release& r : scopeReleases_) {
    if (r.depth >= lowest && r.depth <= scopeDepth_) left.push_back(r);
  }
  return left;
}

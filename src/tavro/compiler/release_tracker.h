#pragma once
// What a back end releases while it lowers one function's stream, and under
// which mask bit: regions numbered in the order of the finished stream and
// which of them are tracked, the registered scope releases, call temporaries
// and statement temporaries, and the scope releases a scope end or a jump
// runs. The back ends decide the code; both take these decisions from here.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tavro/compiler/tavro_word.h"

class ReleaseTracker {
 public:
  struct Release {
    int32_t slot = 0;
    TavroWord function = 0;
    bool wide = false;
    uint32_t maskBit = 0;  // 0: unconditional
    int32_t maskWord = 0;  // index of the 32-bit mask word that holds the bit
    int32_t depth = 0;     // scope depth at registration; 0 for temporaries
    int32_t id = -1;       // registrations numbered in stream order
  };

  // Scans the stream for its regions once, before the lowering starts.
  explicit ReleaseTracker(const std::vector<int64_t>& code);

  bool AnyTracked() const { return anyTracked_; }
  // 32-bit mask words the function needs when any region is tracked.
  int32_t MaskWords() const { return static_cast<int32_t>((tracked_.size() + 31) / 32); }
  // Region r is bit r mod 32 of mask word r / 32.
  static uint32_t BitOf(int32_t region) { return 1u << (region % 32); }
  static int32_t WordOf(int32_t region) { return region / 32; }

  // The instructions that change the state, in stream order.
  void DeclareLabel(int64_t label);
  void PlaceLabel(int64_t label, size_t instruction);
  // Returns the region begun and whether its bit is to be set.
  bool BeginRegion(int32_t& region);
  void EndRegion();
  void BeginScope() { ++scopeDepth_; }
  // The scope releases of the scope that ends, in registration order; they
  // are unregistered.
  std::vector<Release> EndScope();
  // Each returns the registration's id.
  int32_t AddScopeRelease(int32_t slot, TavroWord function, bool wide);
  int32_t AddCallTemp(int32_t slot, TavroWord function, bool wide);
  int32_t AddStatementTemp(int32_t slot, TavroWord function);

  // Per mask word, the bits of the group's tracked regions (0: leave the word).
  std::vector<uint32_t> GroupBits(int64_t group) const;
  // The scope releases of every scope the jump at `instruction` leaves, in
  // registration order; they stay registered.
  std::vector<Release> LeftByJump(size_t instruction, int64_t label) const;

  const std::vector<Release>& ScopeReleases() const { return scopeReleases_; }
  const std::vector<Release>& StatementTemps() const { return statementTemps_; }
  const std::vector<Release>& CallTemps() const { return callTemps_; }
  void ClearStatementTemps() { statementTemps_.clear(); }
  void ClearCallTemps() { callTemps_.clear(); }

 private:
  size_t Next(size_t i) const;
  int32_t OpAt(size_t i) const;
  int64_t Cell(size_t i) const { return i < code_.size() ? code_[i] : 0; }
  Release Registered(int32_t slot, TavroWord function, bool wide, int32_t depth);

  const std::vector<int64_t>& code_;
  std::vector<int64_t> placement_;  // per label id: the instruction that placed it, -1 until then
  int32_t scopeDepth_ = 0, regionCounter_ = -1, registrations_ = 0;
  std::vector<int32_t> regionStack_;
  std::vector<Release> scopeReleases_, callTemps_, statementTemps_;
  // Per region, in the order of the stream: tracked flag and group.
  std::vector<bool> tracked_;
  std::vector<int64_t> regionGroup_;
  bool anyTracked_ = false;
};

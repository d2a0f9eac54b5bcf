// Symbol-table look-ups against std::unordered_map, and cloning a tree
// against building the same tree, in one run so that the ratios hold on
// any machine.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "tavro/compiler/name_map.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/support/tree_builder.h"

using namespace tavro_test;

namespace {

// A class's member table: a few dozen names.
std::vector<std::string> MemberNames() {
  std::vector<std::string> names;
  // The names run from "member0" to "member413" (59 * 7) and are all different, so a table filled
  // from them holds 60 entries.
  for (int i = 0; i < 60; ++i) names.push_back("member" + std::to_string(i * 7));
  return names;
}

void BM_NameMapLookup(benchmark::State& state) {
  const auto names = MemberNames();
  NameMap<int32_t> map;
  // Each name maps to its index, so one pass of look-ups adds 0 to 59 and sum ends at 1770.
  for (size_t i = 0; i < names.size(); ++i) map.GetOrInsert(names[i]) = static_cast<int32_t>(i);
  for (auto _ : state) {
    int32_t sum = 0;
    for (const auto& n : names) sum += map.Lookup(n);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_NameMapLookup);

void BM_UnorderedMapLookupBaseline(benchmark::State& state) {
  const auto names = MemberNames();
  std::unordered_map<std::string, int32_t> map;
  for (size_t i = 0; i < names.size(); ++i) map[names[i]] = static_cast<int32_t>(i);
  for (auto _ : state) {
    int32_t sum = 0;
    // The result of find is dereferenced without a test against end(), which holds only because
    // the map was filled from this same vector.
    for (const auto& n : names) sum += map.find(n)->second;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_UnorderedMapLookupBaseline);

// A function body of some hundred nodes.
BlockNode* Body() {
  std::vector<INode*> statements;
  for (int i = 0; i < 10; ++i) {
    // The class type T used here is the name that BM_CloneTree hands to Clone along with Int;
    // rename one and the other must follow.
    statements.push_back(Define("v", new bpType(ClassT("T")), Call(Member(Var("list"), "Get"), {Int(i), Str("s")})));
    statements.push_back(If(Var("v"), Block({Assign(Member(Var("this"), "x"), Var("v"))}), Block({Return(Int(1))})));
  }
  return Block(std::move(statements));
}

void BM_BuildTreeBaseline(benchmark::State& state) {
  for (auto _ : state) {
    BlockNode* b = Body();
    benchmark::DoNotOptimize(b);
    // The delete is timed here and in BM_CloneTree alike, so the two figures differ by building
    // against cloning alone.
    delete b;
  }
}
BENCHMARK(BM_BuildTreeBaseline);

void BM_CloneTree(benchmark::State& state) {
  // The source tree is built once, outside the timed loop. Clones are deleted one by one inside
  // the loop, and the source only after it, because the next pass clones it again.
  BlockNode* body = Body();
  const TemplateNames names = {"T"};
  const TemplateTypes types = {bpType(TypeKind::Int)};
  for (auto _ : state) {
    INode* c = body->Clone(names, types);
    benchmark::DoNotOptimize(c);
    delete c;
  }
  delete body;
}
BENCHMARK(BM_CloneTree);

}  // namespace

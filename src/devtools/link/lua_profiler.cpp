/*
 * Builds a tree of Lua call paths from hook events and turns it into the editor's report. Each
 * call or return event charges the node that was running, walks the stack from the outermost level
 * inwards to find or create one node per level, and starts timing the node that runs next. Nodes,
 * names and roots refer to each other by position in file-level vectors that have no lock. Nodes
 * hold own time until the report adds the children's totals in place.
 */
#include "devtools/link/lua_profiler.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "devtools/link/stack_report.h"
#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "lua/host/lua_host.h"
#include "objectmodel/object_path.h"

namespace {

constexpr uint32_t kPflu = MakeMessageId("PFLU");
constexpr uint32_t kNoNode = UINT32_MAX;

bool profilingOn = false;
std::vector<TLuaProfileNode> nodes;
std::vector<std::string> names;
std::unordered_map<std::string, uint32_t> nameIndex;
// Name index -> node of an outermost level; roots in order of first sight.
std::unordered_map<uint32_t, uint32_t> rootIndex;
std::vector<uint32_t> roots;
// A position, not a pointer: nodes grows while a node is timed.
uint32_t timedNode = kNoNode;
uint64_t startTicks = 0;

uint64_t (*clockNow)() = nullptr;
double clockTicksPerMs = 0;

uint64_t Now() { return clockNow != nullptr ? clockNow() : SDL_GetPerformanceCounter(); }
double TicksPerMs() {
  if (clockNow != nullptr) return clockTicksPerMs;
  static const double perMs = double(SDL_GetPerformanceFrequency()) / 1000.0;
  return perMs;
}

// Gives equal keys one position in names, so nodes can be compared by number instead of by text.
uint32_t Intern(const std::string& key) {
  auto found = nameIndex.find(key);
  if (found != nameIndex.end()) return found->second;
  names.push_back(key);
  const uint32_t index = uint32_t(names.size() - 1);
  nameIndex.emplace(key, index);
  return index;
}

// May move the whole vector, so a reference into nodes must not be held across this call.
uint32_t NewNode(uint32_t name) {
  nodes.push_back(TLuaProfileNode{name, 0, 0, {}});
  return uint32_t(nodes.size() - 1);
}

std::string Fixed(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return buffer;
}

// Total 2, self 1.5 and name "a:0" give "2.000000;1.500000;3;a:0;".
std::string NodeHead(const TLuaProfileNode& node) {
  return Fixed(node.time) + ";" + Fixed(node.self) + ";" + LinkStringField(names[node.nameIndex]);
}

// Children before their parents, without recursion: a deep Lua recursion
// makes a chain as deep as itself.
std::vector<uint32_t> PostOrder(const std::vector<uint32_t>& from) {
  std::vector<uint32_t> order;
  std::vector<std::pair<uint32_t, size_t>> stack;
  for (uint32_t root : from) {
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (next < nodes[node].children.size()) {
        // Read the child and advance next before emplace_back: growing the stack can leave node
        // and next dangling.
        const uint32_t child = nodes[node].children[next++];
        stack.emplace_back(child, 0);
      } else {
        order.push_back(node);
        stack.pop_back();
      }
    }
  }
  return order;
}

// Stable, so nodes with equal times keep their earlier order.
void ByTimeDescending(std::vector<uint32_t>& list) {
  std::stable_sort(list.begin(), list.end(), [](uint32_t a, uint32_t b) { return nodes[a].time > nodes[b].time; });
}

// A key that starts with '(' is tried as an object reference up to its first colon; if it
// resolves, the object's name replaces that part and the rest stays. Only names changes: nameIndex
// still holds the original keys, so positions remain valid.
void NameObjects() {
  TKestralune* database = GetScriptDatabase();
  if (database == nullptr) return;
  for (std::string& key : names) {
    if (key.empty() || key[0] != '(') continue;
    const size_t colon = key.find(':');
    const std::string reference = key.substr(0, colon);
    TKesObjRef object;
    if (!ResolveObjectReference(*database, TString::ConstructFromUtf8(reference), object, false) || object.IsEmpty()) {
      continue;
    }
    key = object.GetName().ToWide().ToStdString() + (colon == std::string::npos ? std::string() : key.substr(colon));
  }
}

}  // namespace

void SetLuaProfilingOn(bool on) { profilingOn = on; }
bool IsLuaProfilingOn() { return profilingOn; }

// Clears timedNode, so a second call in a row charges nothing. With 1000 ticks per millisecond,
// 2500 elapsed ticks add 2.5.
void StopLuaTiming() {
  if (timedNode == kNoNode) return;
  const double perMs = TicksPerMs();
  if (timedNode < nodes.size() && perMs > 0) nodes[timedNode].time += double(Now() - startTicks) / perMs;
  timedNode = kNoNode;
}

void LuaProfilerCallReturn(lua_State* L, lua_Debug* ar) {
  // Charge the old node before the walk, and restart the clock after it, so the walk's own cost is
  // not counted as script time.
  StopLuaTiming();
  const bool returning = ar->event == LUA_HOOKRET;
  int32_t count = 0;
  while (lua_getstack(L, count, ar)) ++count;
  uint32_t parent = kNoNode;
  uint32_t levelZero = kNoNode;
  uint32_t levelOne = kNoNode;
  int32_t callerLine = 0;
  for (int32_t level = count - 1; level >= 0; --level) {
    if (!lua_getstack(L, level, ar) || !lua_getinfo(L, "lnS", ar)) break;
    std::string key = std::string(ar->source != nullptr ? ar->source : "") + ":" + std::to_string(callerLine);
    if (ar->name != nullptr) key += std::string(":") + ar->name;
    const uint32_t name = Intern(key);
    callerLine = ar->currentline;
    uint32_t node = kNoNode;
    if (parent == kNoNode) {
      auto found = rootIndex.find(name);
      if (found != rootIndex.end()) {
        node = found->second;
      } else {
        node = NewNode(name);
        rootIndex.emplace(name, node);
        roots.push_back(node);
      }
    } else {
      for (uint32_t child : nodes[parent].children) {
        if (nodes[child].nameIndex == name) {
          node = child;
          break;
        }
      }
      if (node == kNoNode) {
        node = NewNode(name);
        // Index nodes again here, since NewNode may have moved the parent.
        nodes[parent].children.push_back(node);
      }
    }
    parent = node;
    if (level == 1) levelOne = node;
    if (level == 0) levelZero = node;
  }
  // After a return the caller runs again: its node is the one timed, not
  // the function that has just left.
  timedNode = returning ? levelOne : levelZero;
  if (timedNode != kNoNode) startTicks = Now();
}

// Call once per profile: a second run would take the totals for own times and add the children
// again.
std::string BuildLuaProfilePayload() {
  for (uint32_t node : PostOrder(roots)) {
    TLuaProfileNode& n = nodes[node];
    // Children come first in this order, so their times are already totals. An own time of 2 with
    // one child totalling 3 becomes self 2 and time 5.
    n.self = n.time;
    for (uint32_t child : n.children) n.time += nodes[child].time;
  }
  for (TLuaProfileNode& n : nodes) ByTimeDescending(n.children);
  ByTimeDescending(roots);
  NameObjects();
  std::string payload = std::to_string(roots.size()) + ";";
  for (uint32_t root : roots) {
    payload += NodeHead(nodes[root]);
    AppendProfileChildren(payload, nodes[root]);
  }
  return payload;
}

// Writes the child count, then each child's head followed at once by its own count and children,
// so a reader can rebuild the tree from the counts alone. The explicit stack avoids recursion on
// deep trees.
void AppendProfileChildren(std::string& payload, const TLuaProfileNode& node) {
  std::vector<std::pair<const TLuaProfileNode*, size_t>> stack;
  payload += std::to_string(node.children.size()) + ";";
  stack.emplace_back(&node, 0);
  while (!stack.empty()) {
    auto& [at, next] = stack.back();
    if (next >= at->children.size()) {
      stack.pop_back();
      continue;
    }
    const TLuaProfileNode& child = nodes[at->children[next++]];
    payload += NodeHead(child);
    payload += std::to_string(child.children.size()) + ";";
    stack.emplace_back(&child, 0);
  }
}

bool SendLuaProfile(int32_t waitMs) {
  // Charges the function still running, so its last stretch is in the report.
  StopLuaTiming();
  if (roots.empty()) return false;
  GetEditorLink().Send(kPflu, BuildLuaProfilePayload());
  if (waitMs > 0) SDL_Delay(uint32_t(waitMs));
  return true;
}

// Leaves out the node itself and hands indentation back as it came. Before the report runs, the
// times shown are own times and self is 0.
void LogLuaProfileTree(const TLuaProfileNode& node, std::string& indentation) {
  for (uint32_t index : node.children) {
    const TLuaProfileNode& child = nodes[index];
    KES_LOG(kLogInfo, "%s %s %f %f", indentation.c_str(), names[child.nameIndex].c_str(), child.time, child.self);
    if (!child.children.empty()) {
      indentation += "  ";
      LogLuaProfileTree(child, indentation);
      indentation.resize(indentation.size() - 2);
    }
  }
}

const std::vector<TLuaProfileNode>& GetProfileNodes() { return nodes; }
const std::vector<std::string>& GetProfileNames() { return names; }
// A copy, in order of first sight until the report sorts the roots by total time.
std::vector<uint32_t> GetProfileRoots() { return roots; }

// These containers hold positions into one another, so they are cleared together. The profiling
// switch and the test clock stay as set.
void ResetLuaProfile() {
  nodes.clear();
  names.clear();
  nameIndex.clear();
  rootIndex.clear();
  roots.clear();
  timedNode = kNoNode;
}

void SetLuaProfileClock(uint64_t (*now)(), double ticksPerMs) {
  clockNow = now;
  clockTicksPerMs = ticksPerMs;
}

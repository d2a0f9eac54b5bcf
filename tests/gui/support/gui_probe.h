/*
 * Builds components that write a line to a shared ProbeLog for an event and then hand it to their
 * base class, so routing goes on as usual and a parent's line stands before those of the children
 * it passes the event to. The log is held by reference and must outlive the tree. At() makes the
 * events that tests send in.
 */
#pragma once
// Components that record what reaches them, for routing tests on small trees
// the tests build.
#include <string>
#include <vector>

#include "gui/base_container.h"
#include "gui/component.h"

struct ProbeLog {
  // "name:type@x,y" per delivery, in order.
  std::vector<std::string> lines;
  void Clear() { lines.clear(); }
  // Only the lines of one event type.
  std::vector<std::string> OfType(int32_t type) const {
    std::vector<std::string> out;
    // The colon and the at sign close the number in: type 1 gives ":1@", which "a:13@5,5" does not
    // contain.
    const std::string tag = ":" + std::to_string(type) + "@";
    for (const std::string& line : lines)
      if (line.find(tag) != std::string::npos) out.push_back(line);
    return out;
  }
};

inline std::string ProbeLine(const std::string& name, const Event* e) {
  return name + ":" + std::to_string(e->type) + "@" + std::to_string(e->x) + "," + std::to_string(e->y);
}

class ProbeLeaf : public Component {
 public:
  ProbeLeaf(ProbeLog& log, std::string name, float x, float y, float w, float h)
      : Component("probe"), log_(log), name_(std::move(name)) {
    SetRect(x, y, w, h);
  }
  // Destruction is logged too, so declare the log before the tree's owner. This line has no at
  // sign, so OfType() leaves it out.
  ~ProbeLeaf() override { log_.lines.push_back(name_ + ":deleted"); }
  bool HandleEvent(Event* e) override {
    log_.lines.push_back(ProbeLine(name_, e));
    return Component::HandleEvent(e);
  }
  const std::string& Name() const { return name_; }

 private:
  ProbeLog& log_;
  std::string name_;
};

class ProbeBox : public Container {
 public:
  ProbeBox(ProbeLog& log, std::string name, float x, float y, float w, float h)
      : Container("probebox"), log_(log), name_(std::move(name)) {
    SetRect(x, y, w, h);
  }
  bool HandleEvent(Event* e) override {
    log_.lines.push_back(ProbeLine(name_, e));
    return Container::HandleEvent(e);
  }

 private:
  ProbeLog& log_;
  std::string name_;
};

class ProbeRoot : public BaseContainer {
 public:
  explicit ProbeRoot(ProbeLog& log) : log_(log) {}
  bool HandleEvent(Event* e) override {
    log_.lines.push_back(ProbeLine("root", e));
    return BaseContainer::HandleEvent(e);
  }

 private:
  ProbeLog& log_;
};

inline Event At(int32_t type, int32_t x, int32_t y) {
  Event e(type);
  e.x = x;
  e.y = y;
  return e;
}

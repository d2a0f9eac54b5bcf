#pragma once
// Small pieces of the tool window: the statistics bar, a component whose
// behaviour is given as functions, the runners of selection callbacks, the
// character choice and the opacity of a whole subtree.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/component.h"
#include "gui/skin_model.h"
#include "gui/widgets.h"
#include "objectmodel/object_ref.h"

// The statistics bar: a styled row whose items are laid out side by side.
class SimpleBar : public CssContainer {
 public:
  SimpleBar() : CssContainer("menubar") {}
  // Its face in the normal state over its rectangle, then its children.
  void Paint() override;
};

// A component that does what its three functions say; its size is what its
// owner sets.
class OverrideableComponent : public Component, public CssSkinnedObject {
 public:
  explicit OverrideableComponent(const std::string& typeName = "");
  // onDestroy runs first, before the functions go.
  ~OverrideableComponent() override;

  // Every event is consumed, whether or not onEvent is set.
  bool HandleEvent(Event* event) override;
  void Paint() override;
  void Measure() override {}

  std::function<void(Event*)> onEvent;
  std::function<void()> onPaint;
  std::function<void()> onDestroy;
};

// Each callback in order, each with its own copy of the handle; an empty one
// throws std::bad_function_call.
void InvokeObjectCallbacks(const std::vector<std::function<void(TKesObjRef)>>& callbacks, const TKesObjRef& object);
// Each callback in order with the row; an empty one throws
// std::bad_function_call.
void InvokeIndexCallbacks(const std::vector<std::function<void(int32_t)>>& callbacks, int32_t row);

// A character that is not empty becomes the current one (the game follows it
// to its scene); without the game's services nothing happens.
void SelectCharacter(const TKesObjRef& character);

// The opacity of the container, of its style faces and of every component
// below it.
void SetTreeOpacity(Container* container, float opacity);

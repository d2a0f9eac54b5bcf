/*
 * Holds the runtime side of the tool window's small parts. The function-driven component forwards
 * events, painting and destruction to whichever functions its owner has set. The callback runners
 * and the opacity walk are free functions that keep no state between calls.
 */
#include "devtools/toolwindow/small_components.h"

#include "devtools/devtools_services.h"

// The face is drawn first; after Container::Paint it would cover the children.
void SimpleBar::Paint() {
  DrawFace({PaintOrigin.x, PaintOrigin.y, width_, height_}, true, false, false);
  Container::Paint();
}

OverrideableComponent::OverrideableComponent(const std::string& typeName) : Component(typeName) {}

OverrideableComponent::~OverrideableComponent() {
  if (onDestroy) onDestroy();
}

bool OverrideableComponent::HandleEvent(Event* event) {
  if (onEvent) onEvent(event);
  return true;
}

void OverrideableComponent::Paint() {
  if (onPaint) onPaint();
}

// Over a copy: a callback may add to or clear the vector it was called from.
void InvokeObjectCallbacks(const std::vector<std::function<void(TKesObjRef)>>& callbacks, const TKesObjRef& object) {
  // Removed callbacks still run this time; added ones wait for the next call.
  const auto calls = callbacks;
  for (const auto& callback : calls) callback(object);
}

void InvokeIndexCallbacks(const std::vector<std::function<void(int32_t)>>& callbacks, int32_t row) {
  const auto calls = callbacks;
  for (const auto& callback : calls) callback(row);
}

void SelectCharacter(const TKesObjRef& character) {
  if (character.IsEmpty()) return;
  if (TDevToolsServices* services = GetDevToolsServices()) services->SetCurrentCharacterTo(character);
}

namespace {

// Does nothing for a component without a skinned part, and skips faces that GetFace does not
// return.
void SetOwnOpacity(Component* component, float opacity) {
  CssSkinnedObject* skinned = component->GetSkinned();
  if (!skinned) return;
  skinned->opacity = opacity;
  for (int32_t face = 0; face < CssSkinnedObject::kFaceCount; ++face)
    if (CssFace* f = skinned->GetFace(CssSkinnedObject::Face(face))) f->opacity = opacity;
}

}  // namespace

void SetTreeOpacity(Container* container, float opacity) {
  if (!container) return;
  SetOwnOpacity(container, opacity);
  for (Component* child : container->GetChildren()) {
    // Containers recurse and set themselves; leaves are set here. Each gets the same value, not a
    // product with its parent's.
    if (auto* inner = dynamic_cast<Container*>(child)) {
      SetTreeOpacity(inner, opacity);
    } else {
      SetOwnOpacity(child, opacity);
    }
  }
}

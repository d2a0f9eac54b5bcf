#pragma once
// The slot that the program hangs its own drawing record on (atlas pages,
// region and mesh attachments), with the function that disposes of it.

namespace spine {

using DisposeRendererObject = void (*)(void* rendererObject);

class HasRendererObject {
 public:
  HasRendererObject() = default;
  virtual ~HasRendererObject();
  HasRendererObject(const HasRendererObject&) = delete;
  HasRendererObject& operator=(const HasRendererObject&) = delete;

  void* getRendererObject() const { return rendererObject_; }
  // Disposes of the object held before (when it came with a dispose function).
  void setRendererObject(void* rendererObject, DisposeRendererObject dispose = nullptr);

 private:
  void* rendererObject_ = nullptr;
  DisposeRendererObject dispose_ = nullptr;
};

}  // namespace spine

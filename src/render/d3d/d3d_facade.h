#pragma once
// What the Direct3D back ends share beneath their own API façades: counted
// objects, the native window handle and the message box that reports
// failures.
#include <cstdint>
#include <functional>
#include <string>

struct SDL_Window;

// A façade object: the back ends share some of them (a target's colour
// texture seen by a taken texture), so they are counted like the APIs'
// objects. Release deletes the object with its last reference.
class TD3DObject {
 public:
  virtual ~TD3DObject() = default;
  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) delete this;
  }
  int32_t RefCount() const { return refs_; }

 private:
  int32_t refs_ = 1;
};

// Releases a façade object and clears the pointer.
template <class T>
void ReleaseD3D(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// The message boxes of Direct3D failures. By default SDL's simple message
// box; tests install their own. False when SDL could not show the box (no
// display and no helper program); a hook counts as shown.
using TD3DMessageBoxHook = std::function<void(const std::string& caption, const std::string& text)>;
void SetD3DMessageBoxHook(TD3DMessageBoxHook hook);
bool HasD3DMessageBoxHook();
bool ShowD3DMessageBox(const std::string& caption, const std::string& text);

// The window's native handle as the APIs take it; null when SDL cannot give
// one.
void* NativeWindowHandle(SDL_Window* window);

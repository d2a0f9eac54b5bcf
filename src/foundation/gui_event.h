#pragma once
// The GUI event record: input and notifications routed through the GUI
// tree, and the progress reports that lower libraries post to it. It lives
// this low because the object model and the container writer post it.
#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/text/tstring.h"

class Component;

namespace EventType {
constexpr int32_t FocusGained = 0;
constexpr int32_t FocusLost = 1;
constexpr int32_t KeyDown = 2;
constexpr int32_t KeyRepeat = 3;  // routed like KeyDown; nothing produces it
constexpr int32_t KeyUp = 4;
constexpr int32_t LeftDown = 5;
constexpr int32_t LeftUp = 6;
constexpr int32_t MiddleDown = 7;
constexpr int32_t MiddleUp = 8;
constexpr int32_t RightDown = 9;
constexpr int32_t RightUp = 10;
constexpr int32_t ButtonOther = 11;  // counted as a button event, never routed
constexpr int32_t DoubleClick = 12;
constexpr int32_t MouseMove = 13;
constexpr int32_t MouseEnter = 14;
constexpr int32_t MouseLeave = 15;
constexpr int32_t WheelForward = 16;
constexpr int32_t WheelBackward = 17;
constexpr int32_t Resized = 18;
constexpr int32_t Char = 22;
constexpr int32_t CaptureMouse = 23;
constexpr int32_t ReleaseMouse = 24;
constexpr int32_t Pointer25 = 25;
constexpr int32_t Pointer26 = 26;
constexpr int32_t FileDropped = 28;
constexpr int32_t OtherButton = 29;  // also the type of BuildProgressEvent
constexpr int32_t SelectionChanged = 30;
constexpr int32_t LoadSaveProgress = 38;
}  // namespace EventType

// Key codes of key events; keys without one arrive as this.
constexpr int32_t kKeyUnknown = 255;
// The GUI key code of an SDL key symbol (SDL_Keycode).
int32_t KeyCode(int32_t sdlKey);

class Event {
 public:
  Event() = default;
  explicit Event(int32_t eventType) : type(eventType) {}
  Event(const Event&) = default;
  Event& operator=(const Event&) = default;
  virtual ~Event() = default;
  // A heap copy; derived records copy their own members too.
  virtual std::unique_ptr<Event> Clone() const;

  int32_t GetType() const { return type; }
  int32_t GetEventType() const { return type; }
  bool IsKeyboard() const { return type == 2 || type == 3 || type == 4 || type == 22; }
  bool IsMouse() const { return type >= 5 && type <= 17; }
  bool IsMouseButton() const { return type >= 5 && type <= 12; }
  bool IsButtonDown() const { return type == 5 || type == 7 || type == 9; }
  bool IsButtonUp() const { return type == 6 || type == 8 || type == 10; }
  bool IsLeftDown() const { return type == 5; }
  bool IsLeftUp() const { return type == 6; }
  bool IsDoubleClick() const { return type == 12; }
  bool IsMouseMove() const { return type == 13; }
  bool IsMouseEnter() const { return type == 14; }
  bool IsMouseLeave() const { return type == 15; }
  bool IsKeyDown() const { return type == 2; }
  bool IsRightDown() const { return type == 9; }
  bool IsReserved11() const { return type == 11; }
  // A pointer move with any of the three main buttons held.
  bool IsDrag() const { return type == 13 && (leftButton || middleButton || rightButton); }
  std::pair<float, float> GetPosition() const { return {float(x), float(y)}; }

  int32_t type = 0;
  uint8_t unused = 0;
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool system = false;
  int32_t x = 0;
  int32_t y = 0;
  int32_t wheel = 0;
  bool leftButton = false;
  bool middleButton = false;
  bool rightButton = false;
  bool extraButton1 = false;
  bool extraButton2 = false;
  int32_t key = 0;
  Component* component = nullptr;  // not owned
  // Owned, so a posted copy of a dropped file's path outlives its sender.
  TString text;
};

Event MakeKeyEvent(int32_t type, int32_t key, bool control, bool shift, bool alt, bool system);
Event MakeMouseEvent(int32_t type, int32_t x, int32_t y, bool leftButton, bool middleButton, bool rightButton,
                     bool extraButton1, bool extraButton2, int32_t wheel, bool control, bool shift, bool alt,
                     bool system);

// Everything that receives events. Other threads hand events over through
// the posted-event queue, which the main thread drains.
class EventHandler {
 public:
  EventHandler() = default;
  EventHandler(const EventHandler&) = delete;
  EventHandler& operator=(const EventHandler&) = delete;
  // Drops every event still queued for this handler.
  virtual ~EventHandler();
  virtual bool HandleEvent(Event* event) = 0;

  // Any thread: hands a copy of the event to the handler's QueueEvent;
  // nothing without a handler.
  static void PostEvent(EventHandler* handler, const Event& event);
  // Main thread: delivers the events queued so far in posting order. Events
  // posted meanwhile (also by the handlers called) wait for the next drain.
  static void DispatchPosted();
  // Events waiting in the queue.
  static size_t PostedCount();

 protected:
  // Appends the copy to the posted-event queue for this handler; handlers
  // that must act at once override it.
  virtual void QueueEvent(std::unique_ptr<Event> event);
};

/*
 * Translates SDL key symbols to GUI key codes, builds event records and carries events from any
 * thread to their handlers through one queue. Posting clones the event and appends it with its
 * target under the mutex. A drain swaps the queue into a batch and delivers that one by one with
 * the lock released. A handler's destructor takes its pending entries out of both lists.
 */
#include "foundation/gui_event.h"

#include <SDL_keycode.h>

#include <deque>

#include "foundation/platform/thread.h"

namespace {

struct TPostedEvent {
  std::unique_ptr<Event> event;
  EventHandler* target;
};

// Leaked on purpose: handlers destroyed during static destruction still
// scrub the queue.
struct TPostedQueue {
  TMutex mutex;
  std::deque<TPostedEvent> queue;
  // The batch being delivered; a handler destroyed during the drain is
  // taken out of it too.
  std::deque<TPostedEvent> batch;
  bool draining = false;
};

TPostedQueue& Posted() {
  static TPostedQueue* posted = new TPostedQueue();
  return *posted;
}

}  // namespace

// Letters give 0 to 25, digits 26 to 35 and F1 to F12 85 to 96, so SDLK_c gives 2 and SDLK_5 gives
// 31. The range tests rely on SDL numbering those keys consecutively.
int32_t KeyCode(int32_t sdlKey) {
  if (sdlKey >= SDLK_a && sdlKey <= SDLK_z) return sdlKey - SDLK_a;
  if (sdlKey >= SDLK_0 && sdlKey <= SDLK_9) return 26 + (sdlKey - SDLK_0);
  if (sdlKey >= SDLK_F1 && sdlKey <= SDLK_F12) return 85 + (sdlKey - SDLK_F1);
  // F13 does not follow F12 in SDL's numbering, so it needs its own range, 97 to 99.
  if (sdlKey >= SDLK_F13 && sdlKey <= SDLK_F15) return 97 + (sdlKey - SDLK_F13);
  if (sdlKey >= SDLK_KP_1 && sdlKey <= SDLK_KP_9) return 76 + (sdlKey - SDLK_KP_1);
  switch (sdlKey) {
    case SDLK_ESCAPE: return 36;
    case SDLK_LCTRL: return 37;
    case SDLK_LSHIFT: return 38;
    case SDLK_LALT: return 39;
    case SDLK_RCTRL: return 41;
    case SDLK_RSHIFT: return 42;
    case SDLK_RALT: return 43;
    case SDLK_MENU: return 45;
    case SDLK_LEFTBRACKET: return 46;
    case SDLK_RIGHTBRACKET: return 47;
    case SDLK_SEMICOLON: return 48;
    case SDLK_COMMA: return 49;
    case SDLK_PERIOD: return 50;
    case SDLK_QUOTE: return 51;
    case SDLK_SLASH: return 52;
    case SDLK_BACKSLASH: return 53;
    case SDLK_SPACE: return 57;
    case SDLK_RETURN: return 58;
    case SDLK_BACKSPACE: return 59;
    case SDLK_TAB: return 60;
    case SDLK_PAGEUP: return 61;
    case SDLK_PAGEDOWN: return 62;
    case SDLK_END: return 63;
    case SDLK_HOME: return 64;
    case SDLK_INSERT: return 65;
    case SDLK_DELETE: return 66;
    case SDLK_KP_MEMADD: return 67;
    case SDLK_KP_MEMSUBTRACT: return 68;
    case SDLK_KP_MEMMULTIPLY: return 69;
    case SDLK_KP_MEMDIVIDE: return 70;
    case SDLK_LEFT: return 71;
    case SDLK_RIGHT: return 72;
    case SDLK_UP: return 73;
    case SDLK_DOWN: return 74;
    // SDL numbers keypad 0 after keypad 9, so the range test above misses it.
    case SDLK_KP_0: return 75;
    case SDLK_PAUSE: return 100;
    case SDLK_LESS: return 101;
    case SDLK_GREATER: return 102;
    case SDLK_KP_ENTER: return 103;
    case SDLK_LGUI: return 104;
    case SDLK_RGUI: return 105;
    default: return kKeyUnknown;
  }
}

// Copies as a plain Event, so a derived record that does not override this loses its own members
// when posted.
std::unique_ptr<Event> Event::Clone() const { return std::make_unique<Event>(*this); }

Event MakeKeyEvent(int32_t type, int32_t key, bool control, bool shift, bool alt, bool system) {
  Event e(type);
  e.key = key;
  e.control = control;
  e.shift = shift;
  e.alt = alt;
  e.system = system;
  return e;
}

// The key member stays 0, which is also the code of the letter A, so check the type before reading
// it.
Event MakeMouseEvent(int32_t type, int32_t x, int32_t y, bool leftButton, bool middleButton, bool rightButton,
                     bool extraButton1, bool extraButton2, int32_t wheel, bool control, bool shift, bool alt,
                     bool system) {
  Event e(type);
  e.x = x;
  e.y = y;
  e.leftButton = leftButton;
  e.middleButton = middleButton;
  e.rightButton = rightButton;
  e.extraButton1 = extraButton1;
  e.extraButton2 = extraButton2;
  e.wheel = wheel;
  e.control = control;
  e.shift = shift;
  e.alt = alt;
  e.system = system;
  return e;
}

EventHandler::~EventHandler() {
  TPostedQueue& posted = Posted();
  // Taken out under the lock, freed outside it: an event's destructor may
  // itself post or destroy handlers.
  std::deque<TPostedEvent> dropped;
  {
    TMutexLocker lock(posted.mutex);
    for (auto* list : {&posted.queue, &posted.batch}) {
      for (auto it = list->begin(); it != list->end();) {
        if (it->target == this) {
          dropped.push_back(std::move(*it));
          it = list->erase(it);
        } else {
          ++it;
        }
      }
    }
  }
}

void EventHandler::PostEvent(EventHandler* handler, const Event& event) {
  if (handler) handler->QueueEvent(event.Clone());
}

void EventHandler::QueueEvent(std::unique_ptr<Event> event) {
  if (!event) return;
  TPostedQueue& posted = Posted();
  TMutexLocker lock(posted.mutex);
  posted.queue.push_back({std::move(event), this});
}

void EventHandler::DispatchPosted() {
  TPostedQueue& posted = Posted();
  {
    TMutexLocker lock(posted.mutex);
    // A handler that drains again from inside a delivery leaves the rest of
    // the batch to the drain already running.
    if (posted.draining) return;
    posted.draining = true;
    // The batch is empty here, so the swap also empties the queue. With A and B queued and A's
    // handler posting C, this drain delivers A and B, and C waits.
    posted.batch.swap(posted.queue);
  }
  // Delivered outside the lock, so handlers may post (to the next drain) and
  // posting threads do not wait for the handlers.
  for (;;) {
    TPostedEvent next;
    {
      TMutexLocker lock(posted.mutex);
      if (posted.batch.empty()) {
        // Cleared under the same lock as the emptiness test, so another drain cannot start while
        // entries remain.
        posted.draining = false;
        return;
      }
      next = std::move(posted.batch.front());
      // Removed before delivery, so a handler destroyed during its own call finds no entry for
      // this event, which next keeps alive until the call returns.
      posted.batch.pop_front();
    }
    next.target->HandleEvent(next.event.get());
  }
}

size_t EventHandler::PostedCount() {
  TPostedQueue& posted = Posted();
  TMutexLocker lock(posted.mutex);
  // Counts the undelivered rest of a running batch, but not the event being handled.
  return posted.queue.size() + posted.batch.size();
}

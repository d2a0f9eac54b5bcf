// The GUI event record: key codes, predicates, construction helpers, copies,
// and the posted-event queue across threads.
#include <gtest/gtest.h>

#include <SDL_keycode.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/container/composed_file.h"
#include "foundation/gui_event.h"

namespace gui_event_test {

namespace {

// Codes run in blocks: letters 0 to 25, digits 26 to 35, keypad 1 to 9 at 76 to 84, F1 to F12 at
// 85 to 96, F13 to F15 at 97 to 99. A key outside the table gives 255.
TEST(GuiEventKeyCodes, EverySdlSymbolOfTheTableAndOthers) {
  struct Row {
    int32_t sdl;
    int32_t code;
  };
  std::vector<Row> rows = {
      {SDLK_ESCAPE, 36},   {SDLK_LCTRL, 37},     {SDLK_LSHIFT, 38},         {SDLK_LALT, 39},
      {SDLK_RCTRL, 41},    {SDLK_RSHIFT, 42},    {SDLK_RALT, 43},           {SDLK_MENU, 45},
      {SDLK_LEFTBRACKET, 46}, {SDLK_RIGHTBRACKET, 47}, {SDLK_SEMICOLON, 48}, {SDLK_COMMA, 49},
      {SDLK_PERIOD, 50},   {SDLK_QUOTE, 51},     {SDLK_SLASH, 52},          {SDLK_BACKSLASH, 53},
      {SDLK_SPACE, 57},    {SDLK_RETURN, 58},    {SDLK_BACKSPACE, 59},      {SDLK_TAB, 60},
      {SDLK_PAGEUP, 61},   {SDLK_PAGEDOWN, 62},  {SDLK_END, 63},            {SDLK_HOME, 64},
      {SDLK_INSERT, 65},   {SDLK_DELETE, 66},    {SDLK_KP_MEMADD, 67},      {SDLK_KP_MEMSUBTRACT, 68},
      {SDLK_KP_MEMMULTIPLY, 69}, {SDLK_KP_MEMDIVIDE, 70}, {SDLK_LEFT, 71},   {SDLK_RIGHT, 72},
      {SDLK_UP, 73},       {SDLK_DOWN, 74},      {SDLK_KP_0, 75},           {SDLK_PAUSE, 100},
      {SDLK_LESS, 101},    {SDLK_GREATER, 102},  {SDLK_KP_ENTER, 103},      {SDLK_LGUI, 104},
      {SDLK_RGUI, 105},
      // Keys without a code.
      {SDLK_F16, 255},     {SDLK_KP_PLUS, 255},  {SDLK_CAPSLOCK, 255},      {SDLK_UNKNOWN, 255},
      {SDLK_EXCLAIM, 255}, {SDLK_MINUS, 255},    {SDLK_KP_PERIOD, 255},     {-1, 255}};
  for (int i = 0; i < 26; ++i) rows.push_back({SDLK_a + i, i});
  for (int i = 0; i < 10; ++i) rows.push_back({SDLK_0 + i, 26 + i});
  // SDL numbers keypad 0 after keypad 9, so it cannot start this run; the table above lists it,
  // with code 75.
  for (int i = 0; i < 9; ++i) rows.push_back({SDLK_KP_1 + i, 76 + i});
  for (int i = 0; i < 12; ++i) rows.push_back({SDLK_F1 + i, 85 + i});
  // SDL's F13 does not follow F12 directly, so this is a loop of its own although the codes go on
  // from 96 to 97.
  for (int i = 0; i < 3; ++i) rows.push_back({SDLK_F13 + i, 97 + i});
  for (const Row& row : rows) EXPECT_EQ(KeyCode(row.sdl), row.code) << "SDL key " << row.sdl;
  // Codes that no key gives.
  for (const Row& row : rows)
    for (int unused : {40, 44, 54, 55, 56}) EXPECT_NE(row.code, unused);
}

TEST(GuiEventPredicates, EachTypeAnswersItsGroups) {
  // The order must match the vector built in answers below, since these names index the expected
  // results.
  enum { Kb, Mouse, Button, Down, Up, LDown, LUp, Dbl, Move, Enter, Leave, KDown, kCount };
  auto answers = [](const Event& e) {
    return std::vector<bool>{e.IsKeyboard(),  e.IsMouse(),    e.IsMouseButton(), e.IsButtonDown(),
                             e.IsButtonUp(),  e.IsLeftDown(), e.IsLeftUp(),      e.IsDoubleClick(),
                             e.IsMouseMove(), e.IsMouseEnter(), e.IsMouseLeave(), e.IsKeyDown()};
  };
  // The range goes past both ends of the groups, so types that belong to none must answer false
  // everywhere. Type 5 sets Mouse, Button, Down and LDown; type 12 is a button event but neither
  // down nor up; type 22 is a keyboard event but not a key down.
  for (int32_t type = -1; type <= 40; ++type) {
    std::vector<bool> want(kCount, false);
    want[Kb] = type == 2 || type == 3 || type == 4 || type == 22;
    want[Mouse] = type >= 5 && type <= 17;
    want[Button] = type >= 5 && type <= 12;
    want[Down] = type == 5 || type == 7 || type == 9;
    want[Up] = type == 6 || type == 8 || type == 10;
    want[LDown] = type == 5;
    want[LUp] = type == 6;
    want[Dbl] = type == 12;
    want[Move] = type == 13;
    want[Enter] = type == 14;
    want[Leave] = type == 15;
    want[KDown] = type == 2;
    Event e(type);
    EXPECT_EQ(answers(e), want) << "type " << type;
    EXPECT_EQ(e.GetType(), type);
  }
}

TEST(GuiEventMaking, HelpersSetTheirFieldsAndLeaveTheRestZero) {
  Event key = MakeKeyEvent(EventType::KeyDown, 58, true, false, true, false);
  EXPECT_EQ(key.type, 2);
  EXPECT_EQ(key.key, 58);
  EXPECT_TRUE(key.control);
  EXPECT_FALSE(key.shift);
  EXPECT_TRUE(key.alt);
  EXPECT_EQ(key.x, 0);
  EXPECT_FALSE(key.leftButton);

  // A wheel amount of 0 is backward, as the translation classifies it.
  for (int32_t amount : {3, 1, 0, -2}) {
    const int32_t type = amount >= 1 ? EventType::WheelForward : EventType::WheelBackward;
    Event wheel = MakeMouseEvent(type, 0, 0, false, true, false, false, true, amount, false, true, false, true);
    // The literals pin the numeric types: amounts 3 and 1 give 16, amounts 0 and -2 give 17.
    EXPECT_EQ(wheel.type, amount == 0 || amount < 0 ? 17 : 16);
    EXPECT_EQ(wheel.wheel, amount);
    EXPECT_TRUE(wheel.middleButton);
    EXPECT_TRUE(wheel.extraButton2);
    EXPECT_TRUE(wheel.shift);
    EXPECT_TRUE(wheel.system);
    EXPECT_EQ(wheel.GetPosition(), std::make_pair(0.0f, 0.0f));
  }
  Event move = MakeMouseEvent(EventType::MouseMove, -4, 9, true, false, true, false, false, 0, false, false, false,
                              false);
  EXPECT_EQ(move.GetPosition(), std::make_pair(-4.0f, 9.0f));
}

TEST(GuiEventClone, DroppedFileCloneOutlivesItsOriginal) {
  std::unique_ptr<Event> clone;
  {
    auto original = std::make_unique<Event>(EventType::FileDropped);
    // Too long for a string's in-place storage, so a clone sharing the buffer would show it.
    original->text = u"C:\\games\\a rather long path that does not fit in place.txt";
    original->x = 7;
    clone = original->Clone();
    // Overwrites the text after cloning; the original is then destroyed before the clone is read.
    original->text.assign(100, u'x');
  }
  EXPECT_EQ(clone->type, 28);
  EXPECT_EQ(clone->x, 7);
  EXPECT_EQ(clone->text, u"C:\\games\\a rather long path that does not fit in place.txt");
}

TEST(GuiEventClone, BuildProgressKeepsItsRecordClass) {
  BuildProgressEvent progress;
  progress.number = 3;
  progress.values[2] = 11;
  progress.message = u"entry";
  // Cloned through the base type: a copy made as a plain Event would lose number, values and
  // message.
  std::unique_ptr<Event> clone = static_cast<const Event&>(progress).Clone();
  ASSERT_EQ(clone->GetType(), EventType::OtherButton);
  auto* copy = dynamic_cast<BuildProgressEvent*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->number, 3);
  EXPECT_EQ(copy->values[2], 11);
  EXPECT_EQ(copy->message, u"entry");
  // An extra mouse button of the same type is a plain record.
  Event button(EventType::OtherButton);
  EXPECT_EQ(dynamic_cast<BuildProgressEvent*>(button.Clone().get()), nullptr);
}

// Records what it is handed; the hook runs inside a delivery.
class RecordingHandler : public EventHandler {
 public:
  bool HandleEvent(Event* event) override {
    // The key is recorded before the hook runs, so seen is already up to date when the hook posts
    // or deletes handlers.
    seen.push_back(event->key);
    if (hook) hook(event);
    return true;
  }
  std::vector<int32_t> seen;
  std::function<void(Event*)> hook;
};

// The event is a local that ends with this call, so a later delivery cannot refer to it.
void Post(EventHandler* target, int32_t key) {
  Event e(EventType::Char);
  e.key = key;
  EventHandler::PostEvent(target, e);
}

TEST(PostedEvents, FourThreadsPostDuringADrainAndWaitForTheNext) {
  // The queue is shared by all handlers; emptying it first makes the exact counts below
  // independent of earlier tests.
  EventHandler::DispatchPosted();
  RecordingHandler first, sink;
  auto* gone = new RecordingHandler();
  auto* goneDuringDrain = new RecordingHandler();
  Post(&first, 1);
  Post(gone, 2);
  Post(goneDuringDrain, 3);
  Post(&sink, 4);
  // Destroyed before the drain: its event must not reach it.
  delete gone;

  std::mutex m;
  std::condition_variable cv;
  bool draining = false;
  std::atomic<int> posted{0};
  constexpr int kThreads = 4, kEach = 50;
  bool allPosted = false;
  first.hook = [&](Event*) {
    Post(&first, 100);  // from a handler: the next drain's
    // The batch is already being delivered here, so the destructor must also withdraw entries from
    // it. The entry for sink comes after this one and must still arrive.
    delete goneDuringDrain;  // its entry in this batch goes with it
    goneDuringDrain = nullptr;
    {
      // Set under the mutex so that a thread between its check and its sleep cannot miss the
      // wake-up.
      std::lock_guard<std::mutex> lock(m);
      draining = true;
    }
    cv.notify_all();
    // The posting threads must get through while the drain delivers.
    std::unique_lock<std::mutex> lock(m);
    // Waiting releases the mutex, so the threads can go on. If the drain blocked their posts, the
    // time limit would end the wait and allPosted would stay false instead of the test hanging.
    allPosted = cv.wait_for(lock, std::chrono::seconds(20), [&] { return posted == kThreads * kEach; });
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return draining; });
      }
      // The key carries its thread and position: thread 2 with i = 7 posts 3007, and 3007 / 1000
      // is 3. This needs kEach to stay below 1000.
      for (int i = 0; i < kEach; ++i) Post(&sink, 1000 * (t + 1) + i);
      // fetch_add returns the old total, so only the last thread to finish sees 150 + 50 = 200. It
      // takes the mutex because posted changes outside it, and the waiter could otherwise miss the
      // notification.
      if (posted.fetch_add(kEach) + kEach == kThreads * kEach) {
        std::lock_guard<std::mutex> lock(m);
        cv.notify_all();
      }
    });
  }
  // Delivers key 1 to first, whose hook releases the waiting threads; without this call the joins
  // below would never return.
  EventHandler::DispatchPosted();
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(allPosted) << "the drain held the queue while it delivered";
  EXPECT_EQ(first.seen, std::vector<int32_t>({1}));
  EXPECT_EQ(sink.seen, std::vector<int32_t>({4}));
  // The 200 events from the threads plus the one first posted to itself; nothing remains for the
  // two deleted handlers.
  EXPECT_EQ(EventHandler::PostedCount(), size_t(kThreads * kEach + 1));

  // Left in place, the hook would post key 100 again during the next drain, and the final count
  // would not be 0.
  first.hook = nullptr;
  EventHandler::DispatchPosted();
  EXPECT_EQ(first.seen, std::vector<int32_t>({1, 100}));
  ASSERT_EQ(sink.seen.size(), size_t(1 + kThreads * kEach));
  // Each thread's events in its posting order.
  for (int t = 0; t < kThreads; ++t) {
    // Threads may interleave freely, but each one's keys must come without gaps. Sink's early key
    // 4 gives 4 / 1000 = 0 and matches no thread.
    int32_t next = 1000 * (t + 1);
    for (int32_t key : sink.seen)
      if (key / 1000 == t + 1) {
        EXPECT_EQ(key, next++);
      }
    // Catches events missing from the end of a thread's run, which the loop alone would not
    // notice.
    EXPECT_EQ(next, 1000 * (t + 1) + kEach);
  }
  EXPECT_EQ(EventHandler::PostedCount(), 0u);
}

TEST(PostedEvents, AHandlerThatActsAtOnceKeepsItsOverride) {
  struct AtOnce : EventHandler {
    // Handles the event inside the post itself, so the key is there without a drain and the shared
    // queue stays empty.
    void QueueEvent(std::unique_ptr<Event> event) override { HandleEvent(event.get()); }
    bool HandleEvent(Event* event) override {
      keys.push_back(event->key);
      return true;
    }
    std::vector<int32_t> keys;
  } handler;
  Post(&handler, 5);
  EXPECT_EQ(handler.keys, std::vector<int32_t>({5}));
  EXPECT_EQ(EventHandler::PostedCount(), 0u);
  // A post without a target is dropped and adds nothing to the queue.
  EventHandler::PostEvent(nullptr, Event(EventType::Char));
  EXPECT_EQ(EventHandler::PostedCount(), 0u);
}

}  // namespace

}  // namespace gui_event_test

#pragma once
// What a thread is doing now, in words, for a look from another thread: the
// quit's backstop names what holds the frame's thread when it stops waiting
// for it (a script and its handler, a picture being decoded, a wait for the
// editor). A scoped marker says it for its scope; markers nest, and the
// record keeps the outermost few. A marker costs two uncontended atomic
// exchanges and a copy of its text, so it goes around whole runs and decodes,
// never inside a loop.
#include <string>
#include <string_view>

// "what 'name'" (or "what" alone) while the marker lives. The texts are
// copied, cut to fit.
class TThreadActivity {
 public:
  explicit TThreadActivity(std::string_view what, std::string_view name = {});
  ~TThreadActivity();
  TThreadActivity(const TThreadActivity&) = delete;
  TThreadActivity& operator=(const TThreadActivity&) = delete;
};

// The same as a pair of calls, for a scope that is an object's life.
void PushThreadActivity(std::string_view what, std::string_view name = {});
void PopThreadActivity();

// The calling thread's record is the one DescribeWatchedThread reads (the
// frame's thread calls it at start-up).
void WatchThisThreadsActivity();
// What the watched thread is doing now, innermost first ("the Lua hook
// function 'onMainLoop', within the player's shutdown"); empty when it has
// no marker or its record stays busy. Any thread.
std::string DescribeWatchedThread();

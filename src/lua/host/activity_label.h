#pragma once
// The global activity label: a short text naming what the main thread is busy
// with ("Lua Script" while a script runs, the scene's "Preparing Scene"), for
// crash reports and the developer tools. Main thread only.

// Never null; "" at start.
const char* GetActivityLabel();
// `label` must outlive its use as the label (a literal).
void SetActivityLabel(const char* label);

// Sets the label for a scope and puts the previous one back.
class TActivityLabelScope {
 public:
  explicit TActivityLabelScope(const char* label) : previous_(GetActivityLabel()) { SetActivityLabel(label); }
  ~TActivityLabelScope() { SetActivityLabel(previous_); }
  TActivityLabelScope(const TActivityLabelScope&) = delete;
  TActivityLabelScope& operator=(const TActivityLabelScope&) = delete;

 private:
  const char* previous_;
};

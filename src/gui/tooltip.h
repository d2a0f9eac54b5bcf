#pragma once
// Delayed help texts: a holder mixed into a widget watches the pointer in the
// widget's events and counts its painted frames while the pointer rests, then
// puts its tooltip on the root's popup layer. Also the one-line status strip.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/component.h"
#include "gui/skin_model.h"
#include "gui/text_cache.h"
#include "gui/text_lines.h"

class TooltipHolder;

class Tooltip : public Component, public CssSkinnedObject {
 public:
  Tooltip();
  // The root deletes its popups when it goes; a holder's tooltip tells it.
  ~Tooltip() override;
  bool HandleEvent(Event*) override { return true; }
  void Paint() override;

  void SetText(const std::string& text);
  // Sizes the tooltip to its lines and keeps it inside the root.
  void UpdateSize();
  const std::string& GetText() const { return text_; }
  const std::vector<TextLineRange>& GetLines() const { return lines_; }
  int32_t GetTooltipWidth() const { return tipWidth_; }
  int32_t GetTooltipHeight() const { return tipHeight_; }

 private:
  void SplitLines();

  friend class TooltipHolder;
  TooltipHolder* holder_ = nullptr;
  std::string text_;
  int32_t tipWidth_ = 0, tipHeight_ = 0;
  std::vector<TextLineRange> lines_;
  // Handles may not move, so the list holds them by pointer.
  std::vector<std::unique_ptr<TextCache>> lineCaches_;
};

class TooltipHolder {
 public:
  // The frames of rest after which the tooltip shows.
  static constexpr int32_t kRestFrames = 30;

  explicit TooltipHolder(Component* widget) : widget_(widget) {}
  virtual ~TooltipHolder();
  TooltipHolder(const TooltipHolder&) = delete;
  TooltipHolder& operator=(const TooltipHolder&) = delete;

  void SetTooltip(const std::string& text);
  // First thing of the widget's event handling, for every event.
  void TrackPointer(const Event* event);
  // First thing of the widget's painting, once per painted frame.
  void Tick();
  void ShowNow();
  void Hide();

  bool IsTooltipShown() const { return shown_; }
  int32_t GetRestFrames() const { return frames_; }
  // Made on first use; a root being destroyed may delete a shown one.
  Tooltip& GetTooltip();

 private:
  friend class Tooltip;
  Component* widget_;
  std::string text_;
  Tooltip* tooltip_ = nullptr;
  float lastX_ = 0, lastY_ = 0;
  int32_t frames_ = 0;
  bool shown_ = false;
  bool armed_ = false;
  BaseContainer* root_ = nullptr;
};

class StatusBar : public CssSkinnedObject, public Container {
 public:
  StatusBar();
  void Paint() override;
  void SetText(const std::string& text);
  const std::string& GetText() const { return text_; }
  // -1: no fill.
  void SetBackground(int32_t colour) { background_ = colour; }

 private:
  std::string text_;
  TextCache cache_;
  int32_t background_ = -1;
};

// The line height of a skinned object's font plus its line spacing.
float SkinLineAdvance(const CssSkinnedObject& skinned);
// The text background colour of the nearest skinned component from `from`
// upward, at most six of them; -1 when none has one.
int32_t NearestTextBackground(Component* from);

#pragma once
// The Sounds, Animations, Textures and Frame Capture pages of the tool
// window: engine resources that live outside the game objects. Main thread
// only; the Sounds rows are read under the sound system's locks.
#include <cstdint>
#include <string>
#include <vector>

#include "devtools/toolwindow/data_providers.h"
#include "gui/component.h"

class Label;
class ListBox;
class OverrideableComponent;
class StringVecDataProvider;
class TSoundInterface;

// The Sounds rows as they stood under the locks: the texts and play states
// are taken while the audio thread is kept out, so drawing them later reads
// nothing the audio thread writes.
class SoundsPageProvider : public SoundDataProvider {
 public:
  std::string GetText(int32_t row) override;
  std::vector<RowMark> MarksFor(const GuiRect& rect, int32_t row, const ItemStyle& style) override;

  std::vector<std::string> texts;  // one per row
  std::vector<int32_t> states;     // one per sound item: its voice's state
};

// Refills the provider: the sound items in list order, then the bus tree of
// each item's voice and of each bus object's voice, root first. Takes the
// item list's lock, then the free-voice lock, as the audio thread does.
void RefreshSoundRows(SoundsPageProvider& rows, TSoundInterface* sound);

// The rows of the running animations: their data objects' names.
std::vector<std::string> RunningAnimationRows();
// The rows of the texture pages: "0", "1", ...
std::vector<std::string> TexturePageRows();

class SoundsPage : public Container {
 public:
  SoundsPage();
  void Refresh();
  SoundsPageProvider* rows = nullptr;
  ListBox* list = nullptr;
};

// The Animations and Textures pages: a list beside a preview with a label
// under it. The preview holds the selected row, -1 before any selection.
class PreviewPage : public Container {
 public:
  enum Kind { kAnimations, kTextures };
  explicit PreviewPage(Kind kind);
  void Refresh();
  // What the preview draws; the GUI's paint pass calls it.
  void PaintPreview();
  int32_t GetSelected() const { return *selected; }

  Kind kind;
  StringVecDataProvider* rows = nullptr;
  ListBox* list = nullptr;
  OverrideableComponent* preview = nullptr;
  Label* label = nullptr;
  int32_t* selected = nullptr;  // owned by the preview
};

class FrameCapturePage : public Container {
 public:
  FrameCapturePage();
  void Refresh();
  StringVecDataProvider* rows = nullptr;
  ListBox* list = nullptr;
};

// The frame the previews draw around what they show (red in the low byte:
// this is blue).
constexpr int32_t kPreviewFrameColour = 0xFF0000;
constexpr float kPreviewFrameOpacity = 0.6f;

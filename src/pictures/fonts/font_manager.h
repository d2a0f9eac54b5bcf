#pragma once
// TFontManager: the registry of the game's fonts. It keeps one TCFont per font
// object, one current font, and forwards measuring, line breaking and drawing
// to the current font. Callers select the font before each use; the current
// font stays until the next selection. Also answers the text signals (movie
// subtitles). Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/values/hash_map.h"
#include "objectmodel/load_progress.h"
#include "objectmodel/object_ref.h"
#include "pictures/fonts/game_font.h"
#include "pictures/fonts/text_signals.h"

class TFontManager : public TSignalSlot {
 public:
  static constexpr int32_t kBucketCount = 128;

  TFontManager() = default;
  ~TFontManager() override;
  TFontManager(const TFontManager&) = delete;
  TFontManager& operator=(const TFontManager&) = delete;

  // Appends a font for every object, in list order; a key seen before points
  // at the newer font from then on.
  void CreateFonts(const TKesObjRefList& objects);
  TCFont* FindFont(const TKesObjRef& object) const;
  TCFont* FindFontByKey(int32_t key) const;
  // An unregistered object is created when `create`; otherwise no font is
  // current afterwards.
  void SetCurrentFont(const TKesObjRef& object, bool create);
  // Wraps the index into the list (written back) and selects that font;
  // with no fonts the index stays and nothing is current. The current
  // position (GetFontCount() when none).
  int32_t SelectFontByIndex(int32_t& index);
  TCFont* GetCurrentFont() const;
  int32_t GetFontCount() const { return static_cast<int32_t>(fonts_.size()); }
  TCFont* GetFont(int32_t index) const;

  // ---- forwards to the current font; without one they give 0 and do nothing.
  int32_t GetLineHeight() const;
  void MeasureText(const TString& text, int32_t& width, int32_t& height) const;
  void MeasureLines(const std::vector<TString>& lines, int32_t& width, int32_t& height) const;
  // At FontLineWidth of the current font's own object when its
  // FontAutoLineBreak is set, else without limit.
  void BreakLines(const TString& text, std::vector<TString>& lines) const;
  // Replaces every line that breaks into two or more pieces by its pieces.
  void WrapLines(std::vector<TString>& lines, int32_t maximumWidth) const;
  void DrawText(const TMatrix3& transform, const TString& text, int32_t alignment, const TPoint& position,
                float alpha) const;
  void DrawLines(const TMatrix3& transform, const std::vector<TString>& lines, const std::vector<int32_t>& widths,
                 int32_t alignment, const TPoint& position, float alpha) const;
  // Start of every frame.
  void CheckGlyphAtlases() const;

  // ---- signals: kSignalDrawText and kSignalDrawTextLines; the result is the
  // code when handled, else 0.
  void HandleSignal(const TSignalRecord& signal, int32_t& result);
  void Receive(const TSignalRecord& record, TSignalAnswer& answer) override;

 private:
  void Register(std::unique_ptr<TCFont> font);

  THashMap<int32_t, int32_t> map_{kBucketCount};
  std::vector<std::unique_ptr<TCFont>> fonts_;
  // fonts_.size() when no font is current.
  size_t current_ = 0;
};

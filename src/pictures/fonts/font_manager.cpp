/*
 * Owns the fonts in a list and finds them through a map from a font object's key to a position in
 * that list. The current font is a position too, so the measuring and drawing methods fetch it
 * anew at each call. Positions stay good because fonts are appended and not removed before
 * destruction. Of the two text signals, one draws with the current font and the other selects a
 * font by key first, a change that later callers see.
 */
#include "pictures/fonts/font_manager.h"

#include "foundation/text/tokenizer.h"
#include "schema/game_ids.h"

TFontManager::~TFontManager() {
  // In creation order: a font's destructor may still look its base up.
  for (auto& font : fonts_) font.reset();
  // The slots were emptied one by one but kept, so a look-up from a font's destructor got a live
  // font or null.
  fonts_.clear();
  map_.RemoveAll();
}

void TFontManager::Register(std::unique_ptr<TCFont> font) {
  // Read before the move below empties the pointer.
  const int32_t key = TCFont::KeyOf(font->fontObject);
  // Taken before the append: with 3 fonts and none current, current_ is 3, which would name the
  // new font once it is in the list.
  const bool hadCurrent = current_ < fonts_.size();
  fonts_.push_back(std::move(font));
  // For a repeated key only the mapped position changes; the older font stays in the list and can
  // still be reached by index.
  map_.Set(key, static_cast<int32_t>(fonts_.size() - 1));
  // "No current font" is one past the end, which has just moved.
  if (!hadCurrent) current_ = fonts_.size();
}

void TFontManager::CreateFonts(const TKesObjRefList& objects) {
  for (const TKesObjRef& object : objects) Register(std::make_unique<TCFont>(object, this));
}

TCFont* TFontManager::FindFontByKey(int32_t key) const {
  auto node = map_.FindNode(key);
  if (node == map_.end()) return nullptr;
  const int32_t index = node.value();
  return index >= 0 && index < GetFontCount() ? fonts_[static_cast<size_t>(index)].get() : nullptr;
}

TCFont* TFontManager::FindFont(const TKesObjRef& object) const {
  if (object.IsNull()) return nullptr;
  return FindFontByKey(TCFont::KeyOf(object));
}

void TFontManager::SetCurrentFont(const TKesObjRef& object, bool create) {
  auto node = object.IsNull() ? map_.end() : map_.FindNode(TCFont::KeyOf(object));
  if (node != map_.end()) {
    current_ = static_cast<size_t>(node.value());
    return;
  }
  if (create && !object.IsNull()) {
    Register(std::make_unique<TCFont>(object, this));
    // Register does not select the font it adds, so its position, the last one, is selected here.
    current_ = fonts_.size() - 1;
    return;
  }
  current_ = fonts_.size();
}

int32_t TFontManager::SelectFontByIndex(int32_t& index) {
  const int32_t count = GetFontCount();
  if (count == 0) {
    current_ = fonts_.size();
    return static_cast<int32_t>(current_);
  }
  // A negative index goes to the last font whatever its size, while a large one wraps by
  // remainder: with 4 fonts, -3 gives 3 and 9 gives 1.
  if (index < 0)
    index = count - 1;
  else if (index >= count)
    index %= count;
  current_ = static_cast<size_t>(index);
  return index;
}

TCFont* TFontManager::GetCurrentFont() const { return current_ < fonts_.size() ? fonts_[current_].get() : nullptr; }

TCFont* TFontManager::GetFont(int32_t index) const {
  return index >= 0 && index < GetFontCount() ? fonts_[static_cast<size_t>(index)].get() : nullptr;
}

int32_t TFontManager::GetLineHeight() const {
  TCFont* font = GetCurrentFont();
  return font ? font->GetLineHeight() : 0;
}

void TFontManager::MeasureText(const TString& text, int32_t& width, int32_t& height) const {
  width = height = 0;
  if (TCFont* font = GetCurrentFont()) font->MeasureText(text, width, height);
}

void TFontManager::MeasureLines(const std::vector<TString>& lines, int32_t& width, int32_t& height) const {
  width = height = 0;
  if (TCFont* font = GetCurrentFont()) font->MeasureLines(lines, width, height);
}

void TFontManager::BreakLines(const TString& text, std::vector<TString>& lines) const {
  TCFont* font = GetCurrentFont();
  if (!font) return;
  const TKesObjRef& own = font->fontObject;
  const int32_t maximum = own.GetBool(schema::id::FontAutoLineBreak) ? own.GetInt(schema::id::FontLineWidth) : -1;
  font->BreakLines(text, lines, maximum);
}

void TFontManager::WrapLines(std::vector<TString>& lines, int32_t maximumWidth) const {
  TCFont* font = GetCurrentFont();
  if (!font) return;
  for (size_t i = 0; i < lines.size();) {
    std::vector<TString> pieces;
    font->BreakLines(lines[i], pieces, maximumWidth);
    if (pieces.size() >= 2) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin(), pieces.end());
      // Steps over the pieces just put in, so they are not broken again: a line at 1 that makes 3
      // pieces continues at 4.
      i += pieces.size();
    } else {
      ++i;
    }
  }
}

void TFontManager::DrawText(const TMatrix3& transform, const TString& text, int32_t alignment,
                            const TPoint& position, float alpha) const {
  TCFont* font = GetCurrentFont();
  if (font && !text.empty()) font->DrawText(transform, text, alignment, position, alpha, -1);
}

void TFontManager::DrawLines(const TMatrix3& transform, const std::vector<TString>& lines,
                             const std::vector<int32_t>& widths, int32_t alignment, const TPoint& position,
                             float alpha) const {
  if (TCFont* font = GetCurrentFont()) font->DrawLines(transform, lines, widths, alignment, position, alpha, -1);
}

void TFontManager::CheckGlyphAtlases() const {
  for (const auto& font : fonts_) font->CheckGlyphAtlas();
}

void TFontManager::HandleSignal(const TSignalRecord& signal, int32_t& result) {
  result = 0;
  const TMatrix3 identity;
  const TPoint position(signal.a, signal.b);
  if (signal.code == kSignalDrawText) {
    // The code is answered even when there is no font or no text to draw.
    result = static_cast<int32_t>(kSignalDrawText);
    TCFont* font = GetCurrentFont();
    if (font && !signal.text.empty()) font->DrawText(identity, signal.text, 2, position, 1.0f, -1);
    return;
  }
  if (signal.code != kSignalDrawTextLines) return;
  result = static_cast<int32_t>(kSignalDrawTextLines);
  auto node = map_.FindNode(signal.c);
  // The signal's c is a font key here. The selection outlasts the signal, and an unknown key
  // leaves no font current; the text is then still split, but not drawn.
  current_ = node != map_.end() ? static_cast<size_t>(node.value()) : fonts_.size();
  TCFont* font = GetCurrentFont();
  std::vector<TString> lines;
  std::vector<int32_t> widths;
  TTokenizer pieces(signal.text, u'\n');
  for (int32_t k = 0; k < pieces.CountTokens(); ++k) {
    TString piece = pieces.GetNextToken();
    int32_t width = 0, height = 0;
    if (font) font->MeasureText(piece, width, height);
    lines.push_back(std::move(piece));
    // Kept parallel to lines, with 0 where no font could measure.
    widths.push_back(width);
  }
  if (font) font->DrawLines(identity, lines, widths, 2, position, 1.0f, -1);
}

void TFontManager::Receive(const TSignalRecord& record, TSignalAnswer& answer) {
  answer.code = 0;
  answer.value = 0;
  int32_t result = 0;
  HandleSignal(record, result);
  answer.code = static_cast<uint32_t>(result);
}

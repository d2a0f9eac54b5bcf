/*
 * Keeps the laid-out form of one string per handle, so that repeated painting skips the layout.
 * Drawing first offers kept glyph quads to the draw list; when the list does not take the font,
 * the font draws through a vertex cache that the handle owns. Each handle enters itself in a
 * global table when constructed and leaves it when destroyed, which lets one call reset them all.
 * Strings are not compared, so the owner must call Reset after changing the text.
 */
#include "gui/text_cache.h"

#include <vector>

#include "gui/draw_list.h"
#include "pictures/fonts/freetype_font.h"

namespace {

// A chained hash set of handle addresses; the buckets exist from start-up so
// that handles made by static objects find them.
constexpr size_t kBuckets = 4096;

struct Registry {
  std::vector<TextCache*> buckets[kBuckets];
  size_t count = 0;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry();  // outlives static handles
  return *registry;
}

std::vector<TextCache*>& BucketOf(const TextCache* handle) {
  return GetRegistry().buckets[reinterpret_cast<uintptr_t>(handle) % kBuckets];
}

}  // namespace

TextCache::TextCache() {
  BucketOf(this).push_back(this);
  ++GetRegistry().count;
}

TextCache::~TextCache() {
  std::vector<TextCache*>& bucket = BucketOf(this);
  for (size_t i = 0; i < bucket.size(); ++i) {
    if (bucket[i] == this) {
      // Order within a bucket has no meaning, so the last entry fills the gap.
      bucket[i] = bucket.back();
      bucket.pop_back();
      --GetRegistry().count;
      break;
    }
  }
  delete geometry_;
}

TTextVertexCache* TextCache::Prepare() {
  if (stamp_ == 0) {
    // The font rebuilds a cache that holds no vertices.
    delete geometry_;
    geometry_ = nullptr;
  }
  if (!geometry_) geometry_ = new TTextVertexCache();
  stamp_ = 1;
  return geometry_;
}

float TextCache::Width(TFreetypeFont* font, const std::string& text) {
  if (!font) return 0;
  // A negative width means not measured since the last reset.
  if (width_ < 0 || widthFont_ != font) {
    width_ = float(font->GetTextWidth(text));
    widthFont_ = font;
  }
  return width_;
}

bool TextCache::Collect(TFreetypeFont& font, float x, float y, const uint8_t* begin, const uint8_t* end) {
  if (!GuiCollectsText(font)) return false;
  // The quads are laid out without a position, so text that only moved reuses them.
  if (quadsFont_ != &font) {
    quads_.clear();
    font.AppendGlyphQuads(begin, end, 1.0f, false, quads_);
    quadsFont_ = &font;
  }
  stamp_ = 1;
  GuiAddGlyphs(font, x, y, quads_);
  return true;
}

void TextCache::Draw(TFreetypeFont& font, float x, float y, const std::string& text) {
  const auto* base = reinterpret_cast<const uint8_t*>(text.data());
  if (Collect(font, x, y, base, base + text.size())) return;
  font.DrawText(x, y, text, 1.0f, -1, -1, Prepare(), false);
}

void TextCache::DrawRange(TFreetypeFont& font, float x, float y, const std::string& text, size_t start, size_t length) {
  if (start > text.size()) return;
  // Subtracting avoids overflow in start + length: with 10 bytes, start 8 and length 5, two bytes
  // are drawn.
  if (length > text.size() - start) length = text.size() - start;
  const auto* base = reinterpret_cast<const uint8_t*>(text.data()) + start;
  if (Collect(font, x, y, base, base + length)) return;
  font.DrawTextRange(x, y, base, base + length, 1.0f, nullptr, 0, Prepare(), false);
}

void DrawUncachedText(TFreetypeFont& font, float x, float y, const std::string& text) {
  if (GuiCollectsText(font)) {
    static auto* scratch = new std::vector<float>();
    scratch->clear();
    const auto* base = reinterpret_cast<const uint8_t*>(text.data());
    font.AppendGlyphQuads(base, base + text.size(), 1.0f, false, *scratch);
    GuiAddGlyphs(font, x, y, *scratch);
    return;
  }
  font.DrawText(x, y, text, 1.0f, -1, -1, nullptr, false);
}

// Only marks the handles; each one lays out again when it is next drawn.
void ResetAllTextCaches() {
  for (std::vector<TextCache*>& bucket : GetRegistry().buckets)
    for (TextCache* handle : bucket) handle->Reset();
}

size_t LiveTextCacheCount() { return GetRegistry().count; }

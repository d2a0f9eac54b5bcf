/*
 * Sets up a font from its object's fields and prepares what drawing needs. The constructor settles
 * the kind: a linked base font comes first, then a TrueType file, then bitmap cells paired with an
 * alphabet. Bitmap letters start out pointing at cells of the font picture; BuildLetterTexture
 * crops and packs them and rewrites their rectangles, so it has to run before letters are drawn.
 * Work on text goes through Resolve, which follows base fonts by way of the manager. Only a font
 * that took the TrueType path listens for field changes, and it reloads on them.
 */
#include "pictures/fonts/game_font.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "foundation/text/tokenizer.h"
#include "pictures/fonts/font_manager.h"
#include "render/graphics_manager.h"
#include "render/rect_packer.h"
#include "schema/game_ids.h"

namespace fid = schema::id;

namespace {

// Base-font chains longer than this are taken as a cycle.
constexpr int32_t kMaxBaseFontDepth = 64;

// Gives each font a number that ends up in the key of its letter texture, so two fonts made from
// the same picture get different keys.
std::atomic<uint32_t> g_nextSerial{1};

// A whole base-10 number that fits 32 bits; leading blanks are allowed.
bool ParseKerningValue(const TString& text, int32_t& out) {
  const std::string utf8 = WideToUtf8(text);
  if (utf8.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(utf8.c_str(), &end, 10);
  // The whole text must be used up: "12" passes, while "12 " and "12px" stop at a character that
  // is not the end. The range check is needed because long long is wider than the result.
  if (end == utf8.c_str() || *end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

TCFont::TCFont(const TKesObjRef& object, TFontManager* owner)
    : TKesObjRef(object), fontObject(object), manager(owner), serial_(g_nextSerial.fetch_add(1)) {
  letterSpacing = fontObject.GetInt(fid::FontLetterSpacing);
  if (fontObject.GetBool(fid::FontTrueTypeFont)) {
    TKesObjRef link = fontObject.GetLink(fid::FontFont);
    // The link wins over the font file: trueType stays null and the constructor ends before a
    // listener is added.
    if (link) {
      baseFont = link;
      return;
    }
    fontObject.AddListener(this);
    // Records whether there is a listener to take back, which the destructor relies on.
    listening_ = !fontObject.IsNull();
    LoadTrueType();
    return;
  }

  TKesObjRef link = fontObject.GetLink(fid::FontFont);
  if (link) {
    baseFont = link;
    return;
  }
  TRectList rects;
  fontObject.GetRects(fid::FontLetters, rects);
  placed.assign(rects.begin(), rects.end());
  const TString alphabet = fontObject.GetStr(fid::FontAlphabet);
  sprite_ = fontObject.GetSprite(fid::FontSprite);
  picture.Assign(sprite_);
  // A copy is kept because every build clears and refills placed, while the crop must start from
  // the original cells.
  cells = placed;

  // Cells and characters pair up by index, and the shorter list ends the loop. A character that
  // occurs twice keeps its last cell.
  for (size_t i = 0; i < alphabet.size() && i < cells.size(); ++i) {
    const TRect& cell = cells[i];
    letters[alphabet[i]] = TFontLetter{alphabet[i], cell, cell.width, 0, 0};
  }
  if (alphabet.size() != cells.size())
    KES_LOG(kLogInfo,
            u"Font \"%s\" (Id: %d): Number of font characters does not match with alphabet. Alphabet has %d "
            u"characters, but there are %d characters in the font picture.",
            DisplayName(), KeyOf(fontObject), static_cast<int32_t>(alphabet.size()),
            static_cast<int32_t>(cells.size()));
  // The first cell alone sets the height of a line; taller cells further on do not raise it.
  if (!cells.empty()) {
    letterHeight = cells[0].height;
  } else {
    KES_LOG(kLogInfo, u"Font '%s' (id: %d) does not have a single character.", DisplayName(), KeyOf(fontObject));
    letterHeight = 0;
  }
  // Entered after the alphabet, so the configured space width replaces that of a space cell. It
  // also means a bitmap font has at least one letter for GetLetter to fall back on.
  letters[32] = TFontLetter{32, TRect(0, 0, 0, 0), fontObject.GetInt(fid::FontSpaceWidth), 0, 0};
  ReadKerning();
}

TCFont::~TCFont() {
  // The object outlives this font (both handles retain it): without this the
  // next field change would reach freed memory.
  if (listening_) fontObject.RemoveListener(this);
  trueType.reset();
}

int32_t TCFont::KeyOf(const TKesObjRef& object) { return object.IsNull() ? 0 : object.GetId().GetObjectId(); }

TString TCFont::DisplayName() const { return fontObject.GetName().ToWide(); }

int32_t TCFont::VerticalSpacing() const { return fontObject.GetInt(fid::VerticalLetterSpacing); }

int32_t TCFont::FontColour() const { return fontObject.GetInt(fid::FontColor); }

// Reads entries such as "AV=2|T=1": a pair, or a single unit that applies after that unit whatever
// follows. An entry without exactly two parts drops the whole table, while a bad pair or number
// skips just that entry.
void TCFont::ReadKerning() {
  const TString text = fontObject.GetStr(fid::FontKerning);
  if (text.empty()) return;
  TTokenizer tokens(text, u'|');
  for (int32_t t = 0; t < tokens.CountTokens(); ++t) {
    const TString token = tokens.GetNextToken();
    TTokenizer parts(token, u'=');
    if (parts.CountTokens() != 2) {
      KES_LOG(kLogWarning, u"Invalid kerning for font '%s' (id: %d). Kerning is ignored.", DisplayName(),
              KeyOf(fontObject));
      kerning.clear();
      return;
    }
    const TString pair = parts.GetNextToken();
    const TString number = parts.GetNextToken();
    int32_t value = 0;
    if ((pair.size() == 1 || pair.size() == 2) && ParseKerningValue(number, value)) {
      uint32_t key = pair[0];
      // The first unit sits in the low half and the second in the high half: "AV" gives 65 + 86 *
      // 65536 = 5636161. GetKerning must build its key the same way.
      if (pair.size() == 2) key += static_cast<uint32_t>(pair[1]) << 16;
      kerning[static_cast<int32_t>(key)] = value;
    } else {
      KES_LOG(kLogWarning, u"Invalid kerning value in font '%s' (id: %d) for '%s'.", DisplayName(),
              KeyOf(fontObject), token);
    }
  }
}

void TCFont::LoadTrueType() {
  // A reload keeps the same TFreetypeFont object. It also stays after a failed load, so a non-null
  // trueType tells the kind of font, not that a file is loaded.
  if (!trueType) trueType = std::make_unique<TFreetypeFont>();
  const TString path = fontObject.GetPath(fid::FontTrueTypeFontPath);
  const bool loaded = trueType->Load(
      path, fontObject.GetFloat(fid::FontSize), fontObject.GetInt(fid::FontColor), fontObject.GetBool(fid::FontBorder),
      fontObject.GetFloat(fid::FontBorderSize), fontObject.GetInt(fid::FontBorderColor),
      fontObject.GetBool(fid::FontShadow), fontObject.GetPoint(fid::FontShadowOffset));
  if (loaded)
    trueType->letterSpacing = fontObject.GetInt(fid::FontLetterSpacing);
  else
    KES_LOG(kLogError, u"Failed to create Freetype font '%s' (id: %d) with font file '%s': %s", DisplayName(),
            KeyOf(fontObject), ShownPath(path), trueType->GetLoadError());
}

// Any field change rereads the link first. Once a link is set Resolve passes this font by, so
// loading its own file would serve nothing.
void TCFont::OnFieldChanged(int32_t, TKestraluneObject*) {
  baseFont = fontObject.GetLink(fid::FontFont);
  if (baseFont) return;
  LoadTrueType();
}

TFontLetter TCFont::GetLetter(uint16_t code) const {
  auto found = letters.find(code);
  if (found != letters.end()) return found->second;
  // The map is ordered, so this is the smallest code unit. If that is the space, an unknown
  // character draws nothing and advances by the space width.
  if (!letters.empty()) return letters.begin()->second;
  return TFontLetter();
}

// Looks for the pair, then for the previous unit alone, then uses the letter spacing. A table
// value replaces the spacing instead of adding to it, and its sign is turned: "AV=2" moves V two
// pixels closer to A.
int32_t TCFont::GetKerning(uint16_t c, uint16_t p) const {
  if (kerning.empty()) return letterSpacing;
  // A second unit from 0x8000 on sets the sign bit: the key wraps as the
  // 32-bit sum does.
  auto found = kerning.find(static_cast<int32_t>(uint32_t{p} + (uint32_t{c} << 16)));
  if (found != kerning.end()) return -found->second;
  found = kerning.find(p);
  if (found != kerning.end()) return -found->second;
  return letterSpacing;
}

// For a chain A to B to C, called on A, the result is C and linker is B. A missing manager or
// unregistered font returns null with cycle false, which lets callers tell it from a loop.
TCFont* TCFont::Resolve(TCFont*& linker, bool& cycle) {
  cycle = false;
  linker = this;
  TCFont* font = this;
  for (int32_t depth = 0; font->baseFont; ++depth) {
    // Catches loops that do not pass through this font, such as A to B to C to B, which the
    // comparison with this below cannot see. A chain of exactly 64 links still resolves.
    if (depth >= kMaxBaseFontDepth) {
      cycle = true;
      WarnCycle();
      return nullptr;
    }
    TCFont* next = manager ? manager->FindFont(font->baseFont) : nullptr;
    if (!next) return nullptr;
    linker = font;
    font = next;
    if (font == this) {
      cycle = true;
      WarnCycle();
      return nullptr;
    }
  }
  return font;
}

void TCFont::WarnCycle() {
  // Resolve runs for every measurement and draw, so without the flag a looping font would fill the
  // log.
  if (cycleWarned_) return;
  cycleWarned_ = true;
  KES_LOG(kLogWarning, u"Font '%s' (id: %d): its base fonts link back to each other; it draws nothing.",
          DisplayName(), KeyOf(fontObject));
}

int32_t TCFont::GetLineHeight() const {
  TCFont* linker = nullptr;
  bool cycle = false;
  // The cast is needed because Resolve may set the warning flag. The spacing added below is that
  // of the resolved font, not of this one.
  const TCFont* font = const_cast<TCFont*>(this)->Resolve(linker, cycle);
  if (!font) return 0;
  if (font->trueType) return font->trueType->lineHeight + font->VerticalSpacing();
  return font->VerticalSpacing() + font->letterHeight;
}

void TCFont::CheckGlyphAtlas() {
  if (trueType) trueType->CheckAtlas();
}

void TCFont::BuildLetterTexture() {
  // Makes the call before each draw cheap: the work is done only while the picture has no texture.
  if (picture.GetTextureEntry()) return;
  // After a build the picture holds the letter texture's value; the font
  // picture is read again from the font's own sprite.
  picture.Assign(sprite_);
  if (!picture.Load(sprite_.GetFilePath(), 2)) return;
  const int32_t pictureWidth = picture.GetPixelWidth();
  const int32_t pictureHeight = picture.GetPixelHeight();
  const int32_t bytes = picture.GetBytesPerPixel();
  if (!picture.GetPixels() || pictureWidth <= 0 || pictureHeight <= 0 || (bytes != 3 && bytes != 4)) return;

  // The crop and the copies work on 4-byte texels, rows top-down; a picture
  // without alpha gets an opaque one.
  std::vector<uint8_t> source(static_cast<size_t>(pictureWidth) * static_cast<size_t>(pictureHeight) * 4);
  for (int32_t y = 0; y < pictureHeight; ++y) {
    const uint8_t* from = picture.GetRow(y);
    uint8_t* to = &source[static_cast<size_t>(y) * static_cast<size_t>(pictureWidth) * 4];
    if (bytes == 4) {
      std::memcpy(to, from, static_cast<size_t>(pictureWidth) * 4);
    } else {
      for (int32_t x = 0; x < pictureWidth; ++x) {
        std::memcpy(to + x * 4, from + x * 3, 3);
        to[x * 4 + 3] = 255;
      }
    }
  }
  // Read while the picture still holds the font picture, since the packed pixels attached below
  // must keep its channel order.
  const bool rgbOrder = picture.IsRgbOrder();
  const TString alphabet = fontObject.GetStr(fid::FontAlphabet);

  TRectPacker packer(kLetterTextureWidth, kLetterTextureHeight, false);
  textureHeight = 0;
  placed.clear();
  const TRect bounds(0, 0, pictureWidth, pictureHeight);
  std::vector<TRect> cropped;
  for (size_t i = 0; i < cells.size() && i < alphabet.size(); ++i) {
    // Cells come from game data: only the part inside the picture is read.
    const TRect& cell = cells[i];
    // The sums use 64 bits so that a large x plus width cannot overflow. A cell at x -4 with width
    // 20 is read from column 0 to 16.
    const int64_t left = std::max<int64_t>(cell.x, 0);
    const int64_t top = std::max<int64_t>(cell.y, 0);
    const int64_t right = std::min<int64_t>(int64_t(cell.x) + std::max(cell.width, 0), bounds.width);
    const int64_t bottom = std::min<int64_t>(int64_t(cell.y) + std::max(cell.height, 0), bounds.height);
    int32_t dx = 0, dy = 0, w = 0, h = 0;
    if (right > left && bottom > top) {
      w = static_cast<int32_t>(right - left);
      h = static_cast<int32_t>(bottom - top);
      TGraphicsManager::CropTransparentRegion(dx, dy, w, h, pictureWidth, static_cast<int32_t>(top),
                                              static_cast<int32_t>(left), source.data());
      // Offsets count from the cell as the font object gives it.
      dx += static_cast<int32_t>(left - cell.x);
      dy += static_cast<int32_t>(top - cell.y);
    }
    if (w <= 0 || h <= 0) w = h = 0;
    TRect place(0, 0, 0, 0);
    if (w > 0) {
      int32_t bestY = 0, bestX = 0;
      place = packer.FindPositionBottomLeft(w, h, bestY, bestX);
      // A place without height means the packer found no room; such a letter keeps its advance but
      // draws nothing.
      if (place.height > 0)
        packer.PlaceRect(place);
      else
        place = TRect(0, 0, 0, 0);
    }
    textureHeight = std::max(textureHeight, place.y + place.height);
    // placed and cropped grow together, one entry per cell even for empty ones, because the copy
    // loop below pairs them by index.
    placed.push_back(place);
    cropped.push_back(place.height > 0 ? TRect(cell.x + dx, cell.y + dy, w, h) : TRect(0, 0, 0, 0));
    // The advance is left alone, so cropping does not change the spacing of a text; the offsets
    // make up for the removed margin.
    TFontLetter& letter = letters[alphabet[i]];
    letter.character = alphabet[i];
    letter.offsetX = dx;
    letter.offsetY = dy;
    letter.rect = place;
  }
  if (textureHeight <= 0) {
    picture.ReleasePixels();
    return;
  }

  // Only the rows in use are allocated, and the zero fill leaves the gaps between letters
  // transparent.
  std::vector<uint8_t> buffer(static_cast<size_t>(kLetterTextureWidth) * static_cast<size_t>(textureHeight) * 4, 0);
  for (size_t j = 0; j < placed.size(); ++j) {
    const TRect& place = placed[j];
    const TRect& from = cropped[j];
    if (place.height <= 0) continue;
    for (int32_t r = 0; r < place.height; ++r)
      std::memcpy(&buffer[(static_cast<size_t>(place.y + r) * kLetterTextureWidth + place.x) * 4],
                  &source[(static_cast<size_t>(from.y + r) * pictureWidth + from.x) * 4],
                  static_cast<size_t>(place.width) * 4);
  }
  picture.AttachPixels(buffer.data(), kLetterTextureWidth, textureHeight, true, rgbOrder, false);
  // A key of this font's own: the font picture drawn as a sprite elsewhere
  // and the letter texture never stand in for each other in the cache.
  const std::string key = WideToUtf8(sprite_.GetFilePath()) + "|letters" + std::to_string(serial_);
  // The path has to be set before CreateTexture, as it is the key the texture is cached under.
  picture.SetPath(TCompactString{TString::ConstructFromUtf8(key)});
  picture.CreateTexture(false);
  picture.ReleasePixels();
}

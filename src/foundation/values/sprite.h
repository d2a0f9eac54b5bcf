#pragma once
// TSprite: the sprite value of the data model (a picture path with its
// placement and keying). It lives in the foundation, below the object model
// that stores it in fields, although pictures derive from it.
#include <cstdint>

#include "foundation/text/compact_string.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"

// Transparency modes of a sprite.
enum TTransparency : int32_t {
  eTransparencyUndefined = -1,
  eTransparencyNone = 0,
  eTransparencyColorKey = 1,
  eTransparencyAlpha = 2,
};

class TSprite {
 public:
  static constexpr uint8_t kHasAlpha = 1;
  static constexpr uint8_t kMirrored = 2;

  TSprite() = default;
  explicit TSprite(const TCompactString& path) : path_(path) {}
  // Copies the value; width and height belong to a loaded picture and start
  // at 0 in the copy.
  TSprite(const TSprite& other) { CopyValue(other); }
  TSprite& operator=(const TSprite& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  virtual ~TSprite() = default;

  // Copies the value and leaves width and height as they are.
  virtual void Assign(const TSprite& other) { CopyValue(other); }

  // Back to the defaults; width and height are left alone.
  void Clear();

  // Mode, colour (colour-key mode only), pause, path, position, the mirrored
  // bit and name; hasAlpha and the size take no part.
  bool Equals(const TSprite& other) const;
  bool operator==(const TSprite& other) const { return Equals(other); }
  bool operator!=(const TSprite& other) const { return !Equals(other); }

  const TCompactString& GetName() const { return name_; }
  TCompactString& GetName() { return name_; }
  TString GetNameText() const { return name_.ToWide(); }
  void SetName(const TCompactString& name) { name_ = name; }

  const TCompactString& GetPath() const { return path_; }
  TCompactString& GetPath() { return path_; }
  void SetPath(const TCompactString& path) { path_ = path; }
  bool IsEmpty() const { return !path_.IsSet(); }
  // Backslash form, doubled separators collapsed.
  TString GetFilePath() const;

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  void SetSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
  }

  const TPoint& GetPosition() const { return position_; }
  void SetPosition(const TPoint& position) { position_ = position; }

  int32_t GetTransparency() const { return transparency_; }
  uint32_t GetTranspColor() const { return transpcolor_; }
  // The colour is kept only in colour-key mode.
  void SetTransparency(int32_t mode, uint32_t color);
  void SetColorKey(uint32_t color) {
    transparency_ = eTransparencyColorKey;
    transpcolor_ = color;
  }

  int16_t GetPause() const { return pause_; }
  // Keeps the low 16 bits.
  void SetPause(int32_t pause) { pause_ = static_cast<int16_t>(pause); }

  uint8_t GetFlags() const { return flags_; }
  bool HasAlpha() const { return (flags_ & kHasAlpha) != 0; }
  void SetHasAlpha(bool on) { SetFlag(kHasAlpha, on); }
  bool IsMirrored() const { return (flags_ & kMirrored) != 0; }
  void SetMirrored(bool on) { SetFlag(kMirrored, on); }

  bool DiffersInPicture(const TSprite& other) const;
  bool MatchesTransparency(const TSprite& other) const;

  // Lua table constructor text:
  // {path='...',position={x=..,y=..},transparency=eTransparency..,transpcolor=..,pause=..}
  // The path ('\' turned into '/') is escaped so the text stays one literal.
  TString ToTableString() const;
  // Reads a text of that form back through the installed reader (the Lua
  // host's); false, with the sprite unchanged, when the text gives no sprite
  // table or no reader is installed.
  bool FromTableString(const TString& text);

 private:
  void CopyValue(const TSprite& other);
  void SetFlag(uint8_t bit, bool on) { flags_ = static_cast<uint8_t>(on ? (flags_ | bit) : (flags_ & ~bit)); }

  TCompactString name_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  TPoint position_;
  uint32_t transpcolor_ = 0;
  TCompactString path_;
  uint8_t flags_ = 0;
  int32_t transparency_ = eTransparencyAlpha;
  int16_t pause_ = -1;
};

// The reader behind TSprite::FromTableString; null removes it.
using TSpriteTableReader = bool (*)(const TString& text, TSprite& out);
void SetSpriteTableReader(TSpriteTableReader reader);

// The text of a transparency mode's script constant.
const char* TransparencyConstantName(int32_t mode);

// `text` as a single-quoted Lua string literal that reads back as `text`.
TString LuaQuotedLiteral(const TString& text);

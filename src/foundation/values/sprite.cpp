/*
 * Copies and compares sprite values and turns them into Lua table text. Writing happens here, with
 * the path escaped by LuaQuotedLiteral and the numbers formatted after it. Reading goes through a
 * function pointer shared by all sprites, so SetSpriteTableReader has to run before
 * FromTableString can succeed.
 */
#include "foundation/values/sprite.h"

#include <cstdio>

#include "foundation/io/file_name.h"

namespace {

void AppendAscii(TString& out, const char* ascii) {
  // Going through unsigned char keeps a byte above 0x7F from sign-extending into a 0xFFxx unit.
  for (const char* p = ascii; *p; ++p) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
}

}  // namespace

void TSprite::CopyValue(const TSprite& other) {
  position_ = other.position_;
  path_ = other.path_;
  transpcolor_ = other.transpcolor_;
  transparency_ = other.transparency_;
  flags_ = other.flags_;
  pause_ = other.pause_;
  name_ = other.name_;
}

void TSprite::Clear() {
  position_ = TPoint();
  path_.Clear();
  transparency_ = eTransparencyAlpha;
  transpcolor_ = 0;
  flags_ = 0;
  pause_ = -1;
  name_.Clear();
}

bool TSprite::Equals(const TSprite& other) const {
  if (transparency_ != other.transparency_) return false;
  // The colour counts only in colour-key mode, because SetTransparency can leave an old colour
  // behind in the other modes.
  if (transparency_ == eTransparencyColorKey && transpcolor_ != other.transpcolor_) return false;
  if (pause_ != other.pause_) return false;
  if (!(path_ == other.path_)) return false;
  if (position_ != other.position_) return false;
  if (IsMirrored() != other.IsMirrored()) return false;
  return name_ == other.name_;
}

TString TSprite::GetFilePath() const { return TFileName(path_.ToWide()); }

void TSprite::SetTransparency(int32_t mode, uint32_t color) {
  transparency_ = mode;
  if (mode == eTransparencyColorKey) transpcolor_ = color;
}

bool TSprite::DiffersInPicture(const TSprite& other) const {
  if (GetFilePath().Cmp(other.GetFilePath()) != 0) return true;
  if (transparency_ != other.transparency_) return true;
  return transparency_ == eTransparencyColorKey && transpcolor_ != other.transpcolor_;
}

bool TSprite::MatchesTransparency(const TSprite& other) const {
  // An undefined mode in `other` acts as a wildcard that fits every sprite, so the test is not
  // symmetric.
  if (other.transparency_ == eTransparencyUndefined) return true;
  if (other.transparency_ == eTransparencyColorKey) return transpcolor_ == other.transpcolor_;
  return transparency_ == other.transparency_;
}

const char* TransparencyConstantName(int32_t mode) {
  switch (mode) {
    case eTransparencyNone:
      return "eTransparencyNone";
    case eTransparencyColorKey:
      return "eTransparencyColorKey";
    case eTransparencyAlpha:
      return "eTransparencyAlpha";
    // Any value outside the named modes is also written as undefined.
    default:
      return "eTransparencyUndefined";
  }
}

TString LuaQuotedLiteral(const TString& text) {
  TString out;
  // Room for the text and its two quotes; escapes can make the result longer, and it then grows as
  // needed.
  out.reserve(text.size() + 2);
  out.push_back(u'\'');
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'\\':
        AppendAscii(out, "\\\\");
        break;
      case u'\'':
        AppendAscii(out, "\\'");
        break;
      case u'"':
        AppendAscii(out, "\\\"");
        break;
      case u'\n':
        AppendAscii(out, "\\n");
        break;
      case u'\r':
        AppendAscii(out, "\\r");
        break;
      case u'\t':
        AppendAscii(out, "\\t");
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // Three digits, so a digit that follows cannot join the escape.
          char buf[8];
          // Lua reads these escapes as decimal, so 0x1B becomes \027 and 0x7F becomes \127.
          std::snprintf(buf, sizeof buf, "\\%03u", static_cast<unsigned>(c));
          AppendAscii(out, buf);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back(u'\'');
  return out;
}

namespace {
TSpriteTableReader g_tableReader = nullptr;
}  // namespace

void SetSpriteTableReader(TSpriteTableReader reader) { g_tableReader = reader; }

// With no reader installed the && stops before the call, leaving the sprite untouched.
bool TSprite::FromTableString(const TString& text) { return g_tableReader && g_tableReader(text, *this); }

TString TSprite::ToTableString() const {
  TString out;
  AppendAscii(out, "{path=");
  out += LuaQuotedLiteral(path_.ToWidePath(1));
  char buf[160];
  // Only bounded fields go through buf: at most 113 characters, with the path already appended
  // separately. The colour is printed as signed, so 0xFFFFFFFF appears as -1. Name and flags are
  // not part of the text.
  std::snprintf(buf, sizeof buf, ",position={x=%d,y=%d},transparency=%s,transpcolor=%d,pause=%d}", position_.x,
                position_.y, TransparencyConstantName(transparency_), static_cast<int32_t>(transpcolor_),
                static_cast<int>(pause_));
  AppendAscii(out, buf);
  return out;
}

// A text box driven by untrusted input: key, character and pointer events,
// clipboard texts, replaced texts and widths come from the bytes. Nothing
// may read or write outside the text, the rows must tile the laid-out text,
// and a box whose text was whole UTF-8 never gets a cut character from an
// edit.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gui/base_container.h"
#include "gui/skin_model.h"
#include "gui/text_box.h"
#include "pictures/fonts/freetype_font.h"

namespace {

// If this stays false, opcode 7 reads neither its length nor its text, so those bytes are taken as
// further steps and the same input takes another path.
bool g_clipboard = false;

// Built on the first call and never deleted: every input shares one font, so the face is read once
// per process.
TFreetypeFont& FuzzFont() {
  static TFreetypeFont* font = [] {
    auto* f = new TFreetypeFont();
    f->Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13, 0xFFFFFF, false, 0, 0, false, TPoint(0, 0));
    return f;
  }();
  return *font;
}

// Whole UTF-8 as RFC 3629 has it: no overlong forms, no surrogates.
bool IsWholeUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = uint8_t(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte sets n, the count of continuation bytes, and keeps its own payload bits in cp.
    // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so these
    // return false, as does a continuation byte with no lead.
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    // The last continuation byte sits at i + n, so that index must exist: E2 82 at the end of a
    // text has n = 2 and size 2, and counts as cut.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto b = uint8_t(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Some forms pass the lead byte test and show only in the decoded value: E0 80 80 gives 0,
    // below 0x800, and ED A0 80 gives 0xD800, a surrogate. Two-byte forms need no test, since C2
    // already starts at 0x80.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

void Check(const TextBox& box) {
  const auto& rows = box.GetRows();
  const auto& text = box.GetWidgetText();
  if (rows.empty()) __builtin_trap();
  int32_t next = 0;
  for (const TextRow& row : rows) {
    if (row.start != next || row.length < 0 || row.start + row.length > int32_t(text.size())) __builtin_trap();
    next = row.start + row.length;
  }
  // Full cover is asked only below the row limit; with kMaxRows rows the text may run on past the
  // last one.
  if (int32_t(rows.size()) < TextBox::kMaxRows && next != int32_t(text.size())) __builtin_trap();
}

// Past the end Byte gives 0 and Bytes a shorter string, so a step cut short still runs. pos never
// passes size, which keeps size - pos from wrapping.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool More() const { return pos < size; }
  uint8_t Byte() { return pos < size ? data[pos++] : 0; }
  std::string Bytes(size_t n) {
    n = std::min(n, size - pos);
    std::string s(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The offscreen driver keeps the clipboard inside the process.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  g_clipboard = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  FuzzFont();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  TFreetypeFont* previous = GetGuiDefaultFont();
  SetGuiDefaultFont(&FuzzFont());
  {
    // The inner scope destroys the container while the fuzz font is still the default; the
    // previous font comes back only after that.
    BaseContainer root;
    root.SetSize(400, 300);
    auto* box = new TextBox();
    root.AddChild(box);
    const uint8_t flags = in.Byte();
    box->SetRect(0, 0, float(in.Byte() % 200 + 1), 100);
    if (flags & 1) box->SetMultiLine();
    if (flags & 2) box->SetSingleLine();
    if (flags & 4) box->SetNoPadding(true);
    box->SetTextLeftOffset(flags >> 5);
    // An empty box counts as whole, and only SetText changes this flag. A paste of raw clipboard
    // bytes leaves it true, so the box itself must keep broken characters out.
    bool whole = true;
    int32_t steps = 0;
    while (in.More() && ++steps < 400) {
      // The low four bits choose the action and the high bits are modifiers: 0x35 is a pointer
      // event with control and shift held. Bit 0x80 is the left button, used by pointer events
      // alone.
      const uint8_t op = in.Byte();
      Event e(EventType::KeyDown);
      e.control = op & 0x10;
      e.shift = op & 0x20;
      e.alt = op & 0x40;
      switch (op & 0x0F) {
        case 0:
        case 1:
        case 2:
          e.key = in.Byte() % 80;
          box->HandleEvent(&e);
          break;
        case 3:
        case 4: {
          e.type = EventType::Char;
          e.key = in.Byte() | (in.Byte() << 8);
          box->HandleEvent(&e);
          break;
        }
        case 5:
        case 6: {
          static const int32_t kTypes[] = {EventType::LeftDown, EventType::LeftUp, EventType::MouseMove,
                                           EventType::DoubleClick, EventType::WheelForward, EventType::FocusLost};
          e.type = kTypes[in.Byte() % 6];
          // A signed byte times 4 spans -512 to 508, so points also fall left of, above and beyond
          // the box.
          e.x = int8_t(in.Byte()) * 4;
          e.y = int8_t(in.Byte()) * 2;
          e.leftButton = op & 0x80;
          box->HandleEvent(&e);
          break;
        }
        case 7:
          if (g_clipboard) {
            // Raw bytes, as another program may leave them.
            const std::string clip = in.Bytes(in.Byte() % 64);
            SDL_SetClipboardText(clip.c_str());
          }
          break;
        case 8: {
          const std::string text = in.Bytes(in.Byte());
          box->SetText(text);
          whole = IsWholeUtf8(text);
          break;
        }
        case 9:
          box->SetRect(0, 0, float(in.Byte()), float(in.Byte()));
          box->Layout();
          box->Measure();
          break;
        case 10: box->HighlightOccurrences(in.Bytes(in.Byte() % 8)); break;
        case 11: box->ScrollToRow(int8_t(in.Byte()) * 8); break;
        case 12: box->PositionFromPoint(int8_t(in.Byte()) * 4, int8_t(in.Byte()) * 4); break;
        default: {
          // Callers place the caret on character boundaries; past the end is
          // the box's to clamp.
          const std::string& t = box->GetWidgetText();
          // Up to 765, often past the end of the text. Only a position inside the text is moved
          // back to the start of its character.
          int32_t p = int32_t(in.Byte()) * 3;
          while (p > 0 && p < int32_t(t.size()) && (uint8_t(t[size_t(p)]) & 0xC0) == 0x80) --p;
          box->GetCaret().caret = p;
          break;
        }
      }
      Check(*box);
      if (whole && !IsWholeUtf8(box->GetWidgetText())) __builtin_trap();
    }
  }
  SetGuiDefaultFont(previous);
  return 0;
}

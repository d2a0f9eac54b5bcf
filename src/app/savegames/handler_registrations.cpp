// The registration string's writer and parser.
#include "app/savegames/handler_registrations.h"

namespace {

// Indexed by TRegistrationSection, so the order here has to follow the enum: the writer takes
// entry s as the name of section s, and the parser turns the index of a matching name back into
// the section.
const char16_t* const kSectionNames[kRegSectionCount] = {
    u"mainLoop",         u"mouseEvent",       u"keyEvent",    u"engineEvent", u"actionArea",
    u"animationStarted", u"animationStopped", u"textStarted", u"textStopped",
};

// Some name lists hold UTF-8 std::string and others TString. The branch is chosen at compile time,
// so AppendJoined can serve both and only the UTF-8 ones are converted.
template <class T>
TString Wide(const T& name) {
  if constexpr (std::is_same_v<T, std::string>)
    return WideFromUtf8(name.c_str());
  else
    return name;
}

template <class T>
void AppendJoined(TString& out, const std::vector<T>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    // The comma goes in front of each name but the first, so an empty list adds nothing and its
    // section ends at the colon.
    if (i > 0) out.Append(u',');
    out += Wide(names[i]);
  }
}

// Control characters and lone surrogates never occur in a written string.
bool IsPlainText(const TString& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x20 || c == 0x7F) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs a low one right behind it. The extra step of i then passes over
      // that low half, which the next branch would otherwise reject as a lone one.
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::vector<TString> Pieces(const TString& text, char16_t separator) { return text.Split(separator); }

}  // namespace

TString WriteRegistrationString(const TRegisteredHandlers& h) {
  TString out;
  for (int32_t s = 0; s < kRegSectionCount; ++s) {
    if (s > 0) out.Append(u';');
    out.Append(kSectionNames[s]);
    out.Append(u':');
    switch (s) {
      case kRegMainLoop: AppendJoined(out, h.mainLoop); break;
      case kRegMouseEvent:
        for (size_t i = 0; i < h.mouse.size(); ++i) {
          if (i > 0) out.Append(u',');
          out += h.mouse[i].name;
          for (int32_t code : h.mouse[i].codes) {
            out.Append(u'|');
            out += WideFromUtf8(std::to_string(code).c_str());
          }
        }
        break;
      case kRegKeyEvent: AppendJoined(out, h.key); break;
      case kRegEngineEvent: AppendJoined(out, h.engine); break;
      case kRegActionArea: AppendJoined(out, h.actionArea); break;
      case kRegAnimationStarted: out += h.animationStarted; break;
      case kRegAnimationStopped: out += h.animationStopped; break;
      case kRegTextStarted: out += h.textStarted; break;
      case kRegTextStopped: out += h.textStopped; break;
      default: break;
    }
  }
  return out;
}

bool ParseRegistrationString(const TString& text, TParsedRegistrations& out) {
  // Cleared first, so a false result leaves every present flag false, whatever the caller passed
  // in.
  out = TParsedRegistrations();
  // A valid string that restores nothing.
  if (text.empty()) return true;
  if (!IsPlainText(text)) return false;
  bool anyKnown = false;
  TRegisteredHandlers& h = out.handlers;
  for (const TString& section : Pieces(text, u';')) {
    const std::vector<TString> parts = Pieces(section, u':');
    int32_t which = -1;
    if (!parts.empty()) {
      for (int32_t s = 0; s < kRegSectionCount; ++s)
        if (parts[0] == kSectionNames[s]) which = s;
    }
    // Counted before the shape is checked: "mainLoop:" alone makes the text a registration string,
    // although it restores nothing.
    if (which >= 0) anyKnown = true;
    // An empty list splits into the name alone: that kind keeps what is
    // registered now.
    if (which < 0 || parts.size() != 2) continue;
    // Set before the entries are read: "mouseEvent:onClick" marks its section present even though
    // its one entry is dropped below, which leaves an empty mouse list.
    out.present[which] = true;
    const TString& list = parts[1];
    switch (which) {
      case kRegMainLoop:
        for (const TString& name : Pieces(list, u',')) h.mainLoop.push_back(name.ToStdString());
        break;
      case kRegMouseEvent:
        for (const TString& entry : Pieces(list, u',')) {
          const std::vector<TString> fields = Pieces(entry, u'|');
          if (fields.size() < 2) continue;
          TRegisteredMouseHandler handler;
          handler.name = fields[0];
          for (size_t i = 1; i < fields.size(); ++i) {
            // The result of ToLong is not looked at and a code is added either way, so a handler
            // has as many codes as there are fields after its name.
            int32_t code = 0;
            fields[i].ToLong(code, 10);
            handler.codes.push_back(code);
          }
          h.mouse.push_back(std::move(handler));
        }
        break;
      case kRegKeyEvent:
        for (const TString& name : Pieces(list, u',')) h.key.push_back(name);
        break;
      case kRegEngineEvent:
        for (const TString& name : Pieces(list, u',')) h.engine.push_back(name.ToStdString());
        break;
      case kRegActionArea:
        for (const TString& name : Pieces(list, u',')) h.actionArea.push_back(name.ToStdString());
        break;
      case kRegAnimationStarted: h.animationStarted = list; break;
      case kRegAnimationStopped: h.animationStopped = list; break;
      case kRegTextStarted: h.textStarted = list; break;
      case kRegTextStopped: h.textStopped = list; break;
      default: break;
    }
  }
  return anyKnown;
}

/*
 * Turns CSS-like text into a list of rules and merges the declarations of those that fit a style
 * path. Parse appends rules, splits the shorthand properties and rebuilds an index from type name
 * to rule numbers. Query looks up "*" and the path's key type in that index, tests each
 * candidate's selectors and merges the hits, later ones winning. QueryExact compares selector text
 * with selectors instead and scans the rules without the index. The query lists are members, so a
 * returned reference shows new contents after the next call of the same form.
 */
#include "gui/style_sheet.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

// Indexed by property id, so the order must follow the StyleProperty constants: slot 9 is "border"
// and Border is 9. Slot 0 stands for custom properties and stays empty. A new property needs an
// entry here, a constant and a new Last.
constexpr const char* kNames[] = {"",
                                  "background",
                                  "background_image",
                                  "background_repeat",
                                  "background_color",
                                  "border_top",
                                  "border_left",
                                  "border_bottom",
                                  "border_right",
                                  "border",
                                  "border_radius",
                                  "right",
                                  "top",
                                  "left",
                                  "bottom",
                                  "padding_left",
                                  "padding_right",
                                  "padding_top",
                                  "padding_bottom",
                                  "padding",
                                  "margin_left",
                                  "margin_right",
                                  "margin_top",
                                  "margin_bottom",
                                  "margin",
                                  "width",
                                  "height",
                                  "color",
                                  "font_family",
                                  "font_size",
                                  "opacity",
                                  "ninerect",
                                  "line_height",
                                  "text_background_color",
                                  "min_height"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// '-' and '.' count as part of a word, so "no-repeat", "linear-gradient" and "12.5px" each come
// out as one token. '%', '(' and quotes end a word.
bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads over the text; never past its end.
class Cursor {
 public:
  // Keeps only a view, so the text passed in must outlive the cursor.
  explicit Cursor(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  // Stops at the end of the text, so skipping a two-character mark that is cut off does no harm.
  void Skip(size_t n = 1) { pos_ = std::min(text_.size(), pos_ + n); }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
  }
  // May return an empty string without moving. A caller in a loop must then skip a character
  // itself, or it would never get on.
  std::string Identifier() {
    const size_t start = pos_;
    while (!AtEnd() && IsIdentifierChar(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }
  // Up to, not including, the character (or the end).
  std::string Until(char stop) {
    const size_t start = pos_;
    while (!AtEnd() && text_[pos_] != stop) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Splits the text of one value into typed values and appends them to the list, so a custom
// property's name already stored there stays first. Each turn of the loop either consumes
// something or returns.
void ParseValues(const std::string& raw, std::vector<StyleValue>& out) {
  Cursor c(raw);
  // Where new values go: the outer list, or the children of a gradient while its brackets are
  // open. The pointer into the outer list's last element stays valid because nothing is added to
  // that list until ')' switches back.
  std::vector<StyleValue>* current = &out;
  c.SkipBlanks();
  while (!c.AtEnd()) {
    const char ch = c.Peek();
    if (ch == '#') {
      c.Skip();
      std::string digits = c.Identifier();
      // Short form: each digit is doubled, so "f80" becomes "ff8800". Lengths other than 3, 6 and
      // 8, or a digit that is not hex, add no value.
      if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
      if ((digits.size() == 6 || digits.size() == 8) &&
          std::all_of(digits.begin(), digits.end(), [](char d) { return HexDigit(d) >= 0; })) {
        auto pair = [&](size_t i) { return uint32_t(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1])); };
        StyleValue v;
        v.kind = StyleValueKind::Color;
        // Red goes to the lowest byte: "#ff8800" gives 0x0088ff. A fourth pair becomes the top
        // byte, and without one the alpha byte stays 0.
        v.colour = pair(0) | pair(2) << 8 | pair(4) << 16;
        if (digits.size() == 8) v.colour |= pair(6) << 24;
        current->push_back(std::move(v));
      }
    } else if ((ch >= '0' && ch <= '9') || ch == '-') {
      std::string token = c.Identifier();
      // A final 'x' is taken as the end of "px" and two characters are cut: "12px" becomes "12".
      // Other units stay on the token, but from_chars stops at the first character it can't use,
      // so "12em" also gives 12.
      if (!token.empty() && token.back() == 'x') token.resize(token.size() >= 2 ? token.size() - 2 : 0);
      StyleValue v;
      v.kind = StyleValueKind::Number;
      double number = 0;
      const char* begin = token.data();
      if (!token.empty() && *begin == '+') ++begin;
      // A lone "-" or a number out of range fails to convert and counts as 0. The value is still
      // added, so the positions of those after it don't shift.
      if (std::from_chars(begin, token.data() + token.size(), number).ec != std::errc()) number = 0;
      v.number = number;
      current->push_back(std::move(v));
    } else if (ch == ')') {
      current = &out;
      c.Skip();
    } else if (ch == ',') {
      c.Skip();
    } else {
      const std::string word = c.Identifier();
      StyleValue v;
      if (word == "url") {
        // Steps over the opening bracket. The address is then taken raw up to ')', which is left
        // for the loop's own branch to consume.
        c.Skip();
        v.kind = StyleValueKind::Url;
        v.text = c.Until(')');
        current->push_back(std::move(v));
      } else if (word == "linear-gradient") {
        c.Skip();
        v.kind = StyleValueKind::LinearGradient;
        current->push_back(std::move(v));
        // Colours and positions that follow are now collected as this gradient's children, until
        // the closing bracket.
        current = &current->back().children;
      } else {
        static const std::pair<const char*, StyleValueKind> kKeywords[] = {
            {"solid", StyleValueKind::Solid},       {"no-repeat", StyleValueKind::NoRepeat},
            {"repeat-x", StyleValueKind::RepeatX},  {"repeat-y", StyleValueKind::RepeatY},
            {"repeat", StyleValueKind::Repeat},     {"none", StyleValueKind::None},
            {"transparent", StyleValueKind::Transparent}};
        bool keyword = false;
        for (const auto& [name, kind] : kKeywords) {
          if (word == name) {
            v.kind = kind;
            keyword = true;
            break;
          }
        }
        if (!keyword) {
          // Any other word makes the whole value one text (font names with
          // blanks, script-editor settings).
          v.kind = StyleValueKind::Text;
          // Values read before this word remain in the list ahead of the text. The return matters,
          // since the rest is already contained in the copied value.
          v.text = raw;
          current->push_back(std::move(v));
          return;
        }
        current->push_back(std::move(v));
      }
    }
    c.SkipBlanks();
  }
}

// The reverse of StateOf, used for the listing. Any has no suffix.
std::string StateSuffix(int32_t state) {
  switch (state) {
    case StyleState::Checked: return ":checked";
    case StyleState::Hover: return ":hover";
    case StyleState::Down: return ":down";
    case StyleState::Disabled: return ":disabled";
    default: return "";
  }
}

// The element whose type names the path's rules: the last, or the one
// before a trailing glyph. -1 when there is none.
int KeyIndex(const StylePath& path) {
  if (path.empty()) return -1;
  if (path.back().type == "glyph") return int(path.size()) - 2;
  return int(path.size()) - 1;
}

// Splits the text at blanks into parts: "panel button:hover" gives panel with Any and button with
// Hover. Text without a single name gives an empty selector.
Selector ReadSelector(const std::string& text) {
  Selector selector;
  Cursor c(text);
  for (;;) {
    c.SkipBlanks();
    if (c.AtEnd()) break;
    std::string type = c.Identifier();
    if (type.empty()) {
      // A character that names nothing (a stray "*" or ":").
      c.Skip();
      continue;
    }
    SelectorPart part{type, StyleState::Any};
    if (c.Peek() == ':') {
      c.Skip();
      part.state = StyleSheet::StateOf(c.Identifier());
    }
    selector.push_back(std::move(part));
  }
  return selector;
}

}  // namespace

const char* PropertyName(int32_t id) {
  if (id < 1 || id > StyleProperty::Last) return "";
  return kNames[id];
}

bool IsScaledProperty(int32_t id) {
  // The range 11 to 26 runs from Right to Height: offsets, paddings, margins, width and height. It
  // relies on the numbering of the constants, so an id moved into or out of it changes what gets
  // scaled.
  return (id >= 11 && id <= 26) || id == StyleProperty::FontSize || id == StyleProperty::MinHeight;
}

namespace {

// A number as whole pixels for the listing: truncated, held at the ends of
// a long long (a sheet may say 1e300px), and 0 for NaN.
long long WholePixels(double number) {
  const double whole = std::trunc(number);
  // Only NaN differs from itself. It has to be caught first, because it would fail both range
  // tests and reach the cast.
  if (!(whole == whole)) return 0;
  // 9223372036854775808 is 2 to the 63rd, one more than LLONG_MAX, which a double can't hold
  // exactly. Casting a value outside the range is undefined, hence the tests before the cast.
  if (whole >= 9223372036854775808.0) return LLONG_MAX;
  if (whole < -9223372036854775808.0) return LLONG_MIN;
  return static_cast<long long>(whole);
}

}  // namespace

// Writes the declaration as one line. A custom property has no name in the table, but its first
// value holds it: "foo: 12px" comes out as ":foo 12px;". The stops of a gradient are not listed.
std::string StyleDeclaration::ToText() const {
  std::string out = PropertyName(id);
  out += ":";
  // Large enough for the longest number: a blank, 20 characters for LLONG_MIN, "px" and the final
  // NUL make 24.
  char buffer[32];
  for (const StyleValue& v : values) {
    switch (v.kind) {
      case StyleValueKind::Number:
        std::snprintf(buffer, sizeof buffer, " %lldpx", WholePixels(v.number));
        out += buffer;
        break;
      case StyleValueKind::Color:
        std::snprintf(buffer, sizeof buffer, " #%06x", v.colour);
        out += buffer;
        break;
      case StyleValueKind::Solid: out += " solid"; break;
      case StyleValueKind::LinearGradient: out += " linear-gradient()"; break;
      case StyleValueKind::Url: out += " url(" + v.text + ")"; break;
      case StyleValueKind::NoRepeat: out += " no-repeat"; break;
      case StyleValueKind::RepeatX: out += " repeat-x"; break;
      case StyleValueKind::RepeatY: out += " repeat-y"; break;
      case StyleValueKind::Repeat: out += " repeat"; break;
      case StyleValueKind::None: out += " none"; break;
      case StyleValueKind::Transparent: out += " transparent"; break;
      case StyleValueKind::Text: out += v.text; break;
    }
  }
  out += ";";
  return out;
}

// Accepts names with hyphens or underscores. Two replacements are enough because the longest form,
// "text-background-color", has two hyphens; a name with more keeps the rest and matches nothing.
// The search starts at 1, so an empty name doesn't hit the empty slot 0. The result 0 marks a
// custom property.
int32_t StyleSheet::PropertyIdOf(std::string name) {
  for (int i = 0; i < 2; ++i) {
    const size_t hyphen = name.find('-');
    if (hyphen != std::string::npos) name[hyphen] = '_';
  }
  for (int32_t id = 1; id <= StyleProperty::Last; ++id)
    if (name == kNames[id]) return id;
  return 0;
}

// The first letter may be small or capital, the others must be as written here. An unknown word
// gives Any, so a selector with it applies in whatever state the element has.
int32_t StyleSheet::StateOf(std::string word) {
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = char(word[0] - 'a' + 'A');
  if (word == "Checked") return StyleState::Checked;
  if (word == "Hover") return StyleState::Hover;
  if (word == "Down") return StyleState::Down;
  if (word == "Disabled") return StyleState::Disabled;
  return StyleState::Any;
}

void StyleSheet::Clear() {
  rules_.clear();
  index_.clear();
  result_.clear();
  exact_.clear();
  exactPair_.clear();
}

// Reads the text as a state machine. The marks '{', ';', '}' and ',' switch state wherever they
// are met as the next character, while names and values are handled by the current state.
// Malformed pieces are skipped a character or a word at a time, so reading always reaches the end.
// May be called for several texts in turn: the rules add up, and later ones win when merged.
void StyleSheet::Parse(const std::string& fileText) {
  enum class State { RuleStart, NextSelector, InSelector, InState, InBlock, InValue };
  const std::string_view text(fileText.c_str());  // up to a NUL
  Cursor c(text);
  State state = State::RuleStart;
  // Rules of this text start here; nothing is written to an earlier one.
  const size_t firstRule = rules_.size();
  // Asked for anew at each use, because adding a rule can move the others in memory. Null until
  // this text has started its first rule.
  auto rule = [&]() -> StyleRule* { return rules_.size() > firstRule ? &rules_.back() : nullptr; };
  for (;;) {
    c.SkipBlanks();
    if (c.AtEnd()) break;
    const char ch = c.Peek();
    // Comments are recognised between tokens only; within a value they are part of its text. One
    // that is never closed swallows the rest of the sheet.
    if (ch == '/' && c.Peek(1) == '*') {
      c.Skip(2);
      while (!c.AtEnd() && !(c.Peek() == '*' && c.Peek(1) == '/')) c.Skip();
      c.Skip(2);
      continue;
    }
    if (ch == '{' || ch == ';') {
      c.Skip();
      state = State::InBlock;
      continue;
    }
    if (ch == '}') {
      c.Skip();
      state = State::RuleStart;
      continue;
    }
    if (ch == ',') {
      c.Skip();
      state = State::NextSelector;
      continue;
    }
    // ':' means two things: after a property name it opens the value, after a type name it opens
    // the state. Elsewhere it falls through to the switch.
    if (ch == ':' && state == State::InBlock) {
      c.Skip();
      state = State::InValue;
      continue;
    }
    if (ch == ':' && state == State::InSelector) {
      c.Skip();
      state = State::InState;
      continue;
    }
    switch (state) {
      case State::RuleStart: {
        std::string type;
        if (ch == '*') {
          c.Skip();
          type = "*";
        } else {
          type = c.Identifier();
        }
        if (type.empty()) {
          c.Skip();  // starts no selector
          break;
        }
        StyleRule fresh;
        fresh.selectors.push_back({SelectorPart{type, StyleState::Any}});
        rules_.push_back(std::move(fresh));
        state = State::InSelector;
        break;
      }
      case State::NextSelector: {
        std::string type = c.Identifier();
        if (type.empty() || !rule()) {
          if (type.empty()) c.Skip();
          break;
        }
        rule()->selectors.push_back({SelectorPart{type, StyleState::Any}});
        state = State::InSelector;
        break;
      }
      // Names separated by blanks lengthen the current selector: "panel button" becomes one
      // selector of two parts. A comma starts a new selector of the same rule instead.
      case State::InSelector: {
        std::string type = c.Identifier();
        if (type.empty()) {
          c.Skip();
          break;
        }
        if (rule() && !rule()->selectors.empty()) rule()->selectors.back().push_back({type, StyleState::Any});
        break;
      }
      case State::InState: {
        const int32_t s = StateOf(c.Identifier());
        if (rule() && !rule()->selectors.empty() && !rule()->selectors.back().empty())
          rule()->selectors.back().back().state = s;
        state = State::InSelector;
        break;
      }
      // The declaration is stored as soon as its name is read. The state stays InBlock, so the ':'
      // that follows leads to InValue, which fills the declaration added last.
      case State::InBlock: {
        std::string name = c.Identifier();
        if (name.empty()) {
          c.Skip();  // names no property
          break;
        }
        if (!rule()) break;  // a block before any selector
        StyleDeclaration d;
        d.id = PropertyIdOf(name);
        // A name that isn't in the table is kept as the first value, and the parsed values follow
        // it.
        if (d.id == 0) {
          StyleValue v;
          v.kind = StyleValueKind::Text;
          v.text = name;
          d.values.push_back(std::move(v));
        }
        rule()->declarations.push_back(std::move(d));
        break;
      }
      case State::InValue: {
        // Takes everything up to the next ';', so commas, colons and braces inside a value don't
        // switch the state.
        const std::string raw = c.Until(';');
        if (rule() && !rule()->declarations.empty()) ParseValues(raw, rule()->declarations.back().values);
        break;
      }
    }
  }
  // Running over earlier rules again changes nothing, since expansion leaves no shorthand behind
  // in them.
  for (StyleRule& r : rules_) ExpandShorthands(r);
  RebuildIndex();
}

// Replaces background, border, padding and margin by their single properties at the same place in
// the list. Keeping the place matters: a single property written after the shorthand still
// overrides it, and one written before it is overridden.
void StyleSheet::ExpandShorthands(StyleRule& rule) {
  auto& list = rule.declarations;
  auto insertAfter = [&](size_t i, int32_t id, std::vector<StyleValue> values) {
    StyleDeclaration d;
    d.id = id;
    d.values = std::move(values);
    list.insert(list.begin() + ptrdiff_t(i) + 1, std::move(d));
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const int32_t id = list[i].id;
    if (id == StyleProperty::Background) {
      // A copy, because the inserts below can move the list's memory while the values are being
      // read.
      const std::vector<StyleValue> values = list[i].values;
      for (const StyleValue& v : values) {
        switch (v.kind) {
          case StyleValueKind::Color: insertAfter(i, StyleProperty::BackgroundColor, {v}); break;
          case StyleValueKind::LinearGradient: insertAfter(i, StyleProperty::BackgroundImage, {v}); break;
          case StyleValueKind::Url:
          case StyleValueKind::Transparent:
            insertAfter(i, StyleProperty::BackgroundImage, {v});
            // Each insert lands directly behind i and so ahead of the earlier ones. For
            // "background: #fff url(a.png)" the list ends up as colour from the url, image, colour
            // #fff; as the later entry wins in a merge, the value written first decides.
            insertAfter(i, StyleProperty::BackgroundColor, {v, v});
            break;
          case StyleValueKind::Repeat: insertAfter(i, StyleProperty::BackgroundRepeat, {v}); break;
          default: break;
        }
      }
      list.erase(list.begin() + ptrdiff_t(i));
      // Makes the loop look next at what moved into the freed place. At i = 0 the unsigned index
      // wraps around and the loop's ++i brings it back to 0.
      --i;
      continue;
    }
    int32_t sides[4];
    if (id == StyleProperty::Border) {
      sides[0] = StyleProperty::BorderLeft, sides[1] = StyleProperty::BorderRight, sides[2] = StyleProperty::BorderTop;
      sides[3] = StyleProperty::BorderBottom;
    } else if (id == StyleProperty::Padding) {
      sides[0] = StyleProperty::PaddingLeft, sides[1] = StyleProperty::PaddingRight;
      sides[2] = StyleProperty::PaddingTop, sides[3] = StyleProperty::PaddingBottom;
    } else if (id == StyleProperty::Margin) {
      sides[0] = StyleProperty::MarginLeft, sides[1] = StyleProperty::MarginRight, sides[2] = StyleProperty::MarginTop;
      sides[3] = StyleProperty::MarginBottom;
    } else {
      continue;
    }
    // Each side gets the complete value list, so "padding: 1px 2px" stores both numbers on all
    // four sides. The original entry turns into the bottom side, and the other three are inserted
    // behind it.
    const std::vector<StyleValue> values = list[i].values;
    for (int s = 0; s < 3; ++s) insertAfter(i, sides[s], values);
    list[i].id = sides[3];
  }
}

// Needed after a change to the rules' number, order or selectors, since the index holds rule
// positions. Changed declarations don't affect it.
void StyleSheet::RebuildIndex() {
  index_.clear();
  for (size_t n = 0; n < rules_.size(); ++n) {
    for (const Selector& selector : rules_[n].selectors) {
      const int k = KeyIndex(selector);
      if (k < 0) continue;  // "glyph" alone names no type
      auto& list = index_[selector[size_t(k)].type];
      // A rule with "button, button:hover" would be listed twice under "button" and merged twice.
      // Comparing with the last entry is enough because rule numbers only rise here, which also
      // keeps each list in sheet order.
      if (list.empty() || list.back() != int32_t(n)) list.push_back(int32_t(n));
    }
  }
}

// Walks the path once and takes selector parts in order; elements in between may be skipped, but
// the last part has to fall on the path's last element. "panel button" fits the path "window panel
// box button", but not "panel button label". There is no going back: against the path "panel
// panel" the selector "panel" is used up by the first element and fails.
bool StyleSheet::Matches(const StylePath& path, const Selector& selector) {
  size_t i = 0;
  for (const SelectorPart& element : path) {
    if (i == selector.size()) return false;
    if (element.type == selector[i].type && (selector[i].state == 0 || selector[i].state == element.state)) ++i;
  }
  return i == selector.size();
}

bool StyleSheet::Applies(const StyleRule& rule, const StylePath& path) { return AppliesBy(rule, path) != nullptr; }

const Selector* StyleSheet::AppliesBy(const StyleRule& rule, const StylePath& path) {
  // A selector that starts with "*" applies whatever the path is. The first fitting selector is
  // returned, as a pointer into the rule, valid while its selectors stay unchanged.
  for (const Selector& selector : rule.selectors)
    if ((!selector.empty() && selector[0].type == "*") || Matches(path, selector)) return &selector;
  return nullptr;
}

void StyleSheet::Merge(StyleDeclarations& into, const StyleDeclarations& from) {
  for (const StyleDeclaration& d : from) {
    auto same = d.id == 0 ? into.end()
                          : std::find_if(into.begin(), into.end(), [&](const StyleDeclaration& e) { return e.id == d.id; });
    if (same != into.end())
      same->values = d.values;
    else
      into.push_back(d);
  }
}

void StyleSheet::MergeRules(const std::vector<int32_t>& numbers, StyleDeclarations& into) const {
  // The same result as merging rule by rule, with one copy per property:
  // a property keeps its first place and takes its last values.
  const std::vector<StyleValue>* last[StyleProperty::Last + 1] = {};
  std::vector<std::pair<int32_t, const std::vector<StyleValue>*>> order;
  for (int32_t n : numbers) {
    for (const StyleDeclaration& d : rules_[size_t(n)].declarations) {
      if (d.id > 0 && d.id <= StyleProperty::Last && last[d.id]) {
        last[d.id] = &d.values;
        continue;
      }
      if (d.id > 0 && d.id <= StyleProperty::Last) last[d.id] = &d.values;
      order.emplace_back(d.id, &d.values);
    }
  }
  StyleDeclarations merged;
  merged.reserve(order.size());
  for (const auto& [id, values] : order) {
    StyleDeclaration d;
    d.id = id;
    // With "color: A; width: 1px" in one rule and "color: B" in the next, the order is color,
    // width and color takes B. Custom properties share the id 0 and therefore keep their own
    // values, each one separately.
    d.values = id > 0 && id <= StyleProperty::Last ? *last[id] : *values;
    merged.push_back(std::move(d));
  }
  Merge(into, merged);
}

std::vector<int32_t> StyleSheet::ApplyingRules(const StylePath& path) const {
  std::vector<int32_t> numbers;
  auto collect = [&](const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    for (int32_t n : it->second)
      if (AppliesBy(rules_[size_t(n)], path)) numbers.push_back(n);
  };
  // Universal rules come first, so that those of the key type override them. Within each group the
  // sheet's order holds; the length of a selector or its state gives no precedence.
  collect("*");
  const int k = KeyIndex(path);
  // A key type of "*" was already collected above and would otherwise appear twice.
  if (k >= 0 && path[size_t(k)].type != "*") collect(path[size_t(k)].type);
  return numbers;
}

const StyleDeclarations& StyleSheet::Query(const StylePath& path) {
  result_.clear();
  MergeRules(ApplyingRules(path), result_);
  return result_;
}

void StyleSheet::ApplyStyleClass(StyleDeclarations& declarations, StylePath& path, const std::string& styleClass) {
  const int k = KeyIndex(path);
  if (k < 0) return;
  auto it = index_.find(styleClass);
  if (it == index_.end()) return;
  const std::string saved = path[size_t(k)].type;
  // The path is altered in place for the matching and restored below, so it must not be read
  // elsewhere meanwhile. Universal rules are not merged again here, as only the class's own index
  // list is used.
  path[size_t(k)].type = styleClass;
  for (int32_t n : it->second)
    if (AppliesBy(rules_[size_t(n)], path)) Merge(declarations, rules_[size_t(n)].declarations);
  path[size_t(k)].type = saved;
}

void StyleSheet::MergeExact(StyleDeclarations& into, const std::string& text) {
  const Selector wanted = ReadSelector(text);
  for (const StyleRule& rule : rules_) {
    for (const Selector& selector : rule.selectors) {
      if (selector.size() != wanted.size()) continue;
      bool equal = true;
      // A rule's part without a state accepts any wanted state, but not the other way round: the
      // text "button:hover" also takes the rules of "button", while "button" doesn't take those of
      // "button:hover".
      for (size_t i = 0; i < selector.size() && equal; ++i)
        equal = selector[i].type == wanted[i].type && (selector[i].state == 0 || selector[i].state == wanted[i].state);
      if (equal) {
        Merge(into, rule.declarations);
        // One equal selector is enough. Going on could merge the same rule again and append its
        // custom properties twice.
        break;
      }
    }
  }
}

const StyleDeclarations& StyleSheet::QueryExact(const std::string& selector) {
  exact_.clear();
  MergeExact(exact_, selector);
  return exact_;
}

const StyleDeclarations& StyleSheet::QueryExact(const std::string& selector, const std::string& second) {
  exactPair_.clear();
  MergeExact(exactPair_, selector);
  // A second text equal to the first would change no known property but would append the custom
  // ones again.
  if (!second.empty() && second != selector) MergeExact(exactPair_, second);
  return exactPair_;
}

// Goes through the same index lists in the same order as ApplyingRules, so rules further down in
// the listing are the ones that win. For each rule it shows the selector by which it applied, not
// its whole selector list.
std::string StyleSheet::Dump(const StylePath& path) {
  std::string out;
  auto dumpList = [&](const std::string& key, bool universal) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    for (int32_t n : it->second) {
      const StyleRule& rule = rules_[size_t(n)];
      const Selector* by = AppliesBy(rule, path);
      if (!by) continue;
      for (const SelectorPart& part : *by) out += part.type + StateSuffix(part.state) + " ";
      out += universal ? "{\n" : "\n{\n";
      for (const StyleDeclaration& d : rule.declarations) out += (universal ? "" : "  ") + d.ToText() + "\n";
      out += "}\n";
    }
  };
  dumpList("*", true);
  const int k = KeyIndex(path);
  if (k >= 0 && path[size_t(k)].type != "*") dumpList(path[size_t(k)].type, false);
  return out;
}

StyleSheet& GetStyleSheet() {
  // Created on first use and never destroyed, so it can still be used while other static objects
  // are being torn down at exit.
  static auto* sheet = new StyleSheet();
  return *sheet;
}

#pragma once
// The skin's style sheet: CSS-like rules whose selectors are chains of GUI
// type names with state suffixes, read from "skin.css", and the queries that
// give a component's style path its merged declarations.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum class StyleValueKind : int32_t {
  Number = 0,
  Color = 1,
  Solid = 2,
  LinearGradient = 3,
  Url = 4,
  NoRepeat = 5,
  RepeatX = 6,
  RepeatY = 7,
  Repeat = 8,
  None = 9,
  Transparent = 10,
  Text = 11,
};

struct StyleValue {
  StyleValueKind kind = StyleValueKind::Number;
  double number = 0;
  uint32_t colour = 0;  // 0xAABBGGRR, alpha 0 when the text gave none
  std::string text;
  std::vector<StyleValue> children;  // a gradient's stops
};

// Property ids; 0 is a custom property, whose first value holds its name.
namespace StyleProperty {
constexpr int32_t Custom = 0;
constexpr int32_t Background = 1;
constexpr int32_t BackgroundImage = 2;
constexpr int32_t BackgroundRepeat = 3;
constexpr int32_t BackgroundColor = 4;
constexpr int32_t BorderTop = 5;
constexpr int32_t BorderLeft = 6;
constexpr int32_t BorderBottom = 7;
constexpr int32_t BorderRight = 8;
constexpr int32_t Border = 9;
constexpr int32_t BorderRadius = 10;
constexpr int32_t Right = 11;
constexpr int32_t Top = 12;
constexpr int32_t Left = 13;
constexpr int32_t Bottom = 14;
constexpr int32_t PaddingLeft = 15;
constexpr int32_t PaddingRight = 16;
constexpr int32_t PaddingTop = 17;
constexpr int32_t PaddingBottom = 18;
constexpr int32_t Padding = 19;
constexpr int32_t MarginLeft = 20;
constexpr int32_t MarginRight = 21;
constexpr int32_t MarginTop = 22;
constexpr int32_t MarginBottom = 23;
constexpr int32_t Margin = 24;
constexpr int32_t Width = 25;
constexpr int32_t Height = 26;
constexpr int32_t Color = 27;
constexpr int32_t FontFamily = 28;
constexpr int32_t FontSize = 29;
constexpr int32_t Opacity = 30;
constexpr int32_t NineRect = 31;
constexpr int32_t LineHeight = 32;
constexpr int32_t TextBackgroundColor = 33;
constexpr int32_t MinHeight = 34;
constexpr int32_t Last = 34;
}  // namespace StyleProperty

// The property's name; "" for 0 and unknown ids.
const char* PropertyName(int32_t id);
// Whether the loader multiplies the first value by the UI scale.
bool IsScaledProperty(int32_t id);

struct StyleDeclaration {
  int32_t id = 0;
  std::vector<StyleValue> values;
  std::string ToText() const;
};

namespace StyleState {
constexpr int32_t Any = 0;
constexpr int32_t Checked = 1;
constexpr int32_t Hover = 2;
constexpr int32_t Down = 3;
constexpr int32_t Disabled = 4;
}  // namespace StyleState

// A part of a selector, and also an element of a component's style path.
struct SelectorPart {
  std::string type;
  int32_t state = StyleState::Any;
  bool operator==(const SelectorPart&) const = default;
};
using Selector = std::vector<SelectorPart>;
using StylePath = std::vector<SelectorPart>;
using StyleDeclarations = std::vector<StyleDeclaration>;

struct StyleRule {
  std::vector<Selector> selectors;
  StyleDeclarations declarations;
};

class StyleSheet {
 public:
  void Clear();
  // Appends the rules of a file's text (up to a NUL), expands the shorthands
  // and rebuilds the index.
  void Parse(const std::string& text);

  // The merged declarations for the path. The list is shared: the next
  // query refills it.
  const StyleDeclarations& Query(const StylePath& path);
  static bool Matches(const StylePath& path, const Selector& selector);
  // Merges the rules of the class's type name on top, as if the path's key
  // element had that type.
  void ApplyStyleClass(StyleDeclarations& declarations, StylePath& path, const std::string& styleClass);
  // The rules that hold a selector equal to the text's; the two-text form
  // merges the second text's on top. Each form has its shared list.
  const StyleDeclarations& QueryExact(const std::string& selector);
  const StyleDeclarations& QueryExact(const std::string& selector, const std::string& second);
  // A listing of the rules that apply to the path, for people.
  std::string Dump(const StylePath& path);

  static int32_t PropertyIdOf(std::string name);
  static int32_t StateOf(std::string word);

  const std::vector<StyleRule>& GetRules() const { return rules_; }
  // For the loader's rewriting of paths and lengths; the index stays valid.
  std::vector<StyleRule>& MutableRules() { return rules_; }
  const std::map<std::string, std::vector<int32_t>>& GetIndex() const { return index_; }

  // Declarations of `from` replace those of the same property in `into`
  // (keeping their place) or are appended; custom ones are always appended.
  static void Merge(StyleDeclarations& into, const StyleDeclarations& from);
  // Merges the numbered rules in that order.
  void MergeRules(const std::vector<int32_t>& numbers, StyleDeclarations& into) const;
  // Whether one of the rule's selectors is universal or matches the path.
  static bool Applies(const StyleRule& rule, const StylePath& path);

 private:
  // The selector by which the rule applies to the path; null when none.
  static const Selector* AppliesBy(const StyleRule& rule, const StylePath& path);
  // The rules a query merges, in merging order.
  std::vector<int32_t> ApplyingRules(const StylePath& path) const;
  void ExpandShorthands(StyleRule& rule);
  void RebuildIndex();
  void MergeExact(StyleDeclarations& into, const std::string& text);

  std::vector<StyleRule> rules_;
  std::map<std::string, std::vector<int32_t>> index_;
  StyleDeclarations result_;
  StyleDeclarations exact_;
  StyleDeclarations exactPair_;
};

// The one style sheet of the process.
StyleSheet& GetStyleSheet();

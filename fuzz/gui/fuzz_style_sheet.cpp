// The style sheet reader over untrusted text, then every query form on the
// rules it read: nothing may loop, read past the text or write outside a rule.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/style_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  StyleSheet sheet;
  sheet.Parse(text);
  StylePath paths[] = {{},
                       {{"basecontainer", 0}, {"button", StyleState::Hover}},
                       {{"dialog", 0}, {"checkbox", 0}, {"glyph", StyleState::Checked}},
                       {{"glyph", 0}},
                       {{"*", 0}}};
  for (StylePath& path : paths) {
    StyleDeclarations merged = sheet.Query(path);
    sheet.ApplyStyleClass(merged, path, "big");
    for (const StyleDeclaration& d : merged) d.ToText();
    sheet.Dump(path);
  }
  // Selector texts taken from the input itself.
  for (const auto& [type, rules] : sheet.GetIndex()) {
    sheet.QueryExact(type);
    sheet.QueryExact(type, text.substr(0, 16));
  }
  sheet.QueryExact(text.substr(0, 64));
  return 0;
}

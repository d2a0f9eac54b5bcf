/*
 * Loads an XML property-list colour theme into the script colours of the global GUI skin. The
 * loader walks the entries of the theme's array and lets the first key of each decide whether it
 * holds global settings or a scope rule. Colours are written in document order, so a later entry
 * overrides an earlier one, and the blended scope colour is computed after them all.
 */
#include "gui/editor_colour_theme.h"

#include <rapidxml/rapidxml.hpp>

#include <cstdint>
#include <vector>

#include "foundation/io/read_file.h"
#include "gui/color_picker.h"
#include "gui/gui_skin.h"

namespace {

using TXmlNode = rapidxml::xml_node<char>;

// Every syntax colour starts from the global foreground.
const char* const kForegroundNames[] = {"foreground", "autocompletefg", "comment",  "string",        "keyword",
                                        "numeric",    "unknown",        "field",    "knownglobal",   "operator",
                                        "upvalue",    "error",          "invisibles", "lineHighlight", "selection"};

// Makes a copy, since node values point into the parse buffer.
std::string Text(const TXmlNode* node) { return std::string(node->value(), node->value_size()); }

// The element after a node, skipping data and comments.
TXmlNode* NextElement(TXmlNode* node) {
  for (TXmlNode* n = node->next_sibling(); n; n = n->next_sibling())
    if (n->type() == rapidxml::node_element) return n;
  return nullptr;
}

void ApplyGlobalSettings(GuiSkin& skin, TXmlNode* entry) {
  TXmlNode* dict = entry->first_node("dict");
  if (!dict) return;
  for (TXmlNode* key = dict->first_node("key"); key; key = key->next_sibling("key")) {
    TXmlNode* value = NextElement(key);
    if (!value) continue;  // a key at the end has no colour
    const std::string name = Text(key);
    const int32_t colour = skin.ParseColor(Text(value), 0);
    if (name == "background") {
      skin.SetScriptColor("background", colour);
      skin.SetScriptColor("autocompletebg", colour);
    } else if (name == "caret") {
      skin.SetScriptColor("caret", colour);
    } else if (name == "foreground") {
      // Overwrites the syntax colours too, so scope rules take effect only when they follow the
      // global settings.
      for (const char* target : kForegroundNames) skin.SetScriptColor(target, colour);
    }
  }
}

void ApplyScopeRule(GuiSkin& skin, TXmlNode* entry, TXmlNode* firstKey) {
  // The scope is found by position, as the value of the entry's second key: name, then scope, then
  // the dict with the colours.
  TXmlNode* secondKey = firstKey->next_sibling("key");
  TXmlNode* scopeNode = secondKey ? NextElement(secondKey) : nullptr;
  if (!scopeNode) return;
  const std::string scope = Text(scopeNode);
  // Stays in use when the rule has no foreground.
  int32_t colour = 0xCCCCCC;
  if (TXmlNode* dict = entry->first_node("dict")) {
    for (TXmlNode* key = dict->first_node("key"); key; key = key->next_sibling("key")) {
      if (Text(key) != "foreground") continue;
      if (TXmlNode* value = NextElement(key)) colour = skin.ParseColor(Text(value), 0);
      break;
    }
  }
  // The tests are independent, so one rule can set several colours: "string, constant.numeric"
  // sets string and numeric. The comma keeps "keyword.operator" from also setting keyword.
  auto has = [&](const char* part) { return scope.find(part) != std::string::npos; };
  if (scope == "comment" || has("comment,")) skin.SetScriptColor("comment", colour);
  if (scope == "string" || has("string,")) skin.SetScriptColor("string", colour);
  if (scope == "keyword" || has("keyword,")) skin.SetScriptColor("keyword", colour);
  if (has("constant.numeric")) skin.SetScriptColor("numeric", colour);
  // Matches the exact scope only, because "variable.parameter" belongs to upvalue below.
  if (scope == "variable") {
    skin.SetScriptColor("unknown", colour);
    skin.SetScriptColor("field", colour);
  }
  if (has("storage")) skin.SetScriptColor("knownglobal", colour);
  if (has("keyword.operator")) skin.SetScriptColor("operator", colour);
  if (has("variable.parameter")) skin.SetScriptColor("upvalue", colour);
  if (has("sublimelinter.mark.error")) skin.SetScriptColor("error", colour);
}

}  // namespace

void LoadEditorColourTheme(const std::string& utf8Path) {
  GuiSkin* skin = GetGuiSkin();
  if (!skin) return;
  std::string text = ReadFileToString(utf8Path.c_str());
  // Drops a UTF-8 byte order mark; a file holding nothing else then counts as empty.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (text.empty()) return;
  // rapidxml parses in place and needs writable, zero-terminated text. The nodes point into this
  // buffer, so it is declared before the document and outlives it.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  rapidxml::xml_document<char> xml;
  try {
    xml.parse<0>(buffer.data());
  } catch (const rapidxml::parse_error&) {
    return;  // nothing has been changed yet
  }
  // Expects a root element whose first child holds the array; any other shape leaves the skin as
  // it was.
  TXmlNode* plist = xml.first_node();
  TXmlNode* top = plist ? plist->first_node() : nullptr;
  TXmlNode* array = top ? top->first_node("array") : nullptr;
  if (!array) return;
  for (TXmlNode* entry = array->first_node(); entry; entry = entry->next_sibling()) {
    if (entry->type() != rapidxml::node_element) continue;
    TXmlNode* key = entry->first_node("key");
    if (!key) continue;
    const std::string first = Text(key);
    if (first == "settings") {
      ApplyGlobalSettings(*skin, entry);
    } else if (first == "name") {
      ApplyScopeRule(*skin, entry, key);
    }
  }
  // Has to come last, as it reads back the colours set above. Where the theme gave none, the
  // skin's existing ones are blended.
  skin->SetScriptColor("scope", LerpColor(skin->GetScriptColor("background"), skin->GetScriptColor("foreground"), 0.15f));
}

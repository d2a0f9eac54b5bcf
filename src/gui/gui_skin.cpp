/*
 * Builds the GUI's look from the skin folder's style sheet and an XML document: script and named
 * colours, the default font and the faces that FindFace hands out. Load rebuilds all of these each
 * time, but parses the XML only once and walks the kept tree again on later calls. The directory,
 * scale and variant have to be set before Load, which reads them. Pictures are separate: they are
 * loaded on first request and stay cached until the skin is destroyed.
 */
#include "gui/gui_skin.h"
#include "gui/text_cache.h"

#include <rapidxml/rapidxml.hpp>

#include <cstring>

#include "foundation/io/paths.h"
#include "foundation/io/read_file.h"
#include "foundation/log.h"
#include "foundation/values/geometry.h"
#include "gui/component.h"
#include "gui/skin_model.h"
#include "gui/style_sheet.h"
#include "objectmodel/project_reader.h"
#include "pictures/fonts/freetype_font.h"
#include "pictures/fonts/system_fonts.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"

using TXmlNode = rapidxml::xml_node<char>;
using TXmlAttribute = rapidxml::xml_attribute<char>;

// rapidxml parses in place and writes into the buffer, so the text must not be resized or freed
// while the nodes are in use.
struct GuiSkin::Document {
  std::vector<char> text;  // the document's nodes point into it
  rapidxml::xml_document<char> xml;
};

namespace {

// The first skin constructed, until that one is destroyed; further skins do not replace it.
GuiSkin* g_skin = nullptr;

// The glyphs the default font renders into its atlas before any text is drawn.
const char kPreloadText[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW!\xC2\xA7$%&/()=?\xC3\x9F*+~#'";

// A missing element, a missing attribute and an empty attribute all give an empty string.
std::string AttributeText(TXmlNode* element, const char* name) {
  TXmlAttribute* a = element ? element->first_attribute(name) : nullptr;
  return a ? std::string(a->value(), a->value_size()) : std::string();
}

// The fallback covers only a missing attribute; text that is present goes to StringToInt whatever
// it holds.
int32_t AttributeInt(TXmlNode* element, const char* name, int32_t fallback) {
  TXmlAttribute* a = element ? element->first_attribute(name) : nullptr;
  return a ? StringToInt(a->value(), a->value() + a->value_size()) : fallback;
}

// A missing element gives size 0 x 0, while a present one lacking w or h gets -1 there, so the two
// cases stay distinguishable.
GuiRect ReadRect(TXmlNode* element) {
  if (!element) return {0, 0, 0, 0};
  return {float(AttributeInt(element, "x", 0)), float(AttributeInt(element, "y", 0)),
          float(AttributeInt(element, "w", -1)), float(AttributeInt(element, "h", -1))};
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string FontFile(const std::string& family, const std::string& folder) {
  // A name containing ".ttf" is a file of the skin. No separator is inserted, so the folder must
  // end in one.
  if (family.find(".ttf") != std::string::npos) return folder + family;
  const std::string name = family.empty() ? "Arial" : family;
  std::string file = FindSystemFontFile(name);
  // Families the system lacks (Arial on Debian) come from fontconfig's
  // match, a metric-compatible face.
  if (file.empty()) file = MatchSystemFontFile(name);
  return file;
}

// The colour of a custom declaration's second value; none without one.
bool CustomColour(const StyleDeclaration& d, std::string& name, int32_t& colour) {
  // Custom declarations have id 0, with the name as first value and the colour as second. A second
  // value that is no colour still succeeds, with 0; on false the outputs are unchanged.
  if (d.id != 0 || d.values.size() < 2) return false;
  name = d.values[0].text;
  colour = d.values[1].kind == StyleValueKind::Color ? int32_t(d.values[1].colour) : 0;
  return true;
}

}  // namespace

GuiSkin* GetGuiSkin() { return g_skin; }

// Created on first use and never deleted. Load unloads and refills this same object, so its
// address stays good across skin changes.
TFreetypeFont& GuiDefaultFont() {
  static auto* font = new TFreetypeFont();
  return *font;
}

GuiSkin::GuiSkin() {
  if (!g_skin) g_skin = this;
}

GuiSkin::~GuiSkin() {
  // The cache owns its pictures as raw pointers, so pointers obtained from GetImage end here.
  for (auto it = pictures_.begin(); it != pictures_.end(); ++it) delete it.value();
  pictures_.RemoveAll();
  if (g_skin == this) g_skin = nullptr;
}

// The UI scale changes at once, but the style sheet's numbers are multiplied only in the next
// Load.
void GuiSkin::SetScale(float scale) {
  scale_ = scale;
  SetUiScale(scale);
}

// Takes #RGB, #RRGGBB or a name already in namedColours_. Red ends up in the lowest byte:
// "#FF8000" gives 255 + 128 * 256 = 33023. Text with a # that is not valid hex is still tried as a
// name before the fallback applies.
int32_t GuiSkin::ParseColor(const std::string& text, int32_t fallback) const {
  if ((text.size() == 4 || text.size() == 7) && text[0] == '#') {
    std::string digits = text.substr(1);
    // Each digit is doubled, so "#F80" reads as "#FF8800".
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    bool hex = true;
    for (char c : digits) hex = hex && HexValue(c) >= 0;
    if (hex) {
      auto pair = [&](size_t i) { return HexValue(digits[i]) * 16 + HexValue(digits[i + 1]); };
      return pair(0) + pair(2) * 256 + pair(4) * 65536;
    }
  }
  int32_t colour = 0;
  if (namedColours_.Find(text.c_str(), colour)) return colour;
  return fallback;
}

// An unknown name gives 0, which a caller cannot tell from black.
int32_t GuiSkin::GetScriptColor(const std::string& name) const {
  int32_t colour = 0;
  return scriptColours_.Find(name.c_str(), colour) ? colour : 0;
}

int32_t GuiSkin::GetColor(const std::string& name) const {
  int32_t colour = 0;
  return namedColours_.Find(name.c_str(), colour) ? colour : 0;
}

// With duplicate names the face read first wins. The pointer is good only until the next Load,
// which clears the list.
SkinFace* GuiSkin::FindFace(const std::string& name) const {
  for (const auto& face : faces_)
    if (face->name == name) return face.get();
  return nullptr;
}

// The order matters: the style sheet's colours are registered before the XML is read, so colour
// attributes there can refer to them by name. Early returns leave the style sheet's part in
// effect, with no faces.
void GuiSkin::Load(const TString& documentPath) {
  StyleSheet& sheet = GetStyleSheet();
  sheet.Clear();
  const std::string folder = Utf8FromWide(directory);
  SetSkinFontFolder(folder);
  SetUiScale(scale_);
  const TString cssPath = CanonicalizePath(directory + u"/skin.css");
  sheet.Parse(ReadFileToString(Utf8FromWide(cssPath).c_str()));
  for (StyleRule& rule : sheet.MutableRules()) {
    for (StyleDeclaration& d : rule.declarations) {
      if (d.id == StyleProperty::BackgroundImage)
        for (StyleValue& v : d.values)
          if (v.kind == StyleValueKind::Url) v.text = folder + "/" + v.text;
      // Only the first value is scaled. The sheet has just been parsed afresh, so repeated Loads
      // do not multiply the scale twice.
      if (IsScaledProperty(d.id) && !d.values.empty()) d.values[0].number *= scale_;
    }
  }
  namedColours_.RemoveAll();
  scriptColours_.RemoveAll();
  faces_.clear();
  TFreetypeFont& font = GuiDefaultFont();
  font.Unload();

  std::string name;
  int32_t colour = 0;
  for (const StyleDeclaration& d : sheet.Query({{"script", StyleState::Any}})) {
    if (CustomColour(d, name, colour)) {
      // A custom declaration becomes a script colour under its own name; the ordinary background
      // colour property is stored as "background".
      scriptColours_.Set(name, colour);
    } else if (d.id == StyleProperty::BackgroundColor && !d.values.empty()) {
      scriptColours_.Set("background",
                         d.values[0].kind == StyleValueKind::Color ? int32_t(d.values[0].colour) : 0);
    }
  }
  for (const StyleDeclaration& d : sheet.Query({{"actionparts", StyleState::Any}}))
    if (CustomColour(d, name, colour)) namedColours_.Set(name, colour);

  std::string family;
  double size = 12;
  // The last declaration of each property wins; without one the family stays empty, which FontFile
  // turns into Arial, and the size is 12.
  for (const StyleDeclaration& d : sheet.Query({{"global", StyleState::Any}})) {
    if (d.id == StyleProperty::FontFamily && !d.values.empty()) family = d.values[0].text;
    if (d.id == StyleProperty::FontSize && !d.values.empty()) size = d.values[0].number;
  }
  font.Load(TString::ConstructFromUtf8(FontFile(family, folder)), float(size), 0xFFFFFF, false, 10.0f, 0xFF0000,
            false, TPoint(1, 1));
  font.pixelSnap = true;
  font.lcdBackground = 0xFFFFFF;
  font.GetTextWidth(kPreloadText);
  font.fixedLineHeight = true;
  textBoxColour_ = font.colour;
  SetGuiDefaultFont(&font);
  SetGuiDebugFont(&font);
  // Text laid out with the old fonts is laid out again on its next drawing.
  ResetAllTextCaches();

  if (!document_ && !documentFailed_) {
    std::string text = ReadFileToString(Utf8FromWide(documentPath).c_str());
    // An empty read is not recorded as a failure, so the next Load tries the document again; a
    // parse error is recorded and ends all further tries.
    if (text.empty()) return;
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    auto document = std::make_unique<Document>();
    document->text.assign(text.begin(), text.end());
    // The parser needs a writable, zero-terminated buffer, and the terminator must be added before
    // the parse since growing the vector could move the text.
    document->text.push_back('\0');
    try {
      document->xml.parse<0>(document->text.data());
    } catch (const rapidxml::parse_error& e) {
      // Read as missing, and not again.
      KES_LOG(kLogError, "skinxml: '%s' is not well-formed: %s", Utf8FromWide(documentPath), std::string(e.what()));
      documentFailed_ = true;
      return;
    }
    // Kept only after a successful parse, so document_ never holds a half-read tree.
    document_ = std::move(document);
  }
  if (!document_) return;
  TXmlNode* plist = document_->xml.first_node();
  if (!plist || std::strcmp(plist->name(), "plist") != 0) return;
  ReadDocument(plist);
}

// Follows a chain in one forward pass: the skin node for the variant names a part, that part is
// read and may name the next. For instance a skin node leads to part "a", which leads to "b". A
// part placed before the node that names it is not read.
void GuiSkin::ReadDocument(void* node) {
  auto* plist = static_cast<TXmlNode*>(node);
  std::string part;
  for (TXmlNode* e = plist->first_node(); e; e = e->next_sibling()) {
    bool selected = false;
    if (std::strcmp(e->name(), "skin") == 0) {
      TXmlAttribute* id = e->first_attribute("id");
      // Only the first character counts, so variants 0 to 9 can be chosen, and an id of "12"
      // matches variant 1.
      selected = id && id->value_size() > 0 && id->value()[0] == char('0' + variant_);
    } else if (std::strcmp(e->name(), "part") == 0) {
      TXmlAttribute* partName = e->first_attribute("name");
      selected = partName && std::string(partName->value(), partName->value_size()) == part;
    }
    if (!selected) continue;
    // A node without this attribute leaves the wanted part as it was, so a later part of the same
    // name is read too.
    if (TXmlAttribute* next = e->first_attribute("part")) part.assign(next->value(), next->value_size());
    ReadChildren(e);
  }
}

void GuiSkin::ReadChildren(void* node) {
  for (TXmlNode* e = static_cast<TXmlNode*>(node)->first_node(); e; e = e->next_sibling()) {
    if (e->type() != rapidxml::node_element) continue;
    const std::string name = e->name();
    if (name == "color") {
      // Colours are registered in document order: a face can use a name only if its colour element
      // has already been read. Text that cannot be resolved becomes 0.
      namedColours_.Set(AttributeText(e, "name"), ParseColor(std::string(e->value(), e->value_size()), 0));
    } else if (name == "sprite") {
      std::string source = AttributeText(e, "src");
      // A bare name is one of the skin's own pictures, beside skin.xml: the
      // player's working folder is the game's, not the skin's.
      if (!source.empty() && source[0] != '/' && source[0] != '\\') source = Utf8FromWide(directory) + source;
      // A sprite with a name is a face itself, and it may also hold face elements that share its
      // source picture.
      if (e->first_attribute("name")) ReadFace(e, source);
      for (TXmlNode* f = e->first_node("face"); f; f = f->next_sibling("face")) ReadFace(f, source);
    } else if (name == "face") {
      ReadFace(e, std::string());
    }
  }
}

int32_t GuiSkin::ReadColorAttribute(void* attribute, int32_t fallback) const {
  auto* a = static_cast<TXmlAttribute*>(attribute);
  return a ? ParseColor(std::string(a->value(), a->value_size()), fallback) : fallback;
}

// Turns one element into a face and appends it to faces_. The kind is told by the name of an
// attribute, so the order of attributes in the XML matters. A malformed or unknown face is logged
// and dropped, and reading goes on.
void GuiSkin::ReadFace(void* node, const std::string& sourcePath) {
  auto* element = static_cast<TXmlNode*>(node);
  if (!sourcePath.empty()) {
    // An extra reference keeps the texture cached for the faces using it.
    TPictureIO source;
    source.Load(TString::ConstructFromUtf8(sourcePath), 0);
    if (TTextureEntry* entry = source.GetTextureEntry()) entry->AddRef();
  }
  // The first attribute is skipped, and so is a name in second place. Both name, x, y and src,
  // name, x therefore give "x", a sprite; name, solid gives "solid".
  TXmlAttribute* type = element->first_attribute();
  if (type) type = type->next_attribute();
  if (type && std::strcmp(type->name(), "name") == 0) type = type->next_attribute();
  TXmlAttribute* nameAttribute = element->first_attribute("name");
  if (!type || !nameAttribute) {
    KES_LOG(kLogError, "skinxml: malformed face node");
    return;
  }
  const std::string typeName = type->name();
  const std::string value(type->value(), type->value_size());
  std::unique_ptr<SkinFace> face;
  if (typeName == "x" || typeName == "w") {
    auto sprite = std::make_unique<SkinFaceSprite>();
    sprite->sprite = ReadRect(element);
    sprite->inner = ReadRect(element->first_node("innerrect"));
    sprite->tint = ParseColor(AttributeText(element, "color"), 0xFFFFFF);
    sprite->sourcePath = sourcePath;
    face = std::move(sprite);
  } else if (typeName == "solid" || typeName == "gradient") {
    auto fill = std::make_unique<SkinFaceGradient>();
    if (typeName == "solid") {
      fill->solid = true;
      fill->solidColour = ReadColorAttribute(type, 0);
    } else {
      fill->gradient = true;
      size_t start = 0;
      for (;;) {
        const size_t comma = value.find(',', start);
        // On the last piece comma is npos, and substr cuts the oversized count at the end of the
        // text. "#FFF,#000" gives two colours, a value without a comma gives one.
        fill->gradientColours.push_back(ParseColor(value.substr(start, comma - start), 0));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    // Only attributes after the one naming the kind are looked at, so an outline placed earlier
    // has no effect.
    for (TXmlAttribute* a = type->next_attribute(); a; a = a->next_attribute()) {
      const std::string attribute = a->name();
      if (attribute == "outline") {
        fill->outline = true;
        fill->outlineColour = ReadColorAttribute(a, 0);
      } else if (attribute == "topline") {
        fill->topLine = true;
        fill->topLineColour = ReadColorAttribute(a, 0);
      } else if (attribute == "bottomline") {
        fill->bottomLine = true;
        fill->bottomLineColour = ReadColorAttribute(a, 0);
      } else {
        KES_LOG(kLogInfo, "%s unrecognized", attribute);
      }
    }
    face = std::move(fill);
  } else {
    KES_LOG(kLogInfo, "%s face type unrecognized", typeName);
    return;
  }
  face->name.assign(nameAttribute->value(), nameAttribute->value_size());
  faces_.push_back(std::move(face));
}

// Loads a picture once per name and keeps it whether or not a texture comes of it. The cache owns
// the result, so callers must not delete it. It gets the scale in force at the first request; a
// later SetScale does not touch cached pictures here.
TPictureIO* GuiSkin::CachedPicture(const std::string& name) {
  TPictureIO* picture = nullptr;
  if (pictures_.Find(name.c_str(), picture)) return picture;
  picture = new TPictureIO();
  picture->SetScale(scale_);
  // Named relative to the skin folder, as the style sheet's pictures are.
  picture->Load(directory + u"/" + TString::ConstructFromUtf8(name), 0);
  pictures_.Set(name, picture);
  return picture;
}

void GuiSkin::DrawImage(float x, float y, const std::string& name, int32_t tint) {
  TPictureIO* picture = CachedPicture(name);
  // Draws nothing when the texture is not available or there is no graphics manager.
  if (!picture->WaitForTexture(0) || !GraphicsManager) return;
  // The scaled size is cut to whole pixels: a width of 25 at scale 1.5 gives 37.
  const int32_t w = int32_t(float(picture->GetWidth()) * scale_), h = int32_t(float(picture->GetHeight()) * scale_);
  TMatrix3 identity;
  const TRect source(0, 0, w, h);
  const float destination[4] = {x, y, float(w), float(h)};
  GraphicsManager->DrawTextureEntry(picture->GetTextureEntry(), &identity, &source, destination, 1.0f, false, &tint,
                                    nullptr, false);
}

// Null when the texture is not available; otherwise a picture still owned by the cache.
TPictureIO* GuiSkin::GetImage(const std::string& name) {
  TPictureIO* picture = CachedPicture(name);
  return picture->WaitForTexture(0) ? picture : nullptr;
}

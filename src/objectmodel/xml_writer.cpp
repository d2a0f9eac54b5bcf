/*
 * Builds an XML document in a memory buffer and delivers it as memory or as a disk file. An
 * element starts with BeginElement, takes its attributes and is finished by EndAttributes, which
 * either closes it at once or leaves it open for children until EndElement. Tag and attribute
 * names are ids resolved through GetXMLName, so the name table must be filled first. The list and
 * shape methods are built from these same steps, and Finish turns the buffer into the final
 * output.
 */
#include "objectmodel/xml_writer.h"

#include <charconv>
#include <cstring>

#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "objectmodel/xml_names.h"

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// Works byte by byte on UTF-8, where the bytes of a multi-byte character never look like ASCII.
// The apostrophe stays as it is, since values are put in double quotes.
void AppendEscaped(std::string& out, const char* text) {
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += *p;
    }
  }
}

std::string IntText(int32_t value) {
  // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room.
  char digits[16];
  auto r = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, r.ptr);
}

}  // namespace

std::string EscapeXmlAttribute(const char* text) {
  std::string out;
  if (text) AppendEscaped(out, text);
  return out;
}

std::string FormatXmlFloat(float value) {
  // Fixed notation with six decimals, independent of the C locale.
  char text[400];
  // The largest float has 39 digits before the point, which fits easily. 1.5 becomes "1.500000".
  auto r = std::to_chars(text, text + sizeof text, double(value), std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return "0.000000";
  return std::string(text, r.ptr);
}

std::string FormatTranspColor(uint32_t colour) {
  // A colour with the top bit set counts as negative: 0xFF0000FF gives "0", while 0x0000FF00 gives
  // "65280".
  if (int32_t(colour) <= 0) return "0";
  return std::to_string(colour);
}

TXMLWriter::TXMLWriter() {
  buffer_.Reserve(kInitialCapacity);
  Append(kDeclaration);
}

TXMLWriter::~TXMLWriter() = default;

void TXMLWriter::Append(const char* text) { Append(text, std::strlen(text)); }

void TXMLWriter::Append(const char* text, size_t n) { buffer_.AddData(text, uint32_t(n)); }

// Leaves the tag unfinished so that attributes can follow; EndAttributes must end it.
void TXMLWriter::OpenTag(const char* name) {
  // Deeper nesting than the form uses still gets one TAB per level.
  for (int32_t i = 0; i < depth_; ++i) buffer_.PushByte('\t');
  buffer_.PushByte('<');
  Append(name);
}

// Belongs between BeginElement and EndAttributes. The text goes in unchanged, so a raw quote in it
// would end the value early.
void TXMLWriter::Attribute(int32_t id, const char* text, size_t n) {
  buffer_.PushByte(' ');
  Append(GetXMLName(id));
  Append("=\"", 2);
  Append(text, n);
  buffer_.PushByte('"');
}

void TXMLWriter::BeginElement(int32_t id) { OpenTag(GetXMLName(id)); }

void TXMLWriter::BeginListElement(int32_t id) {
  BeginElement(id);
  EndAttributes(true);
}

void TXMLWriter::WriteValueAttribute(int32_t id, const TAttributeValue& value) {
  std::string text;
  switch (value.GetKind()) {
    // The attribute is still written, with an empty value.
    case TAttributeValue::kNone:
      break;
    case TAttributeValue::kInteger:
      text = IntText(value.GetInteger());
      break;
    case TAttributeValue::kText:
      // Only texts and paths can hold markup characters, so the other kinds go in without
      // escaping.
      AppendEscaped(text, Utf8FromWide(value.GetText()).c_str());
      break;
    case TAttributeValue::kBool:
      text = value.GetBool() ? "T" : "F";
      break;
    case TAttributeValue::kFloat:
      text = FormatXmlFloat(value.GetFloat());
      break;
    case TAttributeValue::kPath:
      AppendEscaped(text, Utf8FromWide(value.GetPath()).c_str());
      break;
  }
  Attribute(id, text.data(), text.size());
}

void TXMLWriter::WriteBoolAttribute(int32_t id, bool value) { Attribute(id, value ? "T" : "F", 1); }

void TXMLWriter::WriteFloatAttribute(int32_t id, float value) {
  std::string text = FormatXmlFloat(value);
  Attribute(id, text.data(), text.size());
}

void TXMLWriter::WriteIntAttribute(int32_t id, int32_t value) {
  std::string text = IntText(value);
  Attribute(id, text.data(), text.size());
}

void TXMLWriter::WriteStringAttribute(int32_t id, const TCompactString& value) {
  std::string text;
  AppendEscaped(text, value.c_str());
  Attribute(id, text.data(), text.size());
}

// With open set, children go one level deeper and the caller owes an EndElement. Without it the
// element is complete and EndElement must not follow.
void TXMLWriter::EndAttributes(bool open) {
  if (open) {
    Append(">\r\n", 3);
    ++depth_;
  } else {
    Append("/>\r\n", 4);
  }
}

void TXMLWriter::EndElement(int32_t id) {
  // Lowered before the indent, so the end tag lines up with its start tag. No stack of open
  // elements is kept: the caller must pass the id it began with.
  if (depth_ > 0) --depth_;
  for (int32_t i = 0; i < depth_; ++i) buffer_.PushByte('\t');
  Append("</", 2);
  Append(GetXMLName(id));
  Append(">\r\n", 3);
}

void TXMLWriter::WriteBoolList(int32_t id, const TBoolList& bits) {
  // An empty list leaves no trace here, whereas the number, point, path, sprite and rectangle
  // lists write an empty pair of tags.
  if (bits.Empty()) return;
  BeginListElement(id);
  for (int32_t i = 0; i < bits.Size(); ++i) {
    // Id 44 is "value": each bit becomes an element of that name with an attribute of the same
    // name holding T or F.
    BeginElement(44);
    WriteBoolAttribute(44, bits.Get(i));
    EndAttributes(false);
  }
  EndElement(id);
}

void TXMLWriter::WriteTextList(int32_t id, const TTextList& texts) {
  if (texts.empty()) return;
  BeginListElement(id);
  for (const TLanguageText& entry : texts) {
    // Id 26 is the element "text"; its attributes are "Text" (58), "path" (7) for the sound and
    // "int" (27) for the language.
    BeginElement(26);
    WriteStringAttribute(58, entry.text);
    WriteStringAttribute(7, entry.sound);
    WriteIntAttribute(27, entry.language);
    EndAttributes(false);
  }
  EndElement(id);
}

void TXMLWriter::WriteFloatList(int32_t id, const TFloatList& values) {
  BeginListElement(id);
  for (float v : values) {
    BeginElement(34);
    WriteFloatAttribute(34, v);
    EndAttributes(false);
  }
  EndElement(id);
}

void TXMLWriter::WriteIntList(int32_t id, const TIntList& values) {
  BeginListElement(id);
  for (int32_t v : values) {
    BeginElement(27);
    WriteIntAttribute(27, v);
    EndAttributes(false);
  }
  EndElement(id);
}

void TXMLWriter::WritePointList(int32_t id, const TPointList& points) {
  BeginListElement(id);
  for (const TPoint& p : points) WritePoint(24, p);
  EndElement(id);
}

void TXMLWriter::WritePathList(int32_t id, const TStringList& paths) {
  BeginListElement(id);
  for (const TCompactString& p : paths) {
    BeginElement(7);
    WritePathString(7, p.ToWide());
    EndAttributes(false);
  }
  EndElement(id);
}

void TXMLWriter::WriteSpriteList(int32_t id, const TSpriteList& sprites) {
  BeginListElement(id);
  for (const TSprite& s : sprites) WriteSprite(29, s);
  EndElement(id);
}

void TXMLWriter::WriteRectList(int32_t id, const TRectList& rects) {
  BeginListElement(id);
  for (const TRect& r : rects) WriteRect(22, r);
  EndElement(id);
}

void TXMLWriter::WriteSprite(int32_t id, const TSprite& sprite) {
  BeginElement(id);
  WriteStringAttribute(12, sprite.GetName());
  WriteIntAttribute(32, sprite.GetPause());
  WriteStringAttribute(7, sprite.GetPath());
  WriteIntAttribute(50, sprite.GetTransparency());
  // The colour is written only for transparency 1, so a reader cannot count on the attribute.
  if (sprite.GetTransparency() == 1) {
    std::string text = FormatTranspColor(sprite.GetTranspColor());
    Attribute(51, text.data(), text.size());
  }
  EndAttributes(true);
  // The position is a child element, which is why the sprite's tag stays open and needs
  // EndElement.
  WritePoint(8, sprite.GetPosition());
  EndElement(id);
}

void TXMLWriter::WriteRect(int32_t id, const TRect& rect) {
  BeginElement(id);
  WriteIntAttribute(3, rect.y);
  WriteIntAttribute(4, rect.x);
  // Bottom and right are inclusive: y = 10 with height 5 gives bottom 14, and height 0 gives
  // bottom 9.
  WriteIntAttribute(5, rect.y + rect.height - 1);
  WriteIntAttribute(6, rect.x + rect.width - 1);
  EndAttributes(false);
}

void TXMLWriter::WritePoint(int32_t id, const TPoint& point) {
  BeginElement(id);
  WriteIntAttribute(1, point.x);
  WriteIntAttribute(2, point.y);
  EndAttributes(false);
}

void TXMLWriter::WritePathString(int32_t id, const TString& path) {
  WriteValueAttribute(id, TAttributeValue::Path(path));
}

bool TXMLStringWriter::Finish() {
  // Scrambling is applied to the compressed bytes, so reading back has to unscramble before it
  // decompresses.
  if (IsCompressed() && !buffer_.Compress()) return false;
  if (IsScrambled()) buffer_.ApplyPasswordXor(GetPassword());
  return true;
}

bool TXMLFileWriter::Open(const TString& path) {
  target_ = path;
  return OpenForWrite(path);
}

// Needs a successful Open. The buffer is freed whether or not the write succeeded, so a second
// call cannot retry. Unlike the string writer, this one does not compress.
bool TXMLFileWriter::Finish() {
  if (IsScrambled()) buffer_.ApplyPasswordXor(GetPassword(), &keyState_);
  // A short write must not look like a saved file: the caller keeps the
  // original instead of rotating it away.
  bool written = IsOpened() && WriteBytes(buffer_.GetData(), uint32_t(buffer_.GetLength()));
  Close();
  buffer_.Free();
  if (!written) KES_LOG(kLogError, u"failed to write file '%s'", ShownPath(target_));
  return written;
}

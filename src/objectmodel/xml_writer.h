#pragma once
// The XML writer of the project form and its two outputs. The whole document
// is built in memory: CR LF line ends, one TAB per depth, every value an
// attribute, no text content.
#include <cstdint>
#include <string>

#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "objectmodel/project_writer.h"

class TXMLWriter : public TProjectFileWriter, public TXodFile {
 public:
  static constexpr uint32_t kInitialCapacity = 4u * 1024u * 1024u;

  TXMLWriter();
  ~TXMLWriter() override;

  void BeginElement(int32_t id) override;
  void BeginListElement(int32_t id) override;
  void WriteValueAttribute(int32_t id, const TAttributeValue& value) override;
  void WriteBoolAttribute(int32_t id, bool value) override;
  void WriteFloatAttribute(int32_t id, float value) override;
  void WriteIntAttribute(int32_t id, int32_t value) override;
  void WriteStringAttribute(int32_t id, const TCompactString& value) override;
  void EndAttributes(bool open) override;
  void EndElement(int32_t id) override;
  void WriteBoolList(int32_t id, const TBoolList& bits) override;
  void WriteTextList(int32_t id, const TTextList& texts) override;
  void WriteFloatList(int32_t id, const TFloatList& values) override;
  void WriteIntList(int32_t id, const TIntList& values) override;
  void WritePointList(int32_t id, const TPointList& points) override;
  void WritePathList(int32_t id, const TStringList& paths) override;
  void WriteSpriteList(int32_t id, const TSpriteList& sprites) override;
  void WriteRectList(int32_t id, const TRectList& rects) override;
  void WriteSprite(int32_t id, const TSprite& sprite) override;
  void WriteRect(int32_t id, const TRect& rect) override;
  void WritePoint(int32_t id, const TPoint& point) override;
  void WritePathString(int32_t id, const TString& path) override;
  virtual void OpenTag(const char* name);

  TMemoryBuffer& GetOutput() { return buffer_; }
  int32_t GetDepth() const { return depth_; }

 protected:
  void Append(const char* text);
  void Append(const char* text, size_t n);
  // Space, name, =, the quoted text (already escaped).
  void Attribute(int32_t id, const char* text, size_t n);

  TMemoryBuffer buffer_;
  int32_t depth_ = 0;
};

// Into memory: the buffer stays until the writer is destroyed.
class TXMLStringWriter : public TXMLWriter {
 public:
  // Compresses and scrambles as the file flags ask; false when compression fails.
  bool Finish() override;
  TMemoryBuffer& GetBuffer() { return buffer_; }
};

// Into a disk file, written in one piece by Finish. Open reports whether the
// target could be created; Finish reports whether every byte reached it.
class TXMLFileWriter : public TXMLWriter {
 public:
  bool Open(const TString& path);
  bool Finish() override;
  const TString& GetTargetPath() const { return target_; }

 private:
  TString target_;
  int32_t keyState_ = 0;
};

// Attribute texts of the form, exposed for the readers' round-trip tests.
std::string EscapeXmlAttribute(const char* text);
std::string FormatXmlFloat(float value);
// "0" for 0 and negative values (as signed 32-bit), else the unsigned decimal.
std::string FormatTranspColor(uint32_t colour);

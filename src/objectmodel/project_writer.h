#pragma once
// The abstract writer of the project file's XML form. Values, links, data
// groups and tables hand their stored form to it; the XML writer and its
// memory and file outputs implement it. Ids are XML name ids.
#include <cstdint>

#include "foundation/text/compact_string.h"
#include "foundation/text/tstring.h"
#include "foundation/values/attribute_value.h"
#include "foundation/values/geometry.h"
#include "foundation/values/sprite.h"
#include "objectmodel/field_value.h"

class TProjectFileWriter {
 public:
  virtual ~TProjectFileWriter() = default;

  // Completes the output; false when that fails.
  virtual bool Finish() = 0;
  virtual void BeginElement(int32_t id) = 0;
  // BeginElement, then EndAttributes(true).
  virtual void BeginListElement(int32_t id) = 0;
  virtual void WriteValueAttribute(int32_t id, const TAttributeValue& value) = 0;
  virtual void WriteBoolAttribute(int32_t id, bool value) = 0;
  virtual void WriteFloatAttribute(int32_t id, float value) = 0;
  virtual void WriteIntAttribute(int32_t id, int32_t value) = 0;
  virtual void WriteStringAttribute(int32_t id, const TCompactString& value) = 0;
  // open false closes the element ("/>"); open true ends the start tag.
  virtual void EndAttributes(bool open) = 0;
  virtual void EndElement(int32_t id) = 0;
  virtual void WriteBoolList(int32_t id, const TBoolList& bits) = 0;
  virtual void WriteTextList(int32_t id, const TTextList& texts) = 0;
  virtual void WriteFloatList(int32_t id, const TFloatList& values) = 0;
  virtual void WriteIntList(int32_t id, const TIntList& values) = 0;
  virtual void WritePointList(int32_t id, const TPointList& points) = 0;
  // String lists and path lists are both written as path lists.
  virtual void WritePathList(int32_t id, const TStringList& paths) = 0;
  virtual void WriteSpriteList(int32_t id, const TSpriteList& sprites) = 0;
  virtual void WriteRectList(int32_t id, const TRectList& rects) = 0;
  virtual void WriteSprite(int32_t id, const TSprite& sprite) = 0;
  virtual void WriteRect(int32_t id, const TRect& rect) = 0;
  virtual void WritePoint(int32_t id, const TPoint& point) = 0;
  virtual void WritePathString(int32_t id, const TString& path) = 0;
};

// One link as an empty element named by the field: parentLink, id, tableId,
// LinkAny. The field id is not stored; readers take the field they read into.
void WriteLink(TProjectFileWriter& writer, int32_t fieldNameId, const TLink& link);
// A list element named by the field with one "Link" element per link, in
// list order; an empty list still writes the list element.
void WriteLinkList(TProjectFileWriter& writer, int32_t fieldNameId, const TLinkList& links);

// Kinds 0-4 as attributes of the object element; false for other kinds.
bool WriteScalarAttribute(TProjectFileWriter& writer, int32_t kind, int32_t fieldNameId, const void* slot);
// All other kinds as child elements. Reports success for every kind.
bool WriteCompositeValue(TProjectFileWriter& writer, int32_t kind, int32_t fieldNameId, const void* slot);

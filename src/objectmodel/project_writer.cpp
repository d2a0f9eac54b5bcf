/*
 * Turns a stored field value, given as a kind and an untyped slot, into calls on the abstract
 * writer. Scalars become attributes, so they have to go out while the object's start tag is still
 * open; the other kinds handled here become child elements and belong after it. The result of
 * WriteScalarAttribute tells a caller which of the two groups a kind is in.
 */
#include "objectmodel/project_writer.h"

#include "objectmodel/xml_names.h"

void WriteLink(TProjectFileWriter& writer, int32_t fieldNameId, const TLink& link) {
  writer.BeginElement(fieldNameId);
  writer.WriteBoolAttribute(kXmlParentLink, link.IsParentLink());
  writer.WriteIntAttribute(kXmlId, link.GetTarget().GetObjectId());
  writer.WriteIntAttribute(kXmlTableId, link.GetTarget().GetTableIndex());
  writer.WriteBoolAttribute(kXmlLinkAny, link.IsAny());
  // A link has no content: this call closes the element, so no EndElement may follow it.
  writer.EndAttributes(false);
}

void TLink::Write(TProjectFileWriter& writer, int32_t fieldNameId) const { WriteLink(writer, fieldNameId, *this); }

void WriteLinkList(TProjectFileWriter& writer, int32_t fieldNameId, const TLinkList& links) {
  // This already ends the start tag, so the links can follow directly and only the EndElement with
  // the same id is left to pair with it.
  writer.BeginListElement(fieldNameId);
  for (const TLink& link : links) WriteLink(writer, kXmlLink, link);
  writer.EndElement(fieldNameId);
}

bool WriteScalarAttribute(TProjectFileWriter& writer, int32_t kind, int32_t fieldNameId, const void* slotIn) {
  // The Slot accessors are given a mutable pointer; the value itself is only read here.
  void* slot = const_cast<void*>(slotIn);
  switch (kind) {
    case kFieldBool:
      writer.WriteBoolAttribute(fieldNameId, SlotBool(slot));
      return true;
    case kFieldInt:
      writer.WriteIntAttribute(fieldNameId, SlotInt(slot));
      return true;
    case kFieldString:
      writer.WriteStringAttribute(fieldNameId, SlotString(slot));
      return true;
    case kFieldPath:
      writer.WriteStringAttribute(fieldNameId, SlotPath(slot));
      return true;
    case kFieldFloat:
      writer.WriteFloatAttribute(fieldNameId, SlotFloat(slot));
      return true;
    default:
      // Nothing has been written at this point, so the caller can still pass the same slot to
      // WriteCompositeValue.
      return false;
  }
}

bool WriteCompositeValue(TProjectFileWriter& writer, int32_t kind, int32_t fieldNameId, const void* slotIn) {
  void* slot = const_cast<void*>(slotIn);
  switch (kind) {
    case kFieldRectList:
      writer.WriteRectList(fieldNameId, SlotRectList(slot));
      break;
    case kFieldSpriteList:
      writer.WriteSpriteList(fieldNameId, SlotSpriteList(slot));
      break;
    case kFieldPointList:
      writer.WritePointList(fieldNameId, SlotPointList(slot));
      break;
    case kFieldStringList:
    case kFieldPathList:
      // Both kinds are read through the same accessor, so their slots must share one
      // representation.
      writer.WritePathList(fieldNameId, SlotStringList(slot));
      break;
    case kFieldIntList:
      writer.WriteIntList(fieldNameId, SlotIntList(slot));
      break;
    case kFieldFloatList:
      writer.WriteFloatList(fieldNameId, SlotFloatList(slot));
      break;
    case kFieldPoint:
      writer.WritePoint(fieldNameId, SlotPoint(slot));
      break;
    case kFieldRect:
      writer.WriteRect(fieldNameId, SlotRect(slot));
      break;
    case kFieldSprite:
      writer.WriteSprite(fieldNameId, SlotSprite(slot));
      break;
    case kFieldLink:
      WriteLink(writer, fieldNameId, SlotLink(slot));
      break;
    case kFieldLinkList:
      WriteLinkList(writer, fieldNameId, SlotLinkList(slot));
      break;
    case kFieldTextList:
      writer.WriteTextList(fieldNameId, SlotTextList(slot));
      break;
    case kFieldBoolList:
      writer.WriteBoolList(fieldNameId, SlotBoolList(slot));
      break;
    default:
      // Scalar kinds end up here too and write nothing, so the result cannot be used to detect a
      // kind that this switch lacks.
      break;
  }
  return true;
}

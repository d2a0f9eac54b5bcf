// Value texts from project files and tools: every parser must take any bytes,
// read only inside the range and leave a valid value behind.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "objectmodel/field_value.h"
#include "objectmodel/xml_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t kinds[] = {kFieldBool,     kFieldInt,        kFieldString,    kFieldPath,       kFieldFloat,
                           kFieldRectList, kFieldSpriteList, kFieldPointList, kFieldStringList, kFieldIntList,
                           kFieldPathList, kFieldFloatList,  kFieldPoint,     kFieldRect,       kFieldSprite,
                           kFieldLink,     kFieldLinkList,   kFieldTextList,  kFieldBoolList};
  const int32_t kind = kinds[data[0] % (sizeof(kinds) / sizeof(kinds[0]))];
  // An exact-size copy, so any read past the text is caught.
  const size_t n = size - 1;
  std::unique_ptr<char[]> text(new char[n ? n : 1]);
  if (n) std::memcpy(text.get(), data + 1, n);

  alignas(8) unsigned char slot[256];
  if (SlotSize(kind) > static_cast<int32_t>(sizeof slot)) return 0;
  InitValue(kind, slot);
  ParseScalarValue(text.get(), text.get() + n, kind, slot);
  if (ParseValueText(kind, text.get(), text.get() + n, slot)) {
    // What was read must print and read back to the same value.
    const std::string again = Utf8FromWide(ValueToText(kind, slot, nullptr));
    alignas(8) unsigned char copy[256];
    InitValue(kind, copy);
    if (ParseValueText(kind, again.data(), again.data() + again.size(), copy) && kind != kFieldFloat &&
        kind != kFieldFloatList && kind != kFieldString && kind != kFieldPath && kind != kFieldStringList &&
        kind != kFieldPathList) {
      if (CompareValues(kind, slot, copy) != 0) __builtin_trap();
    }
    DestroyValue(kind, copy, nullptr);
  }
  ValueToText(kind, slot, nullptr);
  DestroyValue(kind, slot, nullptr);
  FindXMLNameId(text.get(), n);
  return 0;
}

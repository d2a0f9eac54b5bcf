// The binary project form's reader on arbitrary payloads: a schema tree,
// then values of kinds taken from the input, each checked against the rest.
#include <cstddef>
#include <cstdint>

#include "objectmodel/kbin_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TKbinReader r(data, size);
  TKbinSchemaNode root;
  if (!ReadKbinSchema(r, root)) return 0;
  uint8_t kind;
  while (r.Byte(kind)) {
    int32_t n = 0;
    int32_t i;
    float f;
    uint8_t b;
    TCompactString s;
    switch (kind % 6) {
      case 0:
        r.Int32(i);
        break;
      case 1:
        r.Float(f);
        break;
      case 2:
        r.String(s);
        break;
      case 3:
        if (r.Count(n, 4))
          for (int32_t k = 0; k < n && r.Int32(i); ++k) {
          }
        break;
      case 4:
        if (r.Count(n, 4))
          for (int32_t k = 0; k < n && r.String(s); ++k) {
          }
        break;
      default:
        r.Byte(b);
        break;
    }
  }
  return 0;
}

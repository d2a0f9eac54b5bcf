// The XML project text parsed as the loader receives it: parse errors must
// come back as a failed load with a message, never escape or overrun.
#include <cstddef>
#include <cstdint>

#include "foundation/log.h"
#include "objectmodel/project_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (SetLogLevel(-1), true);
  (void)quiet;
  TProjectDocument doc;
  std::string error;
  if (doc.LoadText(reinterpret_cast<const char*>(data), size, &error)) {
    // Walk what was parsed.
    size_t count = 0;
    for (auto* n = doc.GetFirstNode(); n; n = n->next_sibling()) {
      for (auto* a = n->first_attribute(); a; a = a->next_attribute()) count += a->value_size();
      for (auto* c = n->first_node(); c; c = c->next_sibling()) ++count;
    }
    (void)count;
  }
  return 0;
}

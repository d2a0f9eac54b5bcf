/*
 * Normalizes a path in place, slashes first so mixed pairs collapse too.
 */
#include "foundation/io/file_name.h"

void TFileName::Normalize() {
  for (char16_t& u : *this) {
    if (u == u'/') u = u'\\';
  }
  ReplaceAllFrom(*this, u"\\\\", u"\\", 1);
}

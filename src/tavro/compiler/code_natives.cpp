#include "tavro/compiler/code_natives.h"

#include <cstring>
#include <new>
#include <string>

#include "foundation/text/text_convert.h"
#include "foundation/text/tstring.h"

TavroWord CopyDouble(TavroWord destination, TavroWord source) {
  std::memcpy(reinterpret_cast<void*>(destination), reinterpret_cast<const void*>(source), 8);
  return destination;
}

TavroWord CopyLong(TavroWord destination, TavroWord source) { return CopyDouble(destination, source); }

TavroWord StringFromText(TavroWord place, TavroWord text) {
  new (reinterpret_cast<void*>(place)) std::string(reinterpret_cast<const char*>(text));
  return place;
}

TavroWord WideStringFromText(TavroWord place, TavroWord text) {
  auto* s = new (reinterpret_cast<void*>(place)) TString();
  Utf8ToWide(*s, reinterpret_cast<const char*>(text));
  return place;
}

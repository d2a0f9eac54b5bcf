/*
 * Reads whole files into strings for the runtime, through an installed extension or a built-in
 * default.
 */
#include "effects/spine/spine_extension.h"

#include "foundation/container/game_files.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/text/text_convert.h"

namespace spine {

namespace {
SpineExtension* installed = nullptr;
}

SpineExtension::~SpineExtension() = default;

void SpineExtension::setInstance(SpineExtension* extension) { installed = extension; }

SpineExtension* SpineExtension::getInstance() {
  // Built on the first call, so the result is non-null even with nothing installed.
  static DefaultSpineExtension fallback;
  return installed ? installed : &fallback;
}

bool DefaultSpineExtension::readFile(const std::string& path, std::string& out) {
  out.clear();
  TString name;
  if (path.empty() || Utf8ToWide(name, path.c_str()) <= 0) return false;
  TMemoryFile file;
  if (!LoadMemoryFile(file, name)) return false;
  // An empty file still counts as read: out stays empty and the result is true.
  if (file.GetSize() > 0) out.assign(reinterpret_cast<const char*>(file.GetBuffer()), file.GetSize());
  return true;
}

}  // namespace spine

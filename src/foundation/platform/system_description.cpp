/*
 * Joins kernel name, release and pointer width, as in "Linux 6.1.0 64bit", or "unknown 64bit" when
 * uname fails.
 */
#include "foundation/platform/system_description.h"

#include <sys/utsname.h>

std::string GetOperatingSystemName() {
  std::string name;
  utsname system{};
  if (uname(&system) == 0) {
    name = system.sysname;
    name += ' ';
    name += system.release;
  } else {
    name = "unknown";
  }
  name += sizeof(void*) == 8 ? " 64bit" : " 32bit";
  return name;
}

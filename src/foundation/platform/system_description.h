#pragma once
#include <string>

// The operating system as the script API's system information reports it:
// the kernel's name and release, then the bitness of this build.
std::string GetOperatingSystemName();

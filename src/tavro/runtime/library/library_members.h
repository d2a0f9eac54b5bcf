#pragma once
// The member arrays of the library classes Regex, DateTime, Directory and
// File, in record order, bound to their natives.
#include "tavro/runtime/registry/basic_natives.h"

BasicMembers RegexMembers();
BasicMembers DateTimeMembers();
BasicMembers DirectoryMembers();
BasicMembers FileMembers();

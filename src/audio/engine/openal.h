#pragma once
// OpenAL with its extension prototypes, and the one test every engine call
// makes first: the sound system runs without a device, and then no OpenAL
// call is made at all.
#ifndef AL_ALEXT_PROTOTYPES
#define AL_ALEXT_PROTOTYPES
#endif
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

namespace soundengine {

inline bool HasALContext() { return alcGetCurrentContext() != nullptr; }

}  // namespace soundengine

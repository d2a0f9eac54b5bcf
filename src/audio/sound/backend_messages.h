#pragma once
// The sound libraries' own messages. OpenAL Soft and ALSA write to standard
// error when a device does not open (a machine without a sound card gives
// some ten lines per try); the player says once, in its log, that there is
// no device, and keeps their lines out of the terminal.

// Before the first OpenAL call, on the thread that starts the others: OpenAL
// Soft's own log is set to errors off unless ALSOFT_LOGLEVEL is given, and
// ALSA's messages go to the log at its most detailed level. Only the first
// call does anything.
void QuietSoundBackendMessages();

#pragma once
// The process's OpenAL device and context: opened once, on first need, by the
// sound system or a movie, and kept until the process ends. Without a device
// the sound system runs silently and skips every OpenAL call.
#include <cstdint>

// Opens the device the first time (three tries, 200 ms apart) and makes its
// context current; later calls only report. True when a context exists.
// Waits for an opening that StartOpeningAudioDevice began.
bool EnsureAudioDevice();
// Begins opening the device on a thread of its own, so that a start can go
// on meanwhile (opening a sound server's device takes milliseconds of
// waiting). Only the first call does anything.
void StartOpeningAudioDevice();
// The process opens no device from now on (the player's "no sounds"
// option): the calls above then open nothing and report no context.
void DisableAudioDevice();
// True when the device was opened and has a context (opens nothing).
bool AudioDeviceHasContext();
// Asks the device, at most every 250 ms, whether it is still there: a sound
// server that ended or the sink in use going away disconnects it for good
// (the device stays the process's one, silent). The loss is logged once.
// False once it is lost, and without a device.
bool WatchAudioDevice();

// A thread that calls OpenAL registers how to stop it. The device is closed
// by an exit handler, and a process may end by exit() from anywhere (a lost
// display, a script's os.exit) while such a thread still runs: the handler
// first calls every registered stop, the latest first, then closes the
// device. A stop must return only when its thread makes no more OpenAL calls.
using TAudioDeviceUserStop = void (*)(void* user);
void AddAudioDeviceUser(void* user, TAudioDeviceUserStop stop);
// Takes the user off the list; while the exit handler is stopping it, waits
// until that is done.
void RemoveAudioDeviceUser(void* user);

// Logs the pending OpenAL error, if any, with where and line.
void CheckALError(const char* where, int32_t line);
// The OpenAL error's name and description ("" for no known error).
const char* ALErrorName(int32_t error);
const char* ALErrorDescription(int32_t error);

// The listener gain as a percent (kept for later reads).
void SetListenerGain(int32_t percent);
int32_t GetListenerGain();

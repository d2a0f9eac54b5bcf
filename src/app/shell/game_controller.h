#pragma once
// Game controllers: the open controllers with their haptic devices, the
// haptic effects that scripts create and run, the rumble effect and the
// analog-stick state of the frame loop.
#include <SDL.h>

#include <cstdint>
#include <vector>

// The haptic calls, behind a seam: SDL's by default, a recording stand-in
// in tests (virtual joysticks have no haptics).
class THapticApi {
 public:
  virtual ~THapticApi() = default;
  virtual bool JoystickIsHaptic(SDL_Joystick* joystick) = 0;
  virtual SDL_Haptic* Open(SDL_Joystick* joystick) = 0;
  virtual void Close(SDL_Haptic* haptic) = 0;
  virtual int NumEffects(SDL_Haptic* haptic) = 0;
  virtual unsigned int Query(SDL_Haptic* haptic) = 0;
  virtual int NumAxes(SDL_Haptic* haptic) = 0;
  // The SDL effect id, or -1.
  virtual int NewEffect(SDL_Haptic* haptic, SDL_HapticEffect* effect) = 0;
  virtual int UpdateEffect(SDL_Haptic* haptic, int effect, SDL_HapticEffect* data) = 0;
  // 0 on success.
  virtual int RunEffect(SDL_Haptic* haptic, int effect, Uint32 iterations) = 0;
  virtual int StopEffect(SDL_Haptic* haptic, int effect) = 0;
  virtual int StopAll(SDL_Haptic* haptic) = 0;
  // The simple rumble of the diagnostics: supported (1), init and play (0 on
  // success).
  virtual int RumbleSupported(SDL_Haptic* haptic) = 0;
  virtual int RumbleInit(SDL_Haptic* haptic) = 0;
  virtual int RumblePlay(SDL_Haptic* haptic, float strength, Uint32 length) = 0;
};

// Null restores SDL's calls. The object stays the caller's.
void SetHapticApi(THapticApi* api);

// The SDL effect type of a script's type index (1 << index for 0..10),
// 0xffff for any other index.
Uint16 HapticEffectType(int32_t index);
// 1 polar, 2 cartesian, 3 spherical; 0xffff otherwise.
Uint8 HapticDirectionType(int32_t kind);

class TGameController {
 public:
  TGameController() = default;
  virtual ~TGameController() = default;

  // The joystick instance id, or -1 when the device is no game controller
  // or does not open. A device that is already open keeps its one entry.
  static int32_t AddController(int32_t deviceIndex);
  // Closes the controller, its haptic device and the effects uploaded to it.
  static void RemoveController(int32_t instanceId);
  // Closes everything (tests and shutdown).
  static void RemoveAllControllers();
  static int32_t ControllerCount();
  // The open controller of a joystick instance id, null when none is open.
  static SDL_GameController* FindController(int32_t instanceId);
  // The largest instance id among the open controllers, -1 with none.
  static int32_t LargestInstanceId();

  static void UpdateLeftStick(int32_t x, int32_t y, int32_t deadZone);
  static void UpdateRightStick(int32_t x, int32_t y, int32_t deadZone, int32_t offset);

  // A direction is three values; -1 leaves a numeric field at 0. Each
  // returns the new effect's handle, or -1 when no device took it.
  static int32_t CreateConditionEffect(int32_t type, int32_t length, int32_t delay,
                                       int32_t rightSaturation, int32_t leftSaturation,
                                       int32_t rightCoefficient, int32_t leftCoefficient,
                                       int32_t deadBand, int32_t centre);
  static int32_t CreateConstantEffect(int32_t type, int32_t directionKind,
                                      const int32_t direction[3], int32_t length, int32_t delay,
                                      int32_t level, int32_t attackLength, int32_t attackLevel,
                                      int32_t fadeLength, int32_t fadeLevel);
  static int32_t CreateLeftRightEffect(int32_t type, int32_t length, int32_t largeMagnitude,
                                       int32_t smallMagnitude);
  static int32_t CreatePeriodicEffect(int32_t type, int32_t directionKind,
                                      const int32_t direction[3], int32_t length, int32_t delay,
                                      int32_t period, int32_t magnitude, int32_t offset,
                                      int32_t phase, int32_t attackLength, int32_t attackLevel,
                                      int32_t fadeLength, int32_t fadeLevel);
  static int32_t CreateRampEffect(int32_t type, int32_t directionKind, const int32_t direction[3],
                                  int32_t length, int32_t delay, int32_t start, int32_t end,
                                  int32_t attackLength, int32_t attackLevel, int32_t fadeLength,
                                  int32_t fadeLevel);

  // True when at least one device ran (or stopped) the effect.
  static bool StartEffect(int32_t handle);
  static bool StopEffect(int32_t handle);
  // True when there was a haptic device.
  static bool StopAllEffects();

  // Strengths 0..1 (clamped); true when at least one device ran it.
  static bool StartRumble(float large, float small, uint32_t length);
  static bool StopRumble();
  static bool RunEffectOnAll(int effect);
  static bool StopEffectOnAll(int effect);

 private:
  static int32_t CreateEffect(SDL_HapticEffect& effect);
};

// Writes the controller report into the user log folder's
// "controllerdiag.log", opens it in the viewer and gives the log back to
// the player's log file.
void RunControllerDiagnostics();

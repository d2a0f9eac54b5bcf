/*
 * Keeps the open game controllers and the force-feedback effects uploaded to them, and turns stick
 * positions into the walk vector and cursor velocity that the frame loop reads from PlayerState.
 * Controllers are known by SDL's instance id. An effect handle stands for one SDL effect on each
 * device that accepted it, so starting or stopping a handle goes through the effect list and then
 * the controller list. Haptic calls pass through a replaceable THapticApi, while controllers are
 * opened and closed by SDL directly. A separate diagnostic run logs what SDL knows about each
 * joystick into a report and opens it.
 */
#include "app/shell/game_controller.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "app/game/engine_hooks.h"
#include "app/shell/desktop.h"
#include "app/shell/player_state.h"
#include "foundation/io/paths.h"
#include "foundation/io/read_file.h"
#include "foundation/io/standard_paths.h"
#include "foundation/log.h"

namespace {

// Forwards each call to SDL and holds no state, so the two static instances in this file are
// interchangeable.
class TSdlHaptics final : public THapticApi {
 public:
  // SDL answers 1 for yes, 0 for no and a negative number for an error; an error counts as no.
  bool JoystickIsHaptic(SDL_Joystick* joystick) override { return SDL_JoystickIsHaptic(joystick) == 1; }
  SDL_Haptic* Open(SDL_Joystick* joystick) override { return SDL_HapticOpenFromJoystick(joystick); }
  void Close(SDL_Haptic* haptic) override { SDL_HapticClose(haptic); }
  int NumEffects(SDL_Haptic* haptic) override { return SDL_HapticNumEffects(haptic); }
  unsigned int Query(SDL_Haptic* haptic) override { return SDL_HapticQuery(haptic); }
  int NumAxes(SDL_Haptic* haptic) override { return SDL_HapticNumAxes(haptic); }
  int NewEffect(SDL_Haptic* haptic, SDL_HapticEffect* effect) override {
    return SDL_HapticNewEffect(haptic, effect);
  }
  int UpdateEffect(SDL_Haptic* haptic, int effect, SDL_HapticEffect* data) override {
    return SDL_HapticUpdateEffect(haptic, effect, data);
  }
  int RunEffect(SDL_Haptic* haptic, int effect, Uint32 iterations) override {
    return SDL_HapticRunEffect(haptic, effect, iterations);
  }
  int StopEffect(SDL_Haptic* haptic, int effect) override { return SDL_HapticStopEffect(haptic, effect); }
  int StopAll(SDL_Haptic* haptic) override { return SDL_HapticStopAll(haptic); }
  int RumbleSupported(SDL_Haptic* haptic) override { return SDL_HapticRumbleSupported(haptic); }
  int RumbleInit(SDL_Haptic* haptic) override { return SDL_HapticRumbleInit(haptic); }
  int RumblePlay(SDL_Haptic* haptic, float strength, Uint32 length) override {
    return SDL_HapticRumblePlay(haptic, strength, length);
  }
};

// Returns a reference to the pointer itself so that SetHapticApi can replace it. Being function
// statics, both objects exist by the first use, whatever order other statics are initialised in.
THapticApi*& Api() {
  static TSdlHaptics sdl;
  static THapticApi* api = &sdl;
  return api;
}

THapticApi& Haptics() { return *Api(); }

// The list owns both pointers, and RemoveController closes them; copying an entry copies just the
// pointers. haptic stays null on a device without force feedback, and rumbleEffect is -1 when no
// rumble effect could be uploaded, so code that uses them tests for both.
struct TControllerEntry {
  SDL_GameController* controller = nullptr;
  SDL_Haptic* haptic = nullptr;
  int rumbleEffect = -1;
  int32_t instanceId = -1;
};

// An uploaded effect belongs to one device: its SDL id means nothing on
// another, so each pair remembers whose it is.
struct TEffectPair {
  // The same in each pair that one CreateEffect call makes, one pair per device that took the
  // effect.
  int32_t handle;
  int sdlEffect;
  int32_t instanceId;
};

std::vector<TControllerEntry>& Controllers() {
  static std::vector<TControllerEntry> controllers;
  return controllers;
}

std::vector<TEffectPair>& Effects() {
  static std::vector<TEffectPair> effects;
  return effects;
}

// Handles are never reused, also after their devices went away.
int32_t g_nextHandle = 1;

// The pointer is good only until a controller is added or removed, since either may move the
// entries.
const TControllerEntry* FindEntry(int32_t instanceId) {
  for (const TControllerEntry& entry : Controllers()) {
    if (entry.instanceId == instanceId) return &entry;
  }
  return nullptr;
}

// The result goes into %s in log lines, so a missing controller or name becomes an empty string
// instead of null.
const char* ControllerName(SDL_GameController* controller) {
  const char* name = controller ? SDL_GameControllerName(controller) : nullptr;
  return name ? name : "";
}

// -1 from a script means "leave it at 0"; any other value is clamped to
// the SDL field's range rather than wrapped (70000 is the maximum, not 4464).
int32_t Given(int32_t value) { return value == -1 ? 0 : value; }
template <class Field>
Field Clamped(int32_t value) {
  // The 64-bit type lets one template serve Uint32 too, whose maximum does not fit in int32_t. For
  // a Uint16 field -5 becomes 0, and for a Sint16 field -40000 becomes -32768.
  const int64_t given = Given(value);
  return Field(std::clamp<int64_t>(given, std::numeric_limits<Field>::min(), std::numeric_limits<Field>::max()));
}

void SetDirection(SDL_HapticDirection& target, int32_t kind, const int32_t values[3]) {
  target.type = HapticDirectionType(kind);
  // Polar needs one value, Cartesian three and spherical two. An unknown kind copies none and
  // leaves 0xff as the type.
  const int count = kind == 1 ? 1 : kind == 2 ? 3 : kind == 3 ? 2 : 0;
  for (int axis = 0; axis < count; ++axis) {
    if (values[axis] != 0) target.dir[axis] = values[axis];
  }
}

// The fields that constant, periodic and ramp effects share.
template <class Effect>
void SetTimingAndEnvelope(Effect& effect, int32_t directionKind, const int32_t direction[3], int32_t length,
                          int32_t delay, int32_t attackLength, int32_t attackLevel, int32_t fadeLength,
                          int32_t fadeLevel) {
  // SDL's structs for these effects share field names but no base type, so a template is what lets
  // one function fill them all.
  SetDirection(effect.direction, directionKind, direction);
  effect.length = Clamped<Uint32>(length);
  effect.delay = Clamped<Uint16>(delay);
  effect.attack_length = Clamped<Uint16>(attackLength);
  effect.attack_level = Clamped<Uint16>(attackLevel);
  effect.fade_length = Clamped<Uint16>(fadeLength);
  effect.fade_level = Clamped<Uint16>(fadeLevel);
}

// Returns the opposite of its argument: callers pass the types they accept and give up with -1
// when the answer is true.
bool Unsupported(bool accepted) {
  if (!accepted) KES_LOG(kLogWarning, "Unsupported property for haptic constant effect");
  return !accepted;
}

}  // namespace

void SetHapticApi(THapticApi* api) {
  static TSdlHaptics sdl;
  // Null brings SDL back. The api is not owned and must live for as long as it is set. A haptic
  // device opened through one api is later used and closed through whichever is set by then, so
  // change it while no controller is open.
  Api() = api ? api : static_cast<THapticApi*>(&sdl);
}

Uint16 HapticEffectType(int32_t index) {
  if (index < 0 || index > 10) return 0xffff;
  // SDL's effect types are single bits in this order: index 0 gives 1, SDL_HAPTIC_CONSTANT; 6
  // gives 64, SDL_HAPTIC_RAMP; and 10 gives 1024, SDL_HAPTIC_FRICTION.
  return Uint16(1u << index);
}

Uint8 HapticDirectionType(int32_t kind) {
  switch (kind) {
    case 1:
      return SDL_HAPTIC_POLAR;
    case 2:
      return SDL_HAPTIC_CARTESIAN;
    case 3:
      return SDL_HAPTIC_SPHERICAL;
    default:
      return 0xff;
  }
}

int32_t TGameController::AddController(int32_t deviceIndex) {
  // The device index is just a place in SDL's current list and can shift as devices come and go.
  // The instance id read below stays with the device while it is connected, which makes it the key
  // for everything else here.
  if (!SDL_IsGameController(deviceIndex)) return -1;
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (!controller) return -1;
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
  const int32_t instanceId = SDL_JoystickInstanceID(joystick);
  if (FindEntry(instanceId)) {
    // SDL counts opens: this close undoes only the one just made.
    SDL_GameControllerClose(controller);
    return instanceId;
  }
  KES_LOG(kLogInfo, "Added controller: %s", ControllerName(controller));
  TControllerEntry entry;
  entry.controller = controller;
  entry.instanceId = instanceId;
  // Opening can fail even on a haptic device. The controller is then listed without force
  // feedback, and its sticks and buttons work as usual.
  if (Haptics().JoystickIsHaptic(joystick)) entry.haptic = Haptics().Open(joystick);
  if (entry.haptic) {
    KES_LOG(kLogInfo, "Haptic Effects: %d", Haptics().NumEffects(entry.haptic));
    KES_LOG(kLogInfo, "Haptic Query: %d", int32_t(Haptics().Query(entry.haptic)));
    // One left-right effect is uploaded now, with zero strength, and StartRumble later changes it
    // in place. If the device refuses it, NewEffect gives -1 and the rumble methods pass this
    // controller over.
    SDL_HapticEffect rumble{};
    rumble.type = SDL_HAPTIC_LEFTRIGHT;
    entry.rumbleEffect = Haptics().NewEffect(entry.haptic, &rumble);
  }
  Controllers().push_back(entry);
  return instanceId;
}

void TGameController::RemoveController(int32_t instanceId) {
  auto& controllers = Controllers();
  auto found = std::find_if(controllers.begin(), controllers.end(),
                            [&](const TControllerEntry& entry) { return entry.instanceId == instanceId; });
  if (found == controllers.end()) return;
  // The haptic device was opened from the controller's joystick, so it is closed first.
  if (found->haptic) Haptics().Close(found->haptic);
  if (found->controller) {
    KES_LOG(kLogInfo, "Closed controller: %s", ControllerName(found->controller));
    SDL_GameControllerClose(found->controller);
  }
  controllers.erase(found);
  // SDL frees a device's effects along with the device, which leaves only the records to drop. A
  // handle that other controllers share keeps its remaining pairs and still works on those.
  auto& effects = Effects();
  effects.erase(std::remove_if(effects.begin(), effects.end(),
                               [&](const TEffectPair& pair) { return pair.instanceId == instanceId; }),
                effects.end());
}

void TGameController::RemoveAllControllers() {
  while (!Controllers().empty()) RemoveController(Controllers().back().instanceId);
}

int32_t TGameController::ControllerCount() { return int32_t(Controllers().size()); }

// The list keeps ownership: a caller must not close the controller, nor use it after
// RemoveController.
SDL_GameController* TGameController::FindController(int32_t instanceId) {
  for (const TControllerEntry& entry : Controllers())
    if (entry.instanceId == instanceId) return entry.controller;
  return nullptr;
}

// SDL hands out rising instance ids, so this is the controller connected last, or -1 when there is
// none.
int32_t TGameController::LargestInstanceId() {
  int32_t largest = -1;
  for (const TControllerEntry& entry : Controllers()) largest = std::max(largest, entry.instanceId);
  return largest;
}

void TGameController::UpdateLeftStick(int32_t x, int32_t y, int32_t deadZone) {
  TPoint& walk = PlayerState.StickWalkVector;
  // A release is a change from moving to rest, so the former vector is needed. A stick that merely
  // trembles inside the dead zone starts from (0, 0) and sets no flag.
  const int32_t previousX = walk.x;
  const int32_t previousY = walk.y;
  // The absolute value is taken in 64 bits because -2147483648 has no positive counterpart in
  // int32_t.
  if (std::abs(int64_t(x)) > deadZone) {
    walk.x = x;
  } else {
    walk.x = 0;
    // True when x alone was moving: (100, 0) going to (0, 0) is caught here.
    if ((previousX != 0 || previousY != 0) && previousY == 0) PlayerState.StickWalkReleased = true;
  }
  if (std::abs(int64_t(y)) > deadZone) {
    walk.y = y;
  } else {
    walk.y = 0;
    // walk.x already holds the new value, so this catches y coming to rest with x at rest as well.
    // (60, 80) going to (0, 0) sets the flag here, but not while x still points out of the dead
    // zone.
    if ((previousY != 0 || walk.x != 0) && walk.x == 0) PlayerState.StickWalkReleased = true;
  }
}

void TGameController::UpdateRightStick(int32_t x, int32_t y, int32_t deadZone, int32_t offset) {
  // A zero divisor gives no movement rather than a crash.
  const int64_t divisor = int64_t(deadZone) - int64_t(offset);
  // With a dead zone of 8000 and an offset of 7000 the divisor is 1000, so 20000 moves the cursor
  // 20 game pixels a frame and 5000 does not move it. The division cuts towards zero, which makes
  // both directions equally fast.
  auto velocity = [&](int32_t value) -> int32_t {
    if (divisor == 0 || std::abs(int64_t(value)) <= deadZone) return 0;
    return int32_t(int64_t(value) / divisor);
  };
  PlayerState.StickCursorVelocity = TPoint{velocity(x), velocity(y)};
}

int32_t TGameController::CreateEffect(SDL_HapticEffect& effect) {
  // The number is only borrowed until some device accepts the effect. If none does, the result is
  // -1 and the next call tries the same number again.
  const int32_t handle = g_nextHandle;
  bool taken = false;
  for (const TControllerEntry& entry : Controllers()) {
    if (!entry.haptic) continue;
    // Query returns a mask with one bit for each kind of effect the device can play.
    if ((Haptics().Query(entry.haptic) & effect.type) == 0) {
      KES_LOG(kLogWarning, "controller: %s does not support this effect", ControllerName(entry.controller));
      continue;
    }
    // Each device gets its own copy, because the number of axes filled in below differs between
    // devices.
    SDL_HapticEffect copy = effect;
    // The four condition types are neighbouring bits, 128 to 1024, so a range test finds them.
    if (effect.type >= SDL_HAPTIC_SPRING && effect.type <= SDL_HAPTIC_FRICTION) {
      // The per-axis values were staged in axis 0; the device's own axes
      // (at most three) get them.
      const int axes = std::clamp(Haptics().NumAxes(entry.haptic), 0, 3);
      SDL_HapticCondition& condition = copy.condition;
      for (int axis = 0; axis < 3; ++axis) {
        const bool used = axis < axes;
        // The values come from the unchanged original, not from the copy being written. On a
        // device with two axes, axes 0 and 1 get the value and axis 2 gets 0.
        condition.right_sat[axis] = used ? effect.condition.right_sat[0] : 0;
        condition.left_sat[axis] = used ? effect.condition.left_sat[0] : 0;
        condition.right_coeff[axis] = used ? effect.condition.right_coeff[0] : 0;
        condition.left_coeff[axis] = used ? effect.condition.left_coeff[0] : 0;
        condition.deadband[axis] = used ? effect.condition.deadband[0] : 0;
        condition.center[axis] = used ? effect.condition.center[0] : 0;
      }
    }
    const int id = Haptics().NewEffect(entry.haptic, &copy);
    // A device that refuses the upload does not keep the others from taking the effect.
    if (id == -1) continue;
    Effects().push_back({handle, id, entry.instanceId});
    taken = true;
  }
  if (!taken) return -1;
  ++g_nextHandle;
  return handle;
}

int32_t TGameController::CreateConditionEffect(int32_t type, int32_t length, int32_t delay,
                                               int32_t rightSaturation, int32_t leftSaturation,
                                               int32_t rightCoefficient, int32_t leftCoefficient,
                                               int32_t deadBand, int32_t centre) {
  // Types 7 to 10 are spring, damper, inertia and friction, by the numbering of HapticEffectType.
  if (Unsupported(type >= 7 && type <= 10)) return -1;
  SDL_HapticEffect effect{};
  effect.type = HapticEffectType(type);
  SDL_HapticCondition& condition = effect.condition;
  // SDL_HapticEffect is a union whose structs all begin with the type, so this is the same memory
  // as effect.type, which CreateEffect reads.
  condition.type = effect.type;
  condition.length = Clamped<Uint32>(length);
  condition.delay = Clamped<Uint16>(delay);
  // One value per side is given for all axes; CreateEffect spreads it from axis 0 over the axes of
  // each device.
  condition.right_sat[0] = Clamped<Uint16>(rightSaturation);
  condition.left_sat[0] = Clamped<Uint16>(leftSaturation);
  condition.right_coeff[0] = Clamped<Sint16>(rightCoefficient);
  condition.left_coeff[0] = Clamped<Sint16>(leftCoefficient);
  condition.deadband[0] = Clamped<Uint16>(deadBand);
  condition.center[0] = Clamped<Sint16>(centre);
  return CreateEffect(effect);
}

int32_t TGameController::CreateConstantEffect(int32_t type, int32_t directionKind,
                                              const int32_t direction[3], int32_t length,
                                              int32_t delay, int32_t level, int32_t attackLength,
                                              int32_t attackLevel, int32_t fadeLength,
                                              int32_t fadeLevel) {
  if (Unsupported(type == 0)) return -1;
  SDL_HapticEffect effect{};
  effect.type = SDL_HAPTIC_CONSTANT;
  SDL_HapticConstant& constant = effect.constant;
  constant.type = effect.type;
  // The direction, the times and the envelope go through the shared helper, which leaves only the
  // level to set here.
  SetTimingAndEnvelope(constant, directionKind, direction, length, delay, attackLength, attackLevel, fadeLength,
                       fadeLevel);
  constant.level = Clamped<Sint16>(level);
  return CreateEffect(effect);
}

int32_t TGameController::CreateLeftRightEffect(int32_t type, int32_t length,
                                               int32_t largeMagnitude, int32_t smallMagnitude) {
  if (Unsupported(type == 2)) return -1;
  SDL_HapticEffect effect{};
  effect.type = SDL_HAPTIC_LEFTRIGHT;
  // SDL's left-right effect has no direction, delay or envelope, so the shared helper does not fit
  // it.
  effect.leftright.type = effect.type;
  effect.leftright.length = Clamped<Uint32>(length);
  effect.leftright.large_magnitude = Clamped<Uint16>(largeMagnitude);
  effect.leftright.small_magnitude = Clamped<Uint16>(smallMagnitude);
  return CreateEffect(effect);
}

int32_t TGameController::CreatePeriodicEffect(int32_t type, int32_t directionKind,
                                              const int32_t direction[3], int32_t length,
                                              int32_t delay, int32_t period, int32_t magnitude,
                                              int32_t offset, int32_t phase, int32_t attackLength,
                                              int32_t attackLevel, int32_t fadeLength,
                                              int32_t fadeLevel) {
  if (Unsupported(type >= 1 && type <= 5)) return -1;
  SDL_HapticEffect effect{};
  // Several wave forms share this method, so the SDL bit is worked out from the index: 1 gives 2,
  // SDL_HAPTIC_SINE, and 3 gives 8, SDL_HAPTIC_TRIANGLE.
  effect.type = HapticEffectType(type);
  SDL_HapticPeriodic& periodic = effect.periodic;
  periodic.type = effect.type;
  SetTimingAndEnvelope(periodic, directionKind, direction, length, delay, attackLength, attackLevel, fadeLength,
                       fadeLevel);
  // Period and phase are unsigned, so a negative value becomes 0. Magnitude and offset keep their
  // sign, except that -1 counts as not given.
  periodic.period = Clamped<Uint16>(period);
  periodic.magnitude = Clamped<Sint16>(magnitude);
  periodic.offset = Clamped<Sint16>(offset);
  periodic.phase = Clamped<Uint16>(phase);
  return CreateEffect(effect);
}

int32_t TGameController::CreateRampEffect(int32_t type, int32_t directionKind,
                                          const int32_t direction[3], int32_t length,
                                          int32_t delay, int32_t start, int32_t end,
                                          int32_t attackLength, int32_t attackLevel,
                                          int32_t fadeLength, int32_t fadeLevel) {
  if (Unsupported(type == 6)) return -1;
  SDL_HapticEffect effect{};
  effect.type = SDL_HAPTIC_RAMP;
  SDL_HapticRamp& ramp = effect.ramp;
  ramp.type = effect.type;
  SetTimingAndEnvelope(ramp, directionKind, direction, length, delay, attackLength, attackLevel, fadeLength,
                       fadeLevel);
  // Both ends are signed, so a ramp can run from -20000 through zero to 20000. A -1 counts as not
  // given and becomes 0.
  ramp.start = Clamped<Sint16>(start);
  ramp.end = Clamped<Sint16>(end);
  return CreateEffect(effect);
}

// Plays the effect once on each device that took the handle, and succeeds if at least one of them
// ran it. An unknown handle, or one whose devices are all gone, matches no pair and gives false.
bool TGameController::StartEffect(int32_t handle) {
  bool ran = false;
  for (const TEffectPair& pair : Effects()) {
    if (pair.handle != handle) continue;
    const TControllerEntry* entry = FindEntry(pair.instanceId);
    if (entry && entry->haptic && Haptics().RunEffect(entry->haptic, pair.sdlEffect, 1) == 0) ran = true;
  }
  return ran;
}

// True means that at least one device accepted the stop, not that the effect was playing. The
// effect stays uploaded, so the same handle can be started again.
bool TGameController::StopEffect(int32_t handle) {
  bool stopped = false;
  for (const TEffectPair& pair : Effects()) {
    if (pair.handle != handle) continue;
    const TControllerEntry* entry = FindEntry(pair.instanceId);
    if (entry && entry->haptic && Haptics().StopEffect(entry->haptic, pair.sdlEffect) == 0) stopped = true;
  }
  return stopped;
}

bool TGameController::StopAllEffects() {
  bool any = false;
  for (const TControllerEntry& entry : Controllers()) {
    if (!entry.haptic) continue;
    // This ends the rumble too, as that is an effect on the same device. The result is not looked
    // at: true from this method means there was a haptic device to ask.
    Haptics().StopAll(entry.haptic);
    any = true;
  }
  return any;
}

bool TGameController::StartRumble(float large, float small, uint32_t length) {
  // NaN and out-of-range strengths from scripts clamp to the motors' range.
  auto magnitude = [](float strength) {
    // NaN fails the comparison and so becomes 0, as do negative strengths; 1.5 becomes 1.
    const float clamped = strength >= 0.0f ? std::min(strength, 1.0f) : 0.0f;
    // Full strength is 65000, which fits in a Uint16, and 0.5 gives 32500.
    return Uint16(clamped * 65000.0f);
  };
  bool ran = false;
  for (const TControllerEntry& entry : Controllers()) {
    if (!entry.haptic || entry.rumbleEffect == -1) continue;
    SDL_HapticEffect effect{};
    effect.type = SDL_HAPTIC_LEFTRIGHT;
    effect.leftright.type = SDL_HAPTIC_LEFTRIGHT;
    effect.leftright.length = length;
    effect.leftright.large_magnitude = magnitude(large);
    effect.leftright.small_magnitude = magnitude(small);
    // Changing the effect that AddController uploaded, instead of creating another, means that
    // repeated rumbles use up no more room on the device.
    Haptics().UpdateEffect(entry.haptic, entry.rumbleEffect, &effect);
    if (Haptics().RunEffect(entry.haptic, entry.rumbleEffect, 1) == 0) ran = true;
  }
  return ran;
}

bool TGameController::StopRumble() {
  bool stopped = false;
  for (const TControllerEntry& entry : Controllers()) {
    if (!entry.haptic || entry.rumbleEffect == -1) continue;
    // StopAll reaches everything on the device, so effects started through a handle end along with
    // the rumble.
    if (Haptics().StopAll(entry.haptic) == 0) stopped = true;
  }
  return stopped;
}

// The number is SDL's own effect id, not a handle from CreateEffect. Devices number their effects
// separately, so the same id may be a different effect on each.
bool TGameController::RunEffectOnAll(int effect) {
  bool ran = false;
  for (const TControllerEntry& entry : Controllers()) {
    if (entry.haptic && Haptics().RunEffect(entry.haptic, effect, 1) == 0) ran = true;
  }
  return ran;
}

// Takes SDL's own id as well, like RunEffectOnAll.
bool TGameController::StopEffectOnAll(int effect) {
  bool stopped = false;
  for (const TControllerEntry& entry : Controllers()) {
    if (entry.haptic && Haptics().StopEffect(entry.haptic, effect) == 0) stopped = true;
  }
  return stopped;
}

namespace {

// SDL counts opens of joysticks and controllers, so the closes here undo only this function's
// opens and a controller in use by the game stays open.
void DiagnoseJoystick(int index) {
  KES_LOG(kLogInfo, "------");
  char guid[64] = {};
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
  const char* name = SDL_JoystickNameForIndex(index);
  KES_LOG(kLogInfo, "ID: %d Name: %s GUID: %s", index, name ? name : "", guid);
  SDL_Joystick* joystick = SDL_JoystickOpen(index);
  if (!joystick) {
    // A failure here is only logged, and the controller part below is still tried.
    KES_LOG(kLogInfo, "joystick open failed %s", SDL_GetError());
  } else {
    KES_LOG(kLogInfo, "Axes: %d Balls: %d Hats: %d Buttons: %d", SDL_JoystickNumAxes(joystick),
            SDL_JoystickNumBalls(joystick), SDL_JoystickNumHats(joystick),
            SDL_JoystickNumButtons(joystick));
  }
  if (SDL_IsGameController(index)) {
    SDL_GameController* controller = SDL_GameControllerOpen(index);
    if (!controller) {
      KES_LOG(kLogInfo, "controller open failed %s", SDL_GetError());
    } else {
      KES_LOG(kLogInfo, "Game Controller: %s", ControllerName(controller));
      char* mapping = SDL_GameControllerMapping(controller);
      KES_LOG(kLogInfo, "Mapping: %s", mapping ? mapping : "");
      // SDL allocates the mapping string for the caller, who must free it; null is allowed.
      SDL_free(mapping);
      SDL_Joystick* inner = SDL_GameControllerGetJoystick(controller);
      SDL_Haptic* haptic = Haptics().JoystickIsHaptic(inner) ? Haptics().Open(inner) : nullptr;
      if (haptic) {
        KES_LOG(kLogInfo, "Haptic Effects: %d", Haptics().NumEffects(haptic));
        KES_LOG(kLogInfo, "Haptic Query: %d", int32_t(Haptics().Query(haptic)));
        // SDL answers 1 when rumble works, 0 when it does not and a negative number on an error,
        // so both other answers count as unsupported. RumbleInit has to succeed before RumblePlay
        // can be used.
        if (Haptics().RumbleSupported(haptic) != 1) {
          KES_LOG(kLogInfo, "ForceFeedback not supported");
        } else if (Haptics().RumbleInit(haptic) != 0) {
          KES_LOG(kLogInfo, "Haptic Rumble Init failed: %s", SDL_GetError());
        } else {
          Haptics().RumblePlay(haptic, 0.5f, 500);
          KES_LOG(kLogInfo, "ForceFeedback enabled");
        }
        // Closed before the controller whose joystick it was opened from.
        Haptics().Close(haptic);
      } else {
        KES_LOG(kLogInfo, "controller has no haptic");
      }
      SDL_GameControllerClose(controller);
    }
  } else {
    KES_LOG(kLogInfo, "This is no game controller, You can create mappings, use above GUID");
  }
  // The joystick may have failed to open while the rest still ran.
  if (joystick) SDL_JoystickClose(joystick);
}

}  // namespace

void RunControllerDiagnostics() {
  const TStandardPaths paths;
  const TString reportPath = paths.GetUserLogDir() + u"controllerdiag.log";
  // The report gets a sink of its own; the player's log file is given back
  // afterwards rather than left pointing at the report.
  static FILE* report = nullptr;
  report = OpenStream(ResolvePath(reportPath), "w+");
  // If the report cannot be opened, the log keeps its present sink and the diagnostics run all the
  // same.
  if (report) SetLogFile(&report);
  KES_LOG(kLogInfo, "Controller Diagnostics");
  const Uint32 parts = SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER;
  // SDL counts the starts of each subsystem, so the matching quit below does not stop the ones the
  // player already had running.
  const int init = SDL_InitSubSystem(parts);
  if (init != 0) {
    KES_LOG(kLogInfo, "SDL Init failed %d %s", init, SDL_GetError());
  } else {
    const TString mappings = paths.GetUserConfigDir() + u"gamecontrollerdb.txt";
    const std::string mappingsPath = ResolvePath(mappings);
    // The mappings have to be in place before the joysticks are examined, because SDL treats a
    // joystick as a game controller only if it has a mapping for it. The result is the number of
    // mappings added, so 0 still means that the file was read.
    if (SDL_GameControllerAddMappingsFromFile(mappingsPath.c_str()) >= 0) {
      KES_LOG(kLogInfo, u"Added Controller mappings from File %s", ShownPath(mappings));
    } else {
      KES_LOG(kLogInfo, u"No mappings file found %s", ShownPath(mappings));
    }
    const int count = SDL_NumJoysticks();
    KES_LOG(kLogInfo, "Found %d joystick/s", count);
    for (int index = 0; index < count; ++index) DiagnoseJoystick(index);
    SDL_QuitSubSystem(parts);
  }
  // The sink is switched back before the report is closed, so that no log line can go to a closed
  // stream.
  SetLogFile(PlayerState.LogFile ? &PlayerState.LogFile : nullptr);
  if (report) {
    std::fclose(report);
    report = nullptr;
  }
  // Comes after fclose, which writes out what was still buffered, so that the viewer finds the
  // whole report.
  OpenInViewer(reportPath);
}

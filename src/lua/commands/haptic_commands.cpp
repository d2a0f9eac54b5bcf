/*
 * Lets scripts create, start and stop haptic effects and a simple rumble on the player's
 * controllers. BuildSyntax describes a command's arguments, ReadArguments copies them into members
 * and goes on to Execute, and Execute passes them to the script game services and pushes the
 * answer. The five create commands share ReadEffect, which turns names into codes and fills a
 * THapticEffectArguments by position. The argument order in BuildSyntax, the count given to
 * ReadEffect and the v[...] indexes in Execute therefore have to change together. The id that a
 * create command returns is what startHapticEffect and stopHapticEffect take.
 */
#include "lua/commands/haptic_commands.h"

#include <initializer_list>
#include <utility>

#include "foundation/log.h"
#include "lua/commands/command_helpers.h"
#include "lua/commands/command_registry.h"
#include "lua/modules/script_game_services.h"

using namespace cmdargs;

namespace {

using TNames = std::initializer_list<std::pair<const char16_t*, int32_t>>;

// The kind tables share one numbering, 0 to 10, and the code goes to the services unchanged.
// Splitting them by command makes 'spring' a valid kind for the condition command and an error for
// the others. An initializer_list does not own its elements; these stay valid because the arrays
// behind namespace-scope lists live as long as the lists.
const TNames kConditionKinds = {{u"spring", 7}, {u"damper", 8}, {u"inertia", 9}, {u"friction", 10}};
const TNames kConstantKinds = {{u"constant", 0}};
const TNames kLeftRightKinds = {{u"leftright", 2}};
// 'leftright' has code 2 here as in kLeftRightKinds, so both commands accept it, but this one
// reads ten integers and a direction for it instead of three integers.
const TNames kPeriodicKinds = {
    {u"sine", 1}, {u"leftright", 2}, {u"triangle", 3}, {u"sawtoothup", 4}, {u"sawtoothdown", 5}};
const TNames kRampKinds = {{u"ramp", 6}};
// A numbering of its own, apart from the kinds. 'none' is 0, which is also the default of
// directionKind for effects without a direction.
const TNames kDirectionKinds = {{u"none", 0}, {u"polar", 1}, {u"cartesian", 2}, {u"spherical", 3}};

// The code of an accepted name; false (logged) for any other.
bool Lookup(const TNames& names, const TString& name, int32_t& out) {
  for (const auto& [text, code] : names) {
    if (name == text) {
      out = code;
      return true;
    }
  }
  // `out` is left as it was on this path, so after a refused kind in ReadEffect the effect still
  // holds its reset value of -1.
  KES_LOG(kLogWarning, u"Unsupported property '%s'.", name);
  return false;
}

const char16_t* const kLengthDoc = u"Duration of the effect.\n";
const char16_t* const kDelayDoc = u"Delay before starting the effect.\n";
const char16_t* const kDirectionDoc =
    u"Type of the direction.\npossible directions: none, polar, cartesian, spherical.\nnone = do not use any "
    u"direction.\npolar = uses the first dir parameter.\ncartesian = uses the first three dir parameters. The Z "
    u"axis represents the height of the effect if supported, otherwise it's unused.\nspherical = uses the first "
    u"two dir parameters.\n";
const char16_t* const kPeriodicDirectionDoc =
    u"Type of the direction.\npossible directions: none, polar, cartesian, spherical.\nnone = do not use any "
    u"direction.\npolar = uses the first dir parameter.\ncartesian = uses the first three dir parameters. Dir four "
    u"parameter is the height of the effect if supported, otherwise it's unused\nspherical = uses the first two dir "
    u"parameters.\n";

// Adds argument 0, the required name of the effect kind, so it has to be called before the other
// helpers that add arguments. ReadEffect looks for the kind at position 0.
void Begin(TArgSyntax& syntax, const char16_t* description, const char16_t* typeDoc) {
  syntax.SetSince(u"4.3");
  syntax.SetDescription(description);
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"effectType", typeDoc);
}
// Adds one required integer per pair, in list order. That order is the contract with Execute: the
// first pair of an effect ends up in values[0], the second in values[1].
void Ints(TArgSyntax& syntax, std::initializer_list<std::pair<const char16_t*, const char16_t*>> docs) {
  for (const auto& [name, doc] : docs) {
    syntax.AddArgument(kArgInt, true);
    syntax.AddArgumentDoc(name, doc);
  }
}
// The four envelope integers follow the effect's own ones and count towards ReadEffect's `count`:
// for the constant effect 3 + 4 = 7, for periodic 6 + 4 = 10, for ramp 4 + 4 = 8.
void Envelope(TArgSyntax& syntax) {
  Ints(syntax, {{u"attack_length", u"Duration of the attack.\n"},
                {u"attack_level", u"Level at the start of the attack.\n"},
                {u"fade_length", u"Duration of the fade.\n"},
                {u"fade_level", u"Level at the end of the fade.\n"}});
}
// Adds the direction name as a required string and three optional integers. It has to come after
// the integers, because ReadEffect expects the name at position 1 + count.
void Direction(TArgSyntax& syntax, const char16_t* doc) {
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"effectDirection", doc);
  // ReadEffect reads an omitted component as 0, the value that the docs give for not using it.
  syntax.AddArgument(kArgInt, false);
  syntax.AddArgumentDoc(u"dir0", u"0 to not use dir0 param.\n");
  syntax.AddArgument(kArgInt, false);
  syntax.AddArgumentDoc(u"dir1", u"0 to not use dir1 param.\n");
  syntax.AddArgument(kArgInt, false);
  syntax.AddArgumentDoc(u"dir2", u"0 to not use dir2 param.\n");
}
// The return text matters to scripts: -1 is a pushed answer and not a failed command, and
// startHapticEffect accepts it as an id.
void End(TArgSyntax& syntax, const char16_t* name, const char16_t* example) {
  syntax.AddReturnValue(u"effectID",
                        u"Unique id of the effect or -1 if effect was not supported on connected controller.");
  syntax.AddExample(u"", example);
  syntax.SetGroup(name, kPlayerGroup);
}

// Argument 0 names the kind; `count` integers follow from position 1; with
// a direction, its name and up to three components come after them.
bool ReadEffect(const TArgParser& parser, const TNames& kinds, size_t count, bool directed,
                THapticEffectArguments& effect) {
  // Starts from the defaults, so nothing from an earlier read survives. Without a direction,
  // directionKind and direction stay 0.
  effect = THapticEffectArguments();
  if (!Lookup(kinds, String(parser, 0), effect.kind)) return false;
  // Position 0 is the kind, hence 1 + i. `count` must not exceed 12, the size of values; the
  // largest caller passes 10. Entries from `count` on keep -1.
  for (size_t i = 0; i < count; ++i) effect.values[i] = Int(parser, 1 + i, -1);
  if (!directed) return true;
  // An unknown direction fails like an unknown kind, rather than playing
  // without the direction the script meant.
  if (!Lookup(kDirectionKinds, String(parser, 1 + count), effect.directionKind)) return false;
  // In the example of the constant effect, count is 7: 'polar' at position 8 gives directionKind
  // 1, position 9 gives direction[0] = 20000, and the absent positions 10 and 11 give 0.
  for (size_t axis = 0; axis < 3; ++axis) effect.direction[axis] = Int(parser, 2 + count + axis, 0);
  return true;
}

// The result may be null. The callers check for that and return false without pushing a result.
TScriptGameServices* Services(const char* what) { return RequireScriptGameServices(what); }

}  // namespace

// ---- condition -------------------------------------------------------------

void CmdCreateHapticEffectCondition::BuildSyntax(TArgSyntax& syntax) {
  Begin(syntax, u"Create an new haptic condition effect.",
        u"Type of the effect.\npossible effects: spring, damper, inertia, friction.\n");
  // Eight integers, matching the count of 8 in ReadArguments; Execute hands them on as v[0]
  // (length) to v[7] (center).
  Ints(syntax, {{u"length", kLengthDoc},
                {u"delay", kDelayDoc},
                {u"right_sat", u"Level when joystick is to the positive side; max 0xFFFF.\n"},
                {u"left_sat", u"Level when joystick is to the negative side; max 0xFFFF.\n"},
                {u"right_coeff", u"How fast to increase the force towards the positive side.\n"},
                {u"left_coeff", u"How fast to increase the force towards the negative side.\n"},
                {u"deadband", u"Size of the dead zone; max 0xFFFF: whole axis-range when 0-centered.\n"},
                {u"center", u"Position of the dead zone.\n"}});
  End(syntax, u"createHapticEffectCondition",
      u"local effectID = createHapticEffectCondition('spring', 5000, -1, 0xFFFF, 0xFFFF, 0x2000, 0x2000, -1, "
      u"0x1000)\nstartHapticEffect(effectID)");
}

bool CmdCreateHapticEffectCondition::ReadArguments() {
  // The && keeps Execute from running when the kind was refused, so no effect is created from
  // half-read arguments.
  return ReadEffect(parser, kConditionKinds, 8, false, effect_) && Execute();
}

bool CmdCreateHapticEffectCondition::Execute() {
  TScriptGameServices* services = Services("createHapticEffectCondition");
  if (!services) return false;
  const int32_t* v = effect_.values;
  // In the documented example 'spring' becomes kind 7, v[0] is 5000, v[6] (deadband) is -1 for not
  // given and v[7] (center) is 0x1000. The id is pushed as the services return it.
  PushInt(services->CreateConditionEffect(effect_.kind, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]));
  return true;
}

// ---- constant --------------------------------------------------------------

void CmdCreateHapticEffectConstant::BuildSyntax(TArgSyntax& syntax) {
  Begin(syntax, u"Create an new haptic constant effect.", u"Type of the effect.\npossible effects: constant.\n");
  // Three integers of its own, then four from Envelope, then the direction. The calls must stay in
  // this order for the count of 7 in ReadArguments to fit.
  Ints(syntax, {{u"length", kLengthDoc}, {u"delay", kDelayDoc}, {u"level", u"Strength of the constant effect.\n"}});
  Envelope(syntax);
  Direction(syntax, kDirectionDoc);
  End(syntax, u"createHapticEffectConstant",
      u"local effectID = createHapticEffectConstant('constant', 1000, -1, 0x6000, 1000, -1, 1000, -1, 'polar', "
      u"20000)\nstartHapticEffect(effectID)");
}

bool CmdCreateHapticEffectConstant::ReadArguments() {
  // Seven integers put the direction name at position 8 and its components at 9 to 11.
  return ReadEffect(parser, kConstantKinds, 7, true, effect_) && Execute();
}

bool CmdCreateHapticEffectConstant::Execute() {
  TScriptGameServices* services = Services("createHapticEffectConstant");
  if (!services) return false;
  const int32_t* v = effect_.values;
  // v[0] to v[2] are length, delay and level; v[3] to v[6] are attack length, attack level, fade
  // length and fade level.
  PushInt(services->CreateConstantEffect(effect_.kind, effect_.directionKind, effect_.direction, v[0], v[1], v[2],
                                         v[3], v[4], v[5], v[6]));
  return true;
}

// ---- left/right ------------------------------------------------------------

void CmdCreateHapticEffectLeftRight::BuildSyntax(TArgSyntax& syntax) {
  Begin(syntax, u"Create an new haptic Left/Right effect.", u"Type of the effect.\npossible effects: leftright.\n");
  // There is no delay here, unlike in the other create commands, so v[1] is already a motor
  // magnitude.
  Ints(syntax, {{u"length", kLengthDoc},
                {u"large_magnitude", u"Control of the large controller motor.\n"},
                {u"small_magnitude", u"Control of the small controller motor.\n"}});
  End(syntax, u"createHapticEffectLeftRight",
      u"local effectID = createHapticEffectLeftRight('leftright', 5000, 0x3000, 0xFFFF)\nstartHapticEffect(effectID)");
}

bool CmdCreateHapticEffectLeftRight::ReadArguments() {
  // Not directed, so reading stops after position 3 and the direction fields keep their defaults.
  return ReadEffect(parser, kLeftRightKinds, 3, false, effect_) && Execute();
}

bool CmdCreateHapticEffectLeftRight::Execute() {
  TScriptGameServices* services = Services("createHapticEffectLeftRight");
  if (!services) return false;
  const int32_t* v = effect_.values;
  // The example ('leftright', 5000, 0x3000, 0xFFFF) arrives as kind 2, length 5000, large motor
  // 12288 and small motor 65535.
  PushInt(services->CreateLeftRightEffect(effect_.kind, v[0], v[1], v[2]));
  return true;
}

// ---- periodic --------------------------------------------------------------

void CmdCreateHapticEffectPeriodic::BuildSyntax(TArgSyntax& syntax) {
  Begin(syntax, u"Create an new haptic periodic effect.",
        u"Type of the effect.\npossible effects: sine, leftright, triangle, sawtoothup, sawtoothdown.\n");
  // Six integers; with the envelope's four they fill values[0] to values[9].
  Ints(syntax, {{u"length", kLengthDoc},
                {u"delay", kDelayDoc},
                {u"peroid", u"Period of the wave.\n"},
                {u"magnitude", u"Peak value; if negative, equivalent to 180 degrees extra phase shift.\n"},
                {u"offset", u"Mean value of the wave.\n"},
                {u"phase", u"Positive phase shift given by hundredth of a degree.\n"}});
  Envelope(syntax);
  Direction(syntax, kPeriodicDirectionDoc);
  End(syntax, u"createHapticEffectPeriodic",
      u"local effectID = createHapticEffectPeriodic('sawtoothup', 5000, -1, 500, 0x5000, -1, -1, 1000, -1, 1000, "
      u"-1, 'none')\nstartHapticEffect(effectID)");
}

bool CmdCreateHapticEffectPeriodic::ReadArguments() {
  // Ten integers put the direction name at position 11 and its components at 12 to 14. The example
  // has 'none' there, which gives directionKind 0 and components of 0.
  return ReadEffect(parser, kPeriodicKinds, 10, true, effect_) && Execute();
}

bool CmdCreateHapticEffectPeriodic::Execute() {
  TScriptGameServices* services = Services("createHapticEffectPeriodic");
  if (!services) return false;
  const int32_t* v = effect_.values;
  // v[0] to v[5] are length, delay, period, magnitude, offset and phase; the envelope follows in
  // v[6] to v[9].
  PushInt(services->CreatePeriodicEffect(effect_.kind, effect_.directionKind, effect_.direction, v[0], v[1], v[2],
                                         v[3], v[4], v[5], v[6], v[7], v[8], v[9]));
  return true;
}

// ---- ramp ------------------------------------------------------------------

void CmdCreateHapticEffectRamp::BuildSyntax(TArgSyntax& syntax) {
  Begin(syntax, u"Create an new haptic ramp effect.", u"Type of the effect.\npossible effects: ramp.\n");
  // The start and end levels are signed: the example runs from 0x4000 to -0x4000.
  Ints(syntax, {{u"length", kLengthDoc},
                {u"delay", kDelayDoc},
                {u"start", u"Beginning strength level.\n"},
                {u"end", u"Ending strength level.\n"}});
  Envelope(syntax);
  Direction(syntax, kDirectionDoc);
  End(syntax, u"createHapticEffectRamp",
      u"local effectID = createHapticEffectRamp('ramp', 5000, -1, 0x4000, -0x4000, 1000, -1, 1000, -1, "
      u"'cartesian', 1, -1)\nstartHapticEffect(effectID)");
}

bool CmdCreateHapticEffectRamp::ReadArguments() {
  // Eight integers put the direction name at position 9. In the example 'cartesian' gives
  // directionKind 2, and 1, -1 and a missing third component give the direction {1, -1, 0}.
  return ReadEffect(parser, kRampKinds, 8, true, effect_) && Execute();
}

bool CmdCreateHapticEffectRamp::Execute() {
  TScriptGameServices* services = Services("createHapticEffectRamp");
  if (!services) return false;
  const int32_t* v = effect_.values;
  // v[2] and v[3] are the start and end levels, v[4] to v[7] the envelope.
  PushInt(services->CreateRampEffect(effect_.kind, effect_.directionKind, effect_.direction, v[0], v[1], v[2], v[3],
                                     v[4], v[5], v[6], v[7]));
  return true;
}

// ---- start and stop --------------------------------------------------------

void CmdStartHapticEffect::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.3");
  syntax.SetDescription(u"Start the specified haptic effect.");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"effectID", u"ID of the effect which should be started");
  syntax.AddReturnValue(u"status", u"True if effect was started successfully, false otherwise.");
  syntax.AddExample(u"",
                    u"local effectID = createHapticEffectConstant('constant', 1000, -1, 0x6000, 1000, -1, 1000, -1, "
                    u"'polar', 20000)\nstartHapticEffect(effectID)");
  syntax.SetGroup(u"startHapticEffect", kPlayerGroup);
}

bool CmdStartHapticEffect::ReadArguments() {
  // A missing id becomes -1, which Execute answers in the same way as the -1 of an unsupported
  // effect.
  id_ = Int(parser, 0, -1);
  return Execute();
}

bool CmdStartHapticEffect::Execute() {
  // A script can pass the result of a create command straight on: -1 is answered with false here,
  // before the services are asked for. The returned true means that the command ran; the status is
  // in the pushed value.
  if (id_ == -1) {
    PushBool(false);
    return true;
  }
  TScriptGameServices* services = Services("startHapticEffect");
  if (!services) return false;
  PushBool(services->StartHapticEffect(id_));
  return true;
}

void CmdStopHapticEffect::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.3");
  syntax.SetDescription(u"Stop the specified haptic effect.");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"effectID", u"ID of the effect which should be stopped\n-1 to stop all effects");
  syntax.AddReturnValue(u"status", u"True if effect was stopped successfully, false otherwise.");
  syntax.AddExample(u"", u"stopHapticEffect(effectID)");
  syntax.SetGroup(u"stopHapticEffect", kPlayerGroup);
}

bool CmdStopHapticEffect::ReadArguments() {
  // Here -1 is the code for all effects, not for no effect as in startHapticEffect, and the
  // fallback for a missing id carries that same meaning.
  id_ = Int(parser, 0, -1);
  return Execute();
}

bool CmdStopHapticEffect::Execute() {
  TScriptGameServices* services = Services("stopHapticEffect");
  if (!services) return false;
  PushBool(id_ == -1 ? services->StopAllHapticEffects() : services->StopHapticEffect(id_));
  return true;
}

// ---- rumble ----------------------------------------------------------------

void CmdStartHapticRumble::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.3");
  syntax.SetDescription(u"Start an basic haptic rumble effect.");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"strength", u"Strength of the rumble to play (0 to 100)");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"smallstrength", u"Strength of the high freq rumble to play (0 to 100)");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"length", u"Length of the rumble to play in milliseconds\n-1 for infinite");
  syntax.AddReturnValue(u"status", u"True if rumble was executed, false otherwise.");
  // All three arguments are mandatory.
  syntax.AddExample(u"", u"local rumble = startHapticRumble(50, 50, 5000)\n");
  syntax.SetGroup(u"startHapticRumble", kPlayerGroup);
}

bool CmdStartHapticRumble::ReadArguments() {
  // The fallback -1 lies outside 0 to 100, so a missing strength is refused by the checks below.
  strength_ = Int(parser, 0, -1);
  smallStrength_ = Int(parser, 1, -1);
  // 0 and 100 are both accepted. Values outside are refused, not clamped: 101 logs a warning and
  // no rumble starts.
  if (strength_ < 0 || strength_ > 100) {
    KES_LOG(kLogWarning, "Strength is out of range.");
    return false;
  }
  if (smallStrength_ < 0 || smallStrength_ > 100) {
    KES_LOG(kLogWarning, "Small strength is out of range.");
    return false;
  }
  // The length has no range check, so -1 for infinite reaches the services unchanged.
  length_ = Int(parser, 2, 0);
  return Execute();
}

bool CmdStartHapticRumble::Execute() {
  TScriptGameServices* services = Services("startHapticRumble");
  if (!services) return false;
  // The services get fractions from 0 to 1. The cast comes before the division, since 50 / 100 in
  // integers would be 0; as floats it gives 0.5.
  PushBool(services->StartRumble(float(strength_) / 100.0f, float(smallStrength_) / 100.0f, length_));
  return true;
}

void CmdStopHapticRumble::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.3");
  syntax.SetDescription(u"Stop the simple haptic rumble effect.");
  syntax.AddReturnValue(u"status", u"True if rumble was stopped, false otherwise.");
  syntax.AddExample(u"", u"local rumble = stopHapticRumble()\n");
  syntax.SetGroup(u"stopHapticRumble", kPlayerGroup);
}

// There are no arguments to read, so nothing can be refused before Execute.
bool CmdStopHapticRumble::ReadArguments() { return Execute(); }

bool CmdStopHapticRumble::Execute() {
  TScriptGameServices* services = Services("stopHapticRumble");
  if (!services) return false;
  // A false from StopRumble is still a pushed answer; the command itself fails only when there are
  // no services.
  PushBool(services->StopRumble());
  return true;
}

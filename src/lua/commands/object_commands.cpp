/*
 * Gives scripts access to game objects, elapsed time, player properties, a point-in-polygon test,
 * and the starting and stopping of actions and animations. ReadArguments takes the arguments from
 * the parser into members and then calls Execute, which does the work and pushes a result to Lua
 * where the command has one. Commands that return an object answer with the empty object when
 * there is nothing to return, so a script has to test the object rather than expect an error.
 * stopAction and stopAnimation push nothing.
 */
#include "lua/commands/object_commands.h"

#include "foundation/log.h"
#include "foundation/platform/store_hooks.h"
#include "foundation/platform/system_time.h"
#include "foundation/text/language.h"
#include "lua/commands/command_registry.h"
#include "lua/host/lua_host.h"
#include "lua/modules/script_game_services.h"
#include "objectmodel/object_path.h"
#include "runtime/actions/action_animations.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/running_animations.h"
#include "scene/polygon_tools.h"

namespace {

constexpr const char16_t* kPlayerGroup = u"KesPlayerCmds";
constexpr const char16_t* kObjectGroup = u"KesObjectCmds";

// The object of positional argument `index`, empty when not given.
TKesObjRef ObjectArgument(const TArgParser& parser, size_t index) {
  TKesObjRef handle;
  TScriptValue* value = nullptr;
  if (parser.GetArgument(index, &value)) value->GetLink(handle);
  return handle;
}

// The fallback covers an argument that was not given. The values that callers pass have to match
// the defaults stated in their syntax docs: true for logWarning, false for reverse.
bool BoolArgument(const TArgParser& parser, size_t index, bool fallback) {
  TScriptValue* value = nullptr;
  return parser.GetArgument(index, &value) ? value->GetBool() : fallback;
}

// Returns true even for an empty handle: finding no object is a valid answer, which the script
// sees in the returned value.
bool PushObjectResult(const TKesObjRef& handle) {
  CommandResult().SetLink(handle);
  CommandResult().PushToLua();
  return true;
}

// A name's place in this list is its case number in CmdGetProperty::Execute: "display_resolution"
// is entry 6 and case 6. Inserting or reordering names means renumbering the cases.
const char* const kPropertyNames[] = {"platform",        "steam_initialized",    "galaxy_initialized", "galaxy_ready",
                                      "system_language", "system_language_code", "display_resolution"};

// Declares one required object at position 0, where the callers read it with ObjectArgument.
// Further arguments, return values and the group are left to the caller.
void BuildObjectSyntax(TArgSyntax& syntax, const char16_t* description, const char16_t* name, const char16_t* doc) {
  syntax.SetDescription(description);
  syntax.AddArgument(kArgObject, true);
  syntax.AddArgumentDoc(name, doc);
}

}  // namespace

// ---- getObject -------------------------------------------------------------

void CmdGetObject::BuildSyntax(TArgSyntax& syntax) {
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"path_or_tuple",
                        u"The object path: a table name followed by the object name in square brackets (the game "
                        u"table has none), optionally followed by a dot and a link or link-list field (a link-list "
                        u"field again takes an object name in brackets). Or table id and object id in parentheses, "
                        u"e.g. \"(0,3)\".");
  syntax.AddArgument(kArgBool, false);
  syntax.AddArgumentDoc(u"logWarning", u"Log a warning when the object is not found (default true).");
  syntax.AddReturnValue(u"kestraluneObject", u"The object found, or the empty object.");
  syntax.SetGroup(u"getObject", kObjectGroup);
}

bool CmdGetObject::ReadArguments() {
  TScriptValue* value = nullptr;
  if (parser.GetArgument(0, &value)) path_ = value->GetString();
  logWarning_ = BoolArgument(parser, 1, true);
  return Execute();
}

bool CmdGetObject::Execute() {
  TKesObjRef handle;
  // With no script database the lookup is skipped and the handle stays empty, so the script gets
  // the empty object without a message from here.
  if (TKestralune* db = GetScriptDatabase()) ResolveObjectReference(*db, path_, handle, logWarning_);
  return PushObjectResult(handle);
}

// ---- getTime ---------------------------------------------------------------

void CmdGetTime::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSecondDescription(
      u"Returns the number of milli seconds since the command was called the first time (or the timer was reset). "
      u"Use this command for relative time measurements. E.g. call this command twice at different locations and "
      u"calculate the time differential to see the time passed. ");
  syntax.AddFlag(u"r", u"reset", kArgBool, false);
  syntax.AddFlagDoc(u"r",
                    u"If true the timer will be reset and the next call(s) will return the time passed since this "
                    u"call.",
                    u"", u"");
  syntax.AddReturnValue(u"time", u"Milli seconds");
  syntax.SetGroup(u"getTime", kObjectGroup);
}

bool CmdGetTime::ReadArguments() {
  TScriptValue* value = nullptr;
  // The flag is looked up by its long name. The && keeps GetBool from being called through the
  // null pointer when the flag is absent.
  reset_ = parser.FindFlag(u"reset", &value) && value->GetBool();
  return Execute();
}

bool CmdGetTime::Execute() {
  // Static, so the watch is built on the first call and shared by later ones, whichever command
  // object they run on. As a member it would start anew with each command object.
  static TStopWatch watch;
  // Read before the restart, so a resetting call still returns the time up to now. With calls at
  // 0, 500 (with reset) and 700 ms the answers are about 0, 500 and 200.
  const int32_t elapsed = watch.Time();
  if (reset_) watch.Restart();
  CommandResult().SetInt(elapsed);
  CommandResult().PushToLua();
  return true;
}

// ---- getProperty -----------------------------------------------------------

void CmdGetProperty::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.2");
  syntax.SetDescription(u"Return the requested property.");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"property",
                        u"platform, steam_initialized, galaxy_initialized, galaxy_ready, system_language, "
                        u"system_language_code or display_resolution");
  syntax.AddReturnValue(u"property", u"requested property value.");
  syntax.SetGroup(u"getProperty", kPlayerGroup);
}

bool CmdGetProperty::ReadArguments() {
  TScriptValue* value = nullptr;
  // A missing argument gives an empty name, which matches no entry and ends in the warning below.
  const TString name = parser.GetArgument(0, &value) ? value->GetString() : TString();
  for (int32_t i = 0; i < int32_t(std::size(kPropertyNames)); ++i) {
    // The table holds narrow strings while the argument is a TString, so an entry is converted
    // before it is compared.
    if (name == TString::ConstructFromUtf8(kPropertyNames[i])) {
      property_ = i;
      return Execute();
    }
  }
  KES_LOG(kLogWarning, u"Unsupported property '%s'.", name);
  return false;
}

bool CmdGetProperty::Execute() {
  TScriptValue& result = CommandResult();
  const TStoreClientHooks& store = GetStoreClientHooks();
  // The hooks may be unset, so they are tested before they are called; an unset one counts as
  // false. Both galaxy properties depend on this value.
  const bool galaxyAvailable = store.galaxyAvailable && store.galaxyAvailable();
  switch (property_) {
    case 0:
      // Games know "win" and "mac"; this player answers as the former.
      result.SetString(u"win");
      break;
    case 1:
      result.SetBool(store.steamReady && store.steamReady());
      break;
    case 2:
      // This case and the next use the same hook and differ in its argument: false for
      // galaxy_initialized, true for galaxy_ready.
      result.SetBool(galaxyAvailable && store.galaxyReady && store.galaxyReady(false));
      break;
    case 3:
      result.SetBool(galaxyAvailable && store.galaxyReady && store.galaxyReady(true));
      break;
    case 4:
      result.SetString(GetLanguageDescription(GetSystemLanguage()));
      break;
    case 5:
      result.SetString(GetLanguageCanonicalName(GetSystemLanguage()));
      break;
    // The braces give `services` its own scope; without them the jump to `default` would cross its
    // initialisation, which C++ rejects. This property alone needs the game services, and without
    // them it fails with nothing pushed.
    case 6: {
      TScriptGameServices* services = RequireScriptGameServices("getProperty display_resolution");
      if (!services) return false;
      result.SetRect(services->GetGameDisplayRect());
      break;
    }
    // A name added to kPropertyNames without a case of its own would end up here, with false and
    // no pushed value.
    default:
      return false;
  }
  result.PushToLua();
  return true;
}

// ---- isPointInsidePolygon --------------------------------------------------

void CmdIsPointInsidePolygon::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.2");
  syntax.SetDescription(u"Tests if a point is inside polygon.");
  syntax.AddArgument(kArgPoint, true);
  syntax.AddArgumentDoc(u"point", u"The point to test.");
  syntax.AddArgument(kArgPointList, true);
  syntax.AddArgumentDoc(u"polygon",
                        u"One single polygon; a field with several polygons must be split and each part tested "
                        u"alone.");
  syntax.AddBoolReturnValues(u"The point is inside the polygon.", u"The point is outside the polygon.");
  syntax.SetGroup(u"isPointInsidePolygon", kPlayerGroup);
}

bool CmdIsPointInsidePolygon::ReadArguments() {
  TScriptValue* value = nullptr;
  if (parser.GetArgument(0, &value)) point_ = value->GetPoint();
  // A missing list leaves polygon_ empty, which Execute answers with false.
  if (parser.GetArgument(1, &value)) {
    const TPointList& points = value->GetPointList();
    polygon_.assign(points.begin(), points.end());
  }
  return Execute();
}

bool CmdIsPointInsidePolygon::Execute() {
  // Fewer than three points enclose no area. The size test comes first, so IsPointInPolygon is not
  // called for them.
  CommandResult().SetBool(polygon_.size() >= 3 && IsPointInPolygon(point_, polygon_));
  CommandResult().PushToLua();
  return true;
}

// ---- actions ---------------------------------------------------------------

void CmdStartAction::BuildSyntax(TArgSyntax& syntax) {
  BuildObjectSyntax(syntax,
                    u"Starts an action. If the action is already running a new active action for the action data "
                    u"object is started.",
                    u"action", u"The action data object.");
  syntax.AddReturnValue(u"kestraluneObject", u"The object of the active action.");
  syntax.SetGroup(u"startAction", kPlayerGroup);
}

bool CmdStartAction::ReadArguments() {
  object_ = ObjectArgument(parser, 0);
  return Execute();
}

bool CmdStartAction::Execute() {
  TGAction* action = AddAction(object_);
  // The script gets the object of the active action, not the data object it passed in. That is the
  // one stopAction expects, since one data object can have several actions running. Without an
  // action the answer is the empty object.
  return PushObjectResult(action ? action->GetActiveObject() : TKesObjRef());
}

void CmdStopAction::BuildSyntax(TArgSyntax& syntax) {
  BuildObjectSyntax(syntax,
                    u"Stops a running action. If the action is not found (because it is not running) nothing "
                    u"happens.",
                    u"action", u"The active action object that startAction returned.");
  syntax.SetGroup(u"stopAction", kPlayerGroup);
}

bool CmdStopAction::ReadArguments() {
  object_ = ObjectArgument(parser, 0);
  return Execute();
}

bool CmdStopAction::Execute() {
  // Nothing is pushed and the command succeeds either way, so a script cannot tell whether an
  // action was running.
  StopAction(object_, false);
  return true;
}

// ---- animations ------------------------------------------------------------

void CmdStartAnimation::BuildSyntax(TArgSyntax& syntax) {
  BuildObjectSyntax(syntax,
                    u"Starts an animation. If the animation is already running the existing animation is "
                    u"returned.",
                    u"animation", u"The animation data object.");
  syntax.AddArgument(kArgBool, false);
  syntax.AddArgumentDoc(u"reverse", u"Play the animation in reverse order (default false).");
  syntax.AddReturnValue(u"kestraluneObject", u"The object of the active animation.");
  syntax.SetGroup(u"startAnimation", kPlayerGroup);
}

bool CmdStartAnimation::ReadArguments() {
  object_ = ObjectArgument(parser, 0);
  reverse_ = BoolArgument(parser, 1, false);
  return Execute();
}

bool CmdStartAnimation::Execute() {
  // Tries a fresh start first. A null result is not yet a failure: the animation may already be
  // running, which the lookup below settles.
  if (TCAnimation* started = StartAnimation(object_, reverse_)) return PushObjectResult(started->GetActiveObject());
  // An animation that already runs is returned as it runs.
  TGAnimation* running = object_.IsEmpty() ? nullptr : FindRunningAnimation(object_);
  // An animation on its way out is not returned, since the script would hold an object that is
  // about to go; the answer is then the empty object.
  if (running && !IsAnimationBeingRemoved(running)) return PushObjectResult(running->GetActiveObject());
  return PushObjectResult(TKesObjRef());
}

void CmdStopAnimation::BuildSyntax(TArgSyntax& syntax) {
  BuildObjectSyntax(syntax,
                    u"Stops a running animation. If the animation is preloaded but not active or not active at all "
                    u"then nothing happens.",
                    u"animation", u"The animation data object.");
  syntax.SetGroup(u"stopAnimation", kPlayerGroup);
}

bool CmdStopAnimation::ReadArguments() {
  object_ = ObjectArgument(parser, 0);
  return Execute();
}

bool CmdStopAnimation::Execute() {
  // Takes the data object that startAnimation was given, unlike stopAction, which takes the active
  // object.
  HideAnimation(object_);
  return true;
}

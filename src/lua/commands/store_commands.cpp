/*
 * Gives scripts achievements, stats and client initialisation by forwarding to optional hooks of
 * the Steam and GOG Galaxy clients. ReadArguments collects the parameters and calls Execute, which
 * for achievements and stats goes through AskClients: each usable client is called in turn, so a
 * write goes to both, and a single value comes back for the script. KES_CALL wraps a hook so that
 * an empty entry counts as no answer. initGameClient stands apart, as it talks to Galaxy only and
 * wipes the secret afterwards.
 */
#include "lua/commands/store_commands.h"

#include <algorithm>
#include <optional>

#include "foundation/platform/store_hooks.h"
#include "lua/commands/command_helpers.h"
#include "lua/commands/command_registry.h"

using namespace cmdargs;

namespace {

// Describe appends this to a command's own text, hence the blank line at its start.
const char16_t* const kStoreNote =
    u"\n\nNote: this command only works if the steam_api/gog galaxy library was loaded and if a steam / gog galaxy "
    u"account for your game exists.";

// The hook is tested before it is called because the entry may be empty; an empty one makes the
// client count as not usable. GalaxyUsable follows the same rule.
bool SteamUsable(const TStoreClientHooks& store) { return store.steamReady && store.steamReady(); }
bool GalaxyUsable(const TStoreClientHooks& store) { return store.galaxyAvailable && store.galaxyAvailable(); }

// The no-client value, then Steam's answer, then Galaxy's, which wins.
template <class T, class Steam, class Galaxy>
T AskClients(T value, Steam steam, Galaxy galaxy) {
  // The clients are not alternatives. If Steam answers true and Galaxy then answers false, the
  // result is false, although Steam's call has been made. T comes from the start value, so the
  // answers are converted to that type.
  const TStoreClientHooks& store = GetStoreClientHooks();
  if (SteamUsable(store)) {
    // The condition tests whether there is an answer, not what it says: an answer of false or 0
    // still replaces value, and only an empty optional leaves it alone.
    if (auto call = steam(store)) value = *call;
  }
  if (GalaxyUsable(store)) {
    if (auto call = galaxy(store)) value = *call;
  }
  return value;
}

void Describe(TArgSyntax& syntax, const char16_t* text) {
  syntax.SetSince(u"4.1");
  syntax.SetDescription(TString(text) + kStoreNote);
}

}  // namespace

// Each client call is optional: a hook entry the store clients left empty
// answers nothing, and the value stays.
#define KES_CALL(entry, ...) \
  [&](const TStoreClientHooks& s) { return s.entry ? std::optional(s.entry(__VA_ARGS__)) : std::nullopt; }

// ---- achievements ----------------------------------------------------------

void CmdGetGameClientAchievement::BuildSyntax(TArgSyntax& syntax) {
  Describe(syntax, u"Gets current state of an achievement.");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"apiName",
                        u"The name of the requested achievement. This is the API name specified in the steam / gog "
                        u"galaxy account.");
  syntax.AddReturnValue(u"achievement",
                        u"True/false depending if the achievement is set or not, false if the operation failed.");
  syntax.SetGroup(u"getGameClientAchievement", kPlayerGroup);
}

bool CmdGetGameClientAchievement::ReadArguments() {
  apiName_ = String(parser, 0);
  return Execute();
}

bool CmdGetGameClientAchievement::Execute() {
  // The KES_CALL lambdas capture by reference. That works because AskClients runs them before it
  // returns and keeps none, so apiName_ outlives them.
  PushBool(AskClients(false, KES_CALL(steamGetAchievement, apiName_), KES_CALL(galaxyGetAchievement, apiName_)));
  return true;
}

void CmdSetGameClientAchievement::BuildSyntax(TArgSyntax& syntax) {
  Describe(syntax, u"Sets an achievement to done.");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"apiName",
                        u"The name of the achievement to set. This is the API name specified in the steam / gog "
                        u"galaxy account.");
  syntax.AddFlag(u"clr", u"clear", kArgBool, false);
  syntax.AddFlagDoc(u"clr", u"If true the achievement will be cleared. Default value is false.", u"", u"");
  syntax.AddReturnValue(u"success", u"True if the achievement was set successfully, false if the operation failed.");
  syntax.SetGroup(u"setGameClientAchievement", kPlayerGroup);
}

bool CmdSetGameClientAchievement::ReadArguments() {
  apiName_ = String(parser, 0);
  TScriptValue* clear = Flag(parser, u"clear");
  // Without the flag the achievement is set, not cleared.
  clear_ = clear && clear->GetBool();
  return Execute();
}

bool CmdSetGameClientAchievement::Execute() {
  // clear_ picks a whole pair of hooks, so both clients get the same operation within one call.
  const bool result = clear_ ? AskClients(false, KES_CALL(steamClearAchievement, apiName_),
                                          KES_CALL(galaxyClearAchievement, apiName_))
                             : AskClients(false, KES_CALL(steamSetAchievement, apiName_),
                                          KES_CALL(galaxySetAchievement, apiName_));
  PushBool(result);
  return true;
}

// ---- stats -----------------------------------------------------------------

void CmdGetGameClientStat::BuildSyntax(TArgSyntax& syntax) {
  Describe(syntax, u"Returns the requested game client stat.");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"apiName",
                        u"The name of the requested stat. This is the API name specified in the steam account.");
  syntax.AddReturnValue(u"stat", u"The integer value of the stat or -1 if the stat could not be retrieved.");
  syntax.SetGroup(u"getGameClientStat", kPlayerGroup);
}

bool CmdGetGameClientStat::ReadArguments() {
  apiName_ = String(parser, 0);
  return Execute();
}

bool CmdGetGameClientStat::Execute() {
  PushInt(AskClients(int32_t(0), KES_CALL(steamGetStat, apiName_), KES_CALL(galaxyGetStat, apiName_)));
  return true;
}

void CmdSetGameClientStat::BuildSyntax(TArgSyntax& syntax) {
  Describe(syntax, u"Sets the specified steam/gog galaxy stat to the given value.");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"apiName",
                        u"The name of the stat to set. This is the API name specified in the steam/gog galaxy "
                        u"account.");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"value", u"Stat will be set to this value.");
  syntax.AddReturnValue(u"success", u"True if the value was set successfully, false if the operation failed.");
  syntax.SetGroup(u"setGameClientStat", kPlayerGroup);
}

bool CmdSetGameClientStat::ReadArguments() {
  apiName_ = String(parser, 0);
  value_ = Int(parser, 1, 0);
  return Execute();
}

bool CmdSetGameClientStat::Execute() {
  // The pushed flag belongs to the last client that answered. With Steam answering true and
  // galaxySetStat empty it stays true.
  PushBool(AskClients(false, KES_CALL(steamSetStat, apiName_, value_), KES_CALL(galaxySetStat, apiName_, value_)));
  return true;
}

void CmdResetGameClientStats::BuildSyntax(TArgSyntax& syntax) {
  Describe(syntax, u"Resets all game clients stats.");
  syntax.AddArgument(kArgBool, false);
  syntax.AddArgumentDoc(u"resetAchievements",
                        u"If true all achievements will be cleared, otherwise only all stats will be reset. Default "
                        u"value is false | on gog galaxy Default value is always true.");
  syntax.AddReturnValue(u"success", u"True if the stats were cleared successfully, false if the operation failed.");
  syntax.SetGroup(u"resetGameClientStats", kPlayerGroup);
}

bool CmdResetGameClientStats::ReadArguments() {
  resetAchievements_ = Bool(parser, 0, false);
  return Execute();
}

bool CmdResetGameClientStats::Execute() {
  // Only Steam's hook takes the flag. Galaxy's has no parameter, so resetAchievements has no
  // influence there.
  PushBool(AskClients(false, KES_CALL(steamResetStats, resetAchievements_), KES_CALL(galaxyResetStats)));
  return true;
}

// ---- Galaxy's initialisation -----------------------------------------------

void CmdInitGameClient::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.1");
  syntax.SetDescription(
      u"Init the gog galaxy client with the given values.\n\nNote: this command only works for the gog galaxy "
      u"client!");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"clientID", u"gog galaxy clientID.");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"clientSecret", u"gog galaxy clientSecret.");
  syntax.AddReturnValue(u"success", u"True if the gog galaxy successfully initialized, false if the initialized fails.");
  syntax.SetGroup(u"initGameClient", kPlayerGroup);
}

bool CmdInitGameClient::ReadArguments() {
  clientId_ = String(parser, 0);
  // This is a second copy beside the parsed argument, which is why WipeSecret has two places to
  // overwrite.
  clientSecret_ = String(parser, 1);
  return Execute();
}

// The secret is overwritten in every copy this command holds, its parsed
// argument included, once the client had it.
void CmdInitGameClient::WipeSecret() {
  // The fill has to come before clear(): once the string is empty, begin to end covers no
  // characters and nothing would be overwritten.
  std::fill(clientSecret_.begin(), clientSecret_.end(), u'\0');
  clientSecret_.clear();
  TScriptValue* value = Argument(parser, 1);
  // The argument may be absent, and only one of string kind is overwritten.
  if (value && value->GetKind() == kArgString) {
    // GetString gives const access, and the cast lets the fill write over the argument's own
    // characters. Filling a copy would leave them in place.
    TString& held = const_cast<TString&>(value->GetString());
    std::fill(held.begin(), held.end(), u'\0');
    value->SetString(TString());
  }
}

bool CmdInitGameClient::Execute() {
  const TStoreClientHooks& store = GetStoreClientHooks();
  // The chain stops at the first failure: Galaxy must be available and the init hook present
  // before it is called. ok is stored because the secret has to be wiped between the call and the
  // push.
  const bool ok = GalaxyUsable(store) && store.galaxyInit && store.galaxyInit(clientId_, clientSecret_);
  // Runs whether or not the initialisation succeeded, and not earlier, since galaxyInit still
  // needs the text.
  WipeSecret();
  PushBool(ok);
  return true;
}

/*
 * Lets scripts start, find, query, change, pause and stop sounds and handle the general volumes,
 * by passing each request to the installed sound interface. A command's BuildSyntax declares its
 * arguments, flags and help text; ReadArguments copies the parsed values into fields and ends by
 * calling Execute itself, which pushes the result if there is one. The link between calls is the
 * integer sound ID: startSound and getSoundId yield it, the other per-sound commands take it, and
 * -1 stands for no sound. The commands share no state of their own; whatever lasts between calls
 * is kept by the interface.
 */
#include "lua/commands/sound_commands.h"

#include <cmath>
#include <iterator>

#include "audio/sound/sound_interface.h"
#include "foundation/log.h"
#include "lua/commands/command_helpers.h"
#include "lua/commands/command_registry.h"
#include "runtime/runtime_sound.h"

using namespace cmdargs;

namespace {

// The position of a name matters: CmdGetSoundProperty::ReadArguments stores the index and the
// switch in its Execute uses it as the case number. "offset" is index 2 and so reaches
// GetPosition. Adding or moving a name needs the same change in the switch.
const char16_t* const kSoundProperties[] = {u"volume", u"balance", u"offset", u"duration",
                                            u"loop",   u"playing", u"paused"};

// The sound interface the master control installed; null (logged once by
// the caller's failure value) without one.
TSoundInterface* Sound() {
  TSoundInterface* sound = GetRuntimeSoundInterface();
  // Logs on each call that finds no interface. The commands that take a sound ID skip this
  // function when the ID is -1, so they stay silent then.
  if (!sound) KES_LOG(kLogError, "script sound command: no sound interface installed");
  return sound;
}

// Gives the flag's integer, or fallback when the flag has no value. The caller can't tell an
// absent flag from one that was given with the fallback's value.
int32_t IntFlag(const TArgParser& parser, const char16_t* name, int32_t fallback) {
  TScriptValue* value = Flag(parser, name);
  return value ? value->GetInt() : fallback;
}

// Declares the four flags that startSound and setSoundProperty share; only the help texts differ,
// so they are parameters. Both ReadArguments methods look the flags up by the long names volume,
// balance, loop and offset, so a name changed here has to change there too.
void AddSoundFlags(TArgSyntax& syntax, const char16_t* volumeDoc, const char16_t* balanceDoc,
                   const char16_t* loopDoc, const char16_t* offsetDoc) {
  syntax.AddFlag(u"vol", u"volume", kArgInt, false);
  syntax.AddFlagDoc(u"vol", volumeDoc, u"", u"");
  syntax.AddFlag(u"bal", u"balance", kArgInt, false);
  syntax.AddFlagDoc(u"bal", balanceDoc, u"", u"");
  syntax.AddFlag(u"lop", u"loop", kArgBool, false);
  syntax.AddFlagDoc(u"lop", loopDoc, u"", u"");
  syntax.AddFlag(u"ofs", u"offset", kArgInt, false);
  syntax.AddFlagDoc(u"ofs", offsetDoc, u"", u"");
}

// Accepts the five general volume types, 0 to 4. Both volume commands use the accepted number as
// an index into an array of five without a further check, so this range is what keeps the index in
// bounds. A new type needs this range and both arrays extended together.
bool ValidVolumeType(int32_t type) {
  if (type >= 0 && type <= 4) return true;
  KES_LOG(kLogWarning, "Invalid sound type %d.", type);
  return false;
}

}  // namespace

// 50 gives 20 * log10(0.5) = -6.02, cut to -6, and 80 gives -1.94, cut to -1. The cut goes towards
// zero, so 90 (-0.92) becomes 0 dB, the same as 100. Zero and negative input has to leave first
// because log10 has no finite result for it. There is no upper limit: 200 gives 6.
int32_t VolumePercentToDb(int32_t percent) {
  if (percent <= 0) return -100;
  return int32_t(std::trunc(20.0 * std::log10(double(percent) / 100.0)));
}

// ---- getSoundId ------------------------------------------------------------

void CmdGetSoundId::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(u"Gets the sound ID of the specified sound if it is currently active.");
  syntax.AddArgument(kArgPath, true);
  syntax.AddArgumentDoc(u"sounditem", u"Relative filename of sound.");
  syntax.AddReturnValue(u"soundID", u"Unique id referencing the requested sound or -1 if the sound is not active.");
  syntax.AddExample(u"",
                    u"-- store sound id of a currently active sound in a local variable\n"
                    u"local soundID = getSoundId('kespath:sounds/example.ogg')");
  syntax.SetGroup(u"getSoundId", kPlayerGroup);
}

// A missing path fails the command with nothing pushed. That differs from Execute, which succeeds
// and pushes -1 when there is no interface.
bool CmdGetSoundId::ReadArguments() {
  TScriptValue* value = Argument(parser, 0);
  if (!value) {
    KES_LOG(kLogWarning, "getSoundId without sounditem");
    return false;
  }
  // startSound turns its path into a file name in the same way, so a script can look a sound up
  // with the path it was started with.
  file_ = TFileName(value->GetPath());
  return Execute();
}

bool CmdGetSoundId::Execute() {
  TSoundInterface* sound = Sound();
  PushInt(sound ? sound->GetIdOfFile(file_) : -1);
  return true;
}

// ---- getSoundProperty ------------------------------------------------------

void CmdGetSoundProperty::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(u"Return the requested sound property");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"soundID", u"ID of sound to get property from.");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(
      u"property",
      u"Property to retrieve.Currently supported properties: \"volume\" (0 mute ... 100 full volume, -1 if volume "
      u"could not be retrieved), \"balance\" (-100 ... left, 0 ... center, +100 ... right, 0 if balance could not "
      u"be retrieved), \"offset\" (current position from beginning of the sound in milliseconds, -1 if offset "
      u"could not be retrieved), \"duration\" (total duration of sound in milliseconds, -1 if duration could not "
      u"be retrieved), \"loop\" (true if sound is looped, false it is only played once, false if loop property "
      u"could not be retrieved), \"playing\" (true if sound is currently playing, false otherwise).\"paused\" "
      u"(true if sound is currently paused, false if sound is playing or not active at all).");
  syntax.AddReturnValue(u"property", u"requested property value.");
  syntax.AddExample(u"store the current playtime of a sound",
                    u"local soundID = getSoundId('kespath:sounds/example.ogg')\n"
                    u"local soundOffset = getSoundProperty(soundID, \"offset\")");
  syntax.SetGroup(u"getSoundProperty", kPlayerGroup);
}

bool CmdGetSoundProperty::ReadArguments() {
  // The fallback is the no-sound ID, for which Execute answers without asking the interface.
  id_ = Int(parser, 0, -1);
  const TString name = String(parser, 1);
  // -1 marks "no match yet". The field's initial 0 would not do, as it is the valid index of
  // "volume".
  property_ = -1;
  for (int32_t i = 0; i < int32_t(std::size(kSoundProperties)); ++i)
    if (name == kSoundProperties[i]) property_ = i;
  if (property_ < 0) {
    KES_LOG(kLogWarning, u"Unsupported property '%s'.", name);
    return false;
  }
  return Execute();
}

bool CmdGetSoundProperty::Execute() {
  // No sound: the integer -1, whatever was asked.
  TSoundInterface* sound = id_ == -1 ? nullptr : Sound();
  if (!sound) {
    PushInt(-1);
    return true;
  }
  // Indexes 0 to 3 push integers and 4 to 6 push booleans. The default case is index 6, "paused":
  // ReadArguments calls Execute only after a match, so no other number arrives from there.
  switch (property_) {
    case 0:
      PushInt(sound->GetVolume(id_));
      break;
    case 1:
      PushInt(sound->GetBalance(id_));
      break;
    case 2:
      PushInt(sound->GetPosition(id_));
      break;
    case 3:
      PushInt(sound->GetLength(id_));
      break;
    case 4:
      PushBool(sound->IsLooping(id_));
      break;
    case 5:
      PushBool(sound->IsPlaying(id_));
      break;
    default:
      PushBool(sound->IsPaused(id_));
      break;
  }
  return true;
}

// ---- getVolume and setVolume -----------------------------------------------

void CmdGetVolume::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetDescription(u"Returns the general volume for background music, sound or speech output.");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"type",
                        u"The type of volume to return: eMusicVolume (0), eSoundVolume (1), eSpeechVolume (2), "
                        u"eMovieVolume (3) or eGlobalVolume (4).");
  syntax.AddReturnValue(u"volume", u"The queried volume.");
  syntax.AddExample(u"", u"-- is music volume over 50%?\nif getVolume(eMusicVolume) > 50 then\n-- do some action\nend");
  syntax.AddExample(u"",
                    u"-- is speech volume more than or equal to 80%?\nif getVolume(eSpeechVolume) >= 80 then\n-- do "
                    u"some action\nend");
  syntax.AddExample(u"",
                    u"-- is global (master) volume not equal to 50%?\nif getVolume(eGlobalVolume) ~= 50 then\n-- do "
                    u"some action\nend");
  syntax.SetGroup(u"getVolume", kPlayerGroup);
}

bool CmdGetVolume::ReadArguments() {
  // The fallback -1 is outside 0 to 4, so ValidVolumeType rejects it and Execute is not reached.
  type_ = Int(parser, 0, -1);
  if (!ValidVolumeType(type_)) return false;
  return Execute();
}

bool CmdGetVolume::Execute() {
  TSoundInterface* sound = Sound();
  // Without an interface the command itself fails and pushes nothing, whereas the sound ID
  // commands push -1 or false and report success.
  if (!sound) return false;
  // The order has to follow the script's type numbers. All five volumes are read and one is
  // picked, so type 3 yields GetMovieVolume().
  const int32_t volumes[] = {sound->GetMusicVolume(), sound->GetSoundVolume(), sound->GetSpeechVolume(),
                             sound->GetMovieVolume(), sound->GetGlobalVolume()};
  PushInt(volumes[type_]);
  return true;
}

void CmdSetVolume::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetDescription(u"Sets the general volume for background music, sound or speech output.");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"type",
                        u"The type of volume to set: eMusicVolume (0), eSoundVolume (1), eSpeechVolume (2), "
                        u"eMovieVolume (3) or eGlobalVolume (4).");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"volume", u"New value for volume. Must be between 0 and 100.");
  syntax.AddExample(u"set speech volume to 50%", u"setVolume(eSpeechVolume, 50)");
  syntax.SetGroup(u"setVolume", kPlayerGroup);
}

// The type is checked before the volume, so when both are wrong only the type is logged. The
// volume's fallback -1 lies outside 0 to 100, which means it is rejected instead of being taken as
// mute.
bool CmdSetVolume::ReadArguments() {
  type_ = Int(parser, 0, -1);
  if (!ValidVolumeType(type_)) return false;
  volume_ = Int(parser, 1, -1);
  if (volume_ < 0 || volume_ > 100) {
    KES_LOG(kLogWarning, "Invalid volume %d. Volume must be between 0 and 100.", volume_);
    return false;
  }
  return Execute();
}

// Pushes no value for the script; success or failure shows only in the return value.
bool CmdSetVolume::Execute() {
  TSoundInterface* sound = Sound();
  if (!sound) return false;
  // -1 keeps the four other volumes.
  uint32_t volumes[5] = {uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1)};
  // setVolume(2, 50) hands over -1, -1, 50, -1, -1. The parameter order of SetVolumes has to match
  // the type numbers, as the array in CmdGetVolume::Execute does. The cast can't wrap, since
  // ReadArguments has limited the volume to 0 to 100.
  volumes[type_] = uint32_t(volume_);
  sound->SetVolumes(volumes[0], volumes[1], volumes[2], volumes[3], volumes[4]);
  return true;
}

// ---- setSoundProperty ------------------------------------------------------

void CmdSetSoundProperty::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(u"Sets properties of the specified sound.");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"soundID", u"ID specifying sound where properties will be set.");
  syntax.AddReturnValue(u"status", u"True if properties were set successfully, false if setting properties failed.");
  AddSoundFlags(syntax, u"Set sound volume (0 ... mute, 100 ... full volume).",
                u"Set sound balance (-100 ... left, 0 ... center, +100 right).",
                u"If true then loop sound, otherwise play it only once.",
                u"Set the sound to a specific offset (seek) in milliseconds.");
  syntax.AddExample(u"",
                    u"local soundID = getSoundId('kespath:sounds/example.ogg')\n\n"
                    u"setSoundProperty(soundID, {flags=1, volume=80, balance=20}");
  syntax.SetGroup(u"setSoundProperty", kPlayerGroup);
}

bool CmdSetSoundProperty::ReadArguments() {
  id_ = Int(parser, 0, -1);
  // An absent volume or balance means full volume and the centre, not
  // "unchanged"; only the loop state is kept when not given.
  volume_ = IntFlag(parser, u"volume", 100);
  balance_ = IntFlag(parser, u"balance", 0);
  // Testing the pointer separates loop=false, which asks for looping to end, from a call without
  // the flag, which keeps the present state.
  if (TScriptValue* loop = Flag(parser, u"loop")) {
    loop_ = loop->GetBool();
  } else {
    // Fetches the interface directly and not through Sound(), so that a missing one is logged
    // once, by Execute, and not twice. With no sound to ask, loop_ becomes false.
    TSoundInterface* sound = id_ == -1 ? nullptr : GetRuntimeSoundInterface();
    loop_ = sound && sound->IsLooping(id_);
  }
  offset_ = IntFlag(parser, u"offset", 0);
  return Execute();
}

bool CmdSetSoundProperty::Execute() {
  TSoundInterface* sound = id_ == -1 ? nullptr : Sound();
  // Configure takes all settings in one call, so each field needs a value by now, given or
  // default. The volume is converted only here: volume=80 arrives as -1 dB, while balance and
  // offset go through unchanged. Without an ID or interface the && skips the call and the script
  // gets false.
  PushBool(sound && sound->Configure(id_, VolumePercentToDb(volume_), balance_, kSoundKindEffect, loop_, offset_));
  return true;
}

// ---- startSound ------------------------------------------------------------

void CmdStartSound::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(u"Plays a sound file.");
  syntax.AddArgument(kArgPath, true);
  syntax.AddArgumentDoc(u"sounditem", u"Relative filename of sound which should be started.");
  AddSoundFlags(syntax, u"Sound volume (0 ... mute, 100 ... full volume), default value is 100.",
                u"Sound balance (-100 ... left, 0 ... center, +100 right), default value is 0.",
                u"If true then loop sound, otherwise play it only once (default).",
                u"Set the sound to a specific offset (seek) in milliseconds. Default value is 0.");
  syntax.AddReturnValue(u"soundID", u"Unique id referencing the started sound or -1 if the sound could not be started.");
  syntax.AddExample(u"play audio file, store sound id (for later use) and update sound balance of currently started "
                    u"sound",
                    u"local soundId = startSound('kespath:sounds/example.ogg')\n"
                    u"setSoundProperty(soundId, {flags=1, balance=40})");
  syntax.AddExample(u"play audio file and set volume, balance and offset",
                    u"startSound('kespath:sounds/example.ogg', {flags=1, volume=70, balance=-10, offset=1000})");
  syntax.SetGroup(u"startSound", kPlayerGroup);
}

// There is no earlier state to keep for a new sound, so each flag that is not given has a fixed
// default: full volume, centre, no loop, offset 0.
bool CmdStartSound::ReadArguments() {
  TScriptValue* value = Argument(parser, 0);
  if (!value) {
    KES_LOG(kLogWarning, "startSound without sounditem");
    return false;
  }
  file_ = TFileName(value->GetPath());
  volume_ = IntFlag(parser, u"volume", 100);
  balance_ = IntFlag(parser, u"balance", 0);
  TScriptValue* loop = Flag(parser, u"loop");
  // An absent flag means false here, unlike in setSoundProperty, which then asks the sound for its
  // current state.
  loop_ = loop && loop->GetBool();
  offset_ = IntFlag(parser, u"offset", 0);
  return Execute();
}

bool CmdStartSound::Execute() {
  TSoundInterface* sound = Sound();
  // The pushed ID is what the script hands to setSoundProperty, stopSound and the other ID
  // commands; the -1 pushed without an interface is a value they accept as "no sound". volume=70
  // is converted to 20 * log10(0.7) = -3.10, cut to -3 dB.
  PushInt(sound ? sound->PlaySound(file_, TKesObjRef(), VolumePercentToDb(volume_), balance_, loop_,
                                   kSoundKindEffect, 0, offset_)
                : -1);
  return true;
}

// ---- stopSound and toggleSoundPause ----------------------------------------

void CmdStopSound::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(u"Stops the specified sound.");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"soundID", u"ID of the sound which should be stopped");
  syntax.AddReturnValue(u"status", u"True if sound was stopped successfully, false otherwise.");
  syntax.AddExample(u"", u"local soundID = getSoundId('kespath:sounds/example.ogg')\nstopSound(soundID)");
  syntax.SetGroup(u"stopSound", kPlayerGroup);
}

bool CmdStopSound::ReadArguments() {
  id_ = Int(parser, 0, -1);
  return Execute();
}

bool CmdStopSound::Execute() {
  // An ID of -1, such as an unsuccessful getSoundId returns, is answered with false before Sound()
  // is called, so nothing is logged. The method still returns true, because that false is a result
  // for the script and not a failure of the command.
  TSoundInterface* sound = id_ == -1 ? nullptr : Sound();
  PushBool(sound && sound->Stop(id_));
  return true;
}

void CmdToggleSoundPause::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(u"Pause/resume the specified sound.");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"soundID", u"ID of sound which should be paused/resumed.");
  syntax.AddReturnValue(u"status", u"True if sound was successfully paused/resumed, false otherwise.");
  syntax.AddExample(u"", u"local soundID = getSoundId('kespath:sounds/example.ogg')\ntoggleSoundPause(soundID)");
  syntax.SetGroup(u"toggleSoundPause", kPlayerGroup);
}

bool CmdToggleSoundPause::ReadArguments() {
  id_ = Int(parser, 0, -1);
  return Execute();
}

// No wanted state is passed, so the interface decides which way to switch, and the pushed boolean
// tells success, not the new state. A script that needs the state can read "paused" through
// getSoundProperty.
bool CmdToggleSoundPause::Execute() {
  TSoundInterface* sound = id_ == -1 ? nullptr : Sound();
  PushBool(sound && sound->TogglePause(id_));
  return true;
}

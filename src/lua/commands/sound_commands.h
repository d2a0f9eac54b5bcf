/*
 * Declares one final TCommand class for each script sound command, and the percent to decibel
 * conversion they use. A class offers its script name and syntax as static members and keeps the
 * arguments of a call in private fields, which ReadArguments fills before it calls Execute.
 * Execute trusts those fields, so any range check belongs in ReadArguments. Volumes are held as
 * script numbers, not decibels.
 */
#pragma once
// The sound commands: startSound, stopSound, getSoundId, getSoundProperty,
// setSoundProperty, toggleSoundPause, getVolume and setVolume, over the
// installed sound interface.
#include <cstdint>

#include "foundation/io/file_name.h"
#include "lua/commands/command_syntax.h"

// A script's volume percent as loudness: 20 log10(percent / 100) truncated,
// -100 dB for 0 and below.
int32_t VolumePercentToDb(int32_t percent);

class CmdGetSoundId final : public TCommand {
 public:
  static constexpr const char* kName = "getSoundId";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  TFileName file_;
};

class CmdGetSoundProperty final : public TCommand {
 public:
  static constexpr const char* kName = "getSoundProperty";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  int32_t id_ = -1;
  // Index into kSoundProperties, 0 to 6 when ReadArguments reaches Execute.
  int32_t property_ = 0;
};

class CmdGetVolume final : public TCommand {
 public:
  static constexpr const char* kName = "getVolume";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  // 0 to 4 once checked; Execute indexes an array with it.
  int32_t type_ = 0;
};

class CmdSetSoundProperty final : public TCommand {
 public:
  static constexpr const char* kName = "setSoundProperty";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  int32_t id_ = -1;
  // A percentage, converted only when Execute calls the interface; no range check is made.
  int32_t volume_ = 100;
  int32_t balance_ = 0;
  // Taken from the sound itself when the script gives no loop flag.
  bool loop_ = false;
  int32_t offset_ = 0;
};

class CmdSetVolume final : public TCommand {
 public:
  static constexpr const char* kName = "setVolume";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  int32_t type_ = 0;
  // 0 to 100 once checked; anything else ends the command before Execute.
  int32_t volume_ = 0;
};

class CmdStartSound final : public TCommand {
 public:
  static constexpr const char* kName = "startSound";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  TFileName file_;
  int32_t volume_ = 100;
  int32_t balance_ = 0;
  bool loop_ = false;
  int32_t offset_ = 0;
};

class CmdStopSound final : public TCommand {
 public:
  static constexpr const char* kName = "stopSound";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  int32_t id_ = -1;
};

class CmdToggleSoundPause final : public TCommand {
 public:
  static constexpr const char* kName = "toggleSoundPause";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  int32_t id_ = -1;
};

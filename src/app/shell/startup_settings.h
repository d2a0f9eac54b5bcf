#pragma once
// What start-up collects from the command line and the configuration files
// before it acts on any of it.
#include <bitset>
#include <cstdint>

#include "foundation/log.h"
#include "foundation/platform/process_globals.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"

enum TResolutionMode : int32_t {
  kResolutionGame = 0,
  kResolutionAuto = 1,
  kResolutionDesktop = 2,
  kResolutionCustom = 3,
};

// Device codes of the window and device set-up; 4 is not used.
enum TDeviceCode : int32_t {
  kDeviceAutomatic = 0,
  kDeviceOpenGL = 1,
  kDeviceDirect3D9 = 2,
  kDeviceDirect3D11 = 3,
  kDeviceMetal = 5,
};

struct TStartupSettings {
  TString gameFile;
  bool fullscreen = true;
  bool resizable = false;
  bool intro = true;
  int32_t resolutionMode = kResolutionAuto;
  bool useTextureForWidescreen = true;
  TPoint windowSize{0, 0};  // filled only by a custom size
  int32_t logLevel = kLogInfo;
  int32_t savegameSlot = -1;
  TString language;
  int32_t musicVolume = 100;
  int32_t soundVolume = 100;
  int32_t speechVolume = 100;
  int32_t movieVolume = 100;
  int32_t globalVolume = 100;
  int32_t brightness = 100;
  bool textureCompression = false;
  int32_t deviceCode = kDeviceAutomatic;
  bool lockCursor = false;
  bool useLocalDir = true;
  // The ceiling of the scripts' memory, in MiB.
  int32_t scriptMemoryMiB = int32_t(kDefaultScriptMemoryCeiling >> 20);
  bool soundDisabled = false;   // ns
  bool videosDisabled = false;  // nv

  // Given on the command line (also with an invalid value): such a setting
  // is not read from either configuration file.
  bool givenGameFile = false;
  bool givenWindow = false;      // w
  bool givenResizable = false;   // re
  bool givenResolution = false;  // r
  bool resolutionMalformed = false;  // r with a value that is no word and no size
  bool givenWidescreen = false;  // utw
  bool givenLogLevel = false;    // ll
  bool givenSavegame = false;    // s
  bool givenLanguage = false;    // l
  bool givenLogFile = false;     // lf
  TString logFile;
};

// The keys of "config.ini", in the order of the settings they fill.
enum TConfigKey : int32_t {
  kConfigLanguage,
  kConfigFile,
  kConfigMusicVolume,
  kConfigSoundVolume,
  kConfigSpeechVolume,
  kConfigMovieVolume,
  kConfigGlobalVolume,
  kConfigFullscreen,
  kConfigResizeable,
  kConfigIntro,
  kConfigResolution,
  kConfigUseTextureCompression,
  kConfigUseTextureForWidescreen,
  kConfigBrightness,
  kConfigLogLevel,
  kConfigLockCursor,
  kConfigDevice,
  kConfigPassword,
  kConfigScriptMemory,
  kConfigKeyCount,
};

// Which keys a read may change; a key outside the set is parsed and its
// value dropped.
using TConfigKeySet = std::bitset<kConfigKeyCount>;

// The data-folder file: every key the command line did not settle.
TConfigKeySet DataFolderConfigKeys(const TStartupSettings& settings);
// The user-folder file: the same without `File` and `Password`.
TConfigKeySet UserFolderConfigKeys(const TStartupSettings& settings);

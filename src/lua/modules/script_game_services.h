#pragma once
// What the script commands ask of the game control and the master control,
// which sit above them: installed by the game control at start-up. Until
// then a command that needs it logs one error and fails.
#include <cstdint>
#include <string>

#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"

class TFontManager;
class TGScene;
class TSoundInterface;
class TTween;

class TScriptGameServices {
 public:
  virtual ~TScriptGameServices() = default;
  // The display rectangle that start-up holds for the game's view.
  virtual TRect GetGameDisplayRect() = 0;

  // The master control's draw functions of scripts (levels -1, 0, 1).
  virtual void AddDrawFunc(const std::string& code, int32_t level) { (void)code, (void)level; }
  virtual void RemoveDrawFunc(const std::string& code) { (void)code; }
  // The game control's tweens and delays; a reference is a Lua registry
  // reference that the game control releases when the entry is done.
  virtual void AddCallbackTween(const TTween& tween, int32_t reference) { (void)tween, (void)reference; }
  virtual void AddDelayedCode(double milliseconds, const std::string& code) { (void)milliseconds, (void)code; }
  virtual void AddDelayedCallback(double milliseconds, int32_t reference) { (void)milliseconds, (void)reference; }
  // Null when there is none.
  virtual TFontManager* GetFontManager() { return nullptr; }
  virtual TGScene* GetShownScene() { return nullptr; }
  virtual TSoundInterface* GetSoundInterface() { return nullptr; }
  // The full-screen video of the master control.
  virtual bool IsVideoPlaying() { return false; }
  virtual void StopVideo() {}
  virtual void PauseVideo() {}
  virtual void ResumeVideo() {}
  // The game control's text skip.
  virtual void SkipText() {}
  // The cursor control's current cursor, and a new one.
  virtual TKesObjRef GetCurrentCursor() { return TKesObjRef(); }
  virtual void SetCursor(const TKesObjRef& cursor) { (void)cursor; }
  // The open game controllers: the largest joystick instance id + 1 (0
  // with none), and the texts of one (false when none has the id).
  virtual int32_t GetControllerIdLimit() { return 0; }
  virtual bool DescribeController(int32_t instanceId, std::string& guid, std::string& joystickName,
                                  std::string& mappingName) {
    (void)instanceId, (void)guid, (void)joystickName, (void)mappingName;
    return false;
  }
};

void InstallScriptGameServices(TScriptGameServices* services);
// Null when none is installed.
TScriptGameServices* GetScriptGameServices();
// The installed services, or null after one error line naming `what`.
TScriptGameServices* RequireScriptGameServices(const char* what);

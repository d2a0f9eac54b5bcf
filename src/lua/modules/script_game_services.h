#pragma once
// What the script commands ask of the game control and the master control,
// which sit above them: installed by the game control at start-up. Until
// then a command that needs it logs one error and fails.
#include <cstdint>
#include <string>
#include <vector>

#include "effects/tweens/tween.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"

class TFontManager;
class TGScene;
class TSoundInterface;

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

  // ---- script event handlers and hooks
  // The lists of the events 4 mainLoop, 5 mouseEvent (with its codes), 6
  // keyEvent, 7 engineEvent and 8 actionArea: a name already listed is kept
  // as it is; removal takes the first entry of that name.
  virtual void AddEventHandler(int32_t event, const TString& name, const std::vector<int32_t>& mouseCodes) = 0;
  virtual void RemoveEventHandler(int32_t event, const TString& name) = 0;
  virtual void SetActionTextHook(const TString& name) = 0;

  // ---- the controller's stick emulation of createEvent
  virtual void SetControllerAxisMouseMove(const TPoint& position, int32_t threshold, int32_t acceleration) = 0;
  virtual void SetControllerAxisCharacterMove(const TPoint& position, int32_t threshold) = 0;

  // ---- tweens that the game control steps every frame
  // False when the name is no Lua variable name (nothing starts).
  virtual bool AddVariableTween(const TTween& tween, const std::string& name) = 0;
  virtual void AddFieldTween(const TTween& x, const TTween& y, const TKesObjRef& object, int32_t field) = 0;

  // ---- window and game
  // The cursor position in game coordinates as the last mouse move left it.
  virtual TPoint GetLastMousePosition() = 0;
  // The game's resolution (the game object's window resolution).
  virtual TPoint GetGameResolution() = 0;
  // The per-user folder of the running game, where scripts may write.
  virtual TString GetUserFolder() = 0;
  // Checks the game file beside the running one now and switches to it at
  // the start of the next frame; false (logged) when the file would not open.
  virtual bool ReplaceGame(const TString& name) = 0;

  // ---- haptic effects of the game controllers
  virtual int32_t CreateConditionEffect(int32_t kind, int32_t length, int32_t delay, int32_t rightSaturation,
                                        int32_t leftSaturation, int32_t rightCoefficient, int32_t leftCoefficient,
                                        int32_t deadBand, int32_t centre) = 0;
  virtual int32_t CreateConstantEffect(int32_t kind, int32_t directionKind, const int32_t direction[3],
                                       int32_t length, int32_t delay, int32_t level, int32_t attackLength,
                                       int32_t attackLevel, int32_t fadeLength, int32_t fadeLevel) = 0;
  virtual int32_t CreateLeftRightEffect(int32_t kind, int32_t length, int32_t largeMagnitude,
                                        int32_t smallMagnitude) = 0;
  virtual int32_t CreatePeriodicEffect(int32_t kind, int32_t directionKind, const int32_t direction[3],
                                       int32_t length, int32_t delay, int32_t period, int32_t magnitude,
                                       int32_t offset, int32_t phase, int32_t attackLength, int32_t attackLevel,
                                       int32_t fadeLength, int32_t fadeLevel) = 0;
  virtual int32_t CreateRampEffect(int32_t kind, int32_t directionKind, const int32_t direction[3], int32_t length,
                                   int32_t delay, int32_t start, int32_t end, int32_t attackLength,
                                   int32_t attackLevel, int32_t fadeLength, int32_t fadeLevel) = 0;
  virtual bool StartHapticEffect(int32_t id) = 0;
  virtual bool StopHapticEffect(int32_t id) = 0;
  virtual bool StopAllHapticEffects() = 0;
  // Strengths 0..1.
  virtual bool StartRumble(float large, float small, int32_t length) = 0;
  virtual bool StopRumble() = 0;
};

void InstallScriptGameServices(TScriptGameServices* services);
// Null when none is installed.
TScriptGameServices* GetScriptGameServices();
// The installed services, or null after one error line naming `what`.
TScriptGameServices* RequireScriptGameServices(const char* what);

#pragma once
// What a runtime character asks of the game control and the interaction
// logic above it. They install their implementation at start-up; until then
// every call logs one line (once per kind), does nothing and reports false.
#include <cstdint>

#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"
#include "schema/texts.h"

class TGInterface;

// Logs "Characters: no game control installed, <what> not carried out" once
// per text.
void ReportMissingCharacterService(const char* what);

class TCharacterServices {
 public:
  virtual ~TCharacterServices() = default;
  // The game control.
  virtual bool IsCharacterTalking(const TKesObjRef& character) = 0;
  // No foreground text and no dialog runs.
  virtual bool IsFreeOfTextAndDialog() = 0;
  // The interaction logic: the command remembered for a walk is carried out
  // on `target` (an object or a character) / remembered with `event`.
  virtual void ExecuteDestinationCommand(const TKesObjRef& character, const TKesObjRef& target) = 0;
  virtual void RememberDestinationCommand(const TKesObjRef& character, int32_t event) = 0;
  // The running actions; the running instance, null when none runs.
  virtual void AddAction(const TKesObjRef& action) = 0;
  // The character entered or left an action area.
  virtual void ActionAreaEvent(bool entered, const TKesObjRef& area, const TKesObjRef& character) = 0;
  // The character's text, shown by the game control.
  virtual void ShowText(const TKesObjRef& character, const TTextRef& text, int32_t alignment) = 0;
  // The current character's scene change, queued by the scene control.
  virtual void ChangeSceneWithCharacter(const TKesObjRef& scene, const TPoint& position, int32_t direction) = 0;
  // Any other character is moved into a scene by the shown scene.
  virtual void SetCharacterToScene(const TKesObjRef& character, const TKesObjRef& scene, const TPoint& position) = 0;
  // The scroll follows the character.
  virtual void SetFollowState(const TKesObjRef& character) = 0;
  // The shown scene's scroll offset and the screen size, for the walking
  // sound's balance; false when unknown.
  virtual bool GetScrollAndResolution(TPoint& scroll, TPoint& resolution) = 0;
  // The sound interface applies the character audio buses again.
  virtual void ApplyCharacterAudioBuses() = 0;

  // ---- interfaces (the later entries report the missing game control)
  // The game control's runtime interface of an `Interfaces` object; null
  // when it has none.
  virtual TGInterface* FindInterface(const TKesObjRef& interfaceObject) {
    (void)interfaceObject;
    ReportMissingCharacterService("FindInterface");
    return nullptr;
  }
  // The interface shows `items` in its item slots.
  virtual void SetInterfaceItems(TGInterface* interface, const TKesObjRefList& items) {
    (void)interface, (void)items;
    ReportMissingCharacterService("SetInterfaceItems");
  }
  // The active interfaces become the current character's interfaces.
  virtual void RebuildActiveInterfaces() { ReportMissingCharacterService("RebuildActiveInterfaces"); }
  // The game control places the interfaces on the screen again, after a
  // character's interface set changed.
  virtual void UpdateCharacterInterfaces() { ReportMissingCharacterService("UpdateCharacterInterfaces"); }
};

TCharacterServices& GetCharacterServices();
// Null restores the logging stand-in.
void SetCharacterServices(TCharacterServices* services);

/*
 * Runs the script commands that attach Lua functions to engine events and hooks, and the one that
 * injects input events. ReadArguments turns the event or hook name into its position in a name
 * table, stores the other values in the command's members and calls Execute, which switches on
 * that position. From there the function name goes to the animation, text or character module or
 * to the script game services, while created events go to the services or into the SDL queue. The
 * positions tie the tables to the switches, so a table and its switch have to change together.
 */
#include "lua/commands/event_commands.h"

#include <SDL.h>

#include <iterator>

#include "foundation/log.h"
#include "lua/commands/command_helpers.h"
#include "lua/commands/command_registry.h"
#include "lua/modules/script_game_services.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/texts/text_presentation.h"

using namespace cmdargs;

namespace {

// By event code.
const char16_t* const kEventNames[] = {u"animationStarted", u"animationStopped", u"textStarted",
                                       u"textStopped",      u"mainLoop",         u"mouseEvent",
                                       u"keyEvent",         u"engineEvent",      u"actionArea"};
// Codes below this one have a single handler name each, set through their own setter. Codes from
// here on go to the script game services, which take handlers through AddEventHandler and
// RemoveEventHandler.
constexpr int32_t kFirstListEvent = 4;
constexpr int32_t kMouseEvent = 5;
// eEvtMouseMove .. eEvtTouchMove.
constexpr int32_t kMouseCodeCount = 18;

// The position here is the case number in CmdRegisterHookFunction::Execute, so a new hook belongs
// at the end together with a new case.
const char16_t* const kHookNames[] = {u"setTextPosition", u"getActionText", u"getCharacterAnimationIndex",
                                      u"textRender", u"textText"};

// The position here is the case number in CmdCreateEvent::Execute. Inserting a name in the middle
// would shift the later ones onto the wrong SDL event.
const char16_t* const kCreatedEvents[] = {u"eEvtMouseLeftButtonDown",
                                          u"eEvtMouseLeftButtonUp",
                                          u"eEvtMouseMiddleButtonDown",
                                          u"eEvtMouseMiddleButtonUp",
                                          u"eEvtMouseRightButtonDown",
                                          u"eEvtMouseRightButtonUp",
                                          u"eEvtMouseWheelDown",
                                          u"eEvtMouseWheelUp",
                                          u"eEvtControllerAxisMouseMove",
                                          u"eEvtControllerAxisCharacterMove",
                                          u"eEvtKeyDown",
                                          u"eEvtKeyUp",
                                          u"eEvtControllerKeyDown",
                                          u"eEvtControllerKeyUp",
                                          u"eEvtControllerAxis"};

// Taking the array by reference lets the compiler supply N, so a longer table needs no change
// here. The result is the position of the first match, or -1, which callers must check before
// using it as a code.
template <size_t N>
int32_t IndexOf(const char16_t* const (&names)[N], const TString& name) {
  for (size_t i = 0; i < N; ++i)
    if (name == names[i]) return int32_t(i);
  return -1;
}

TString CreateEventDoc() {
  TString text = u"Create requested event. Currently supported properties: ";
  for (int i = 0; i < 10; ++i) {
    if (i == 1) text += u",";
    if (i > 0) text += u"\n";
    text += u"\"";
    text += kCreatedEvents[i];
    text += u"\"";
  }
  return text;
}

}  // namespace

// ---- registerEventHandler --------------------------------------------------

void CmdRegisterEventHandler::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"3.6");
  syntax.SetDescription(u"Registers an event handler function for a specific event.");
  // The order of the AddArgument calls fixes the indexes that ReadArguments uses: event is 0,
  // eventHandler is 1 and eventFlags is 2. The optional one has to come last, because AddArgument
  // counts an argument as mandatory only when all before it are.
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"event",
                        u"The event which triggers the event handler to be called. Currently supported events: "
                        u"\"mainLoop\", \"mouseEvent\", \"keyEvent\", \"animationStarted\", \"animationStopped\", "
                        u"\"textStarted\", \"textStopped\".");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"eventHandler",
                        u"The name of the lua function which is called when the event occurs. The animation and "
                        u"text events pass the animation or text object; mainLoop passes nothing; mouseEvent "
                        u"passes the mouse event and a table with the position; keyEvent passes eventType, "
                        u"character, keycode and modifiers and expects a boolean: true means the engine does not "
                        u"handle the key.");
  syntax.AddArgument(kArgIntList, false);
  syntax.AddArgumentDoc(u"eventFlags",
                        u"Can only be specified for \"mouseEvent\": a list of mouse events where the event handler "
                        u"is called. eEvtMouseMove, eEvtMouseLeftButtonDoubleClick, eEvtMouseLeftButtonDown, "
                        u"eEvtMouseLeftButtonUp, eEvtMouseLeftButtonHold, eEvtMouseLeftButtonHolding, "
                        u"eEvtMouseRightButtonDoubleClick, eEvtMouseRightButtonDown, eEvtMouseRightButtonUp, "
                        u"eEvtMouseMiddleButtonDown, eEvtMouseMiddleButtonUp, eEvtMouseWheelUp, "
                        u"eEvtMouseWheelDown. Without a list the handler gets all mouse events.");
  syntax.AddExample(u"mainLoop",
                    u"function onMainLoop()\n  -- called every frame\nend\n"
                    u"registerEventHandler(\"mainLoop\", \"onMainLoop\")");
  syntax.AddExample(u"mouseEvent",
                    u"function onMouseEvent(eventType, mousePosition)\nend\n"
                    u"registerEventHandler(\"mouseEvent\", \"onMouseEvent\", {eEvtMouseLeftButtonDown})");
  syntax.AddExample(u"keyEvent",
                    u"function onKeyEvent(eventType, character, keycode, modifiers)\n  return false\nend\n"
                    u"registerEventHandler(\"keyEvent\", \"onKeyEvent\")");
  syntax.SetGroup(u"registerEventHandler", kPlayerGroup);
}

bool CmdRegisterEventHandler::ReadArguments() {
  const TString name = String(parser, 0);
  // The code is the table position: "mainLoop" gives 4 and "mouseEvent" gives 5. An unknown name
  // gives -1 and ends the command before any handler is touched.
  event_ = IndexOf(kEventNames, name);
  if (event_ < 0) {
    KES_LOG(kLogWarning, u"Unsupported event '%s'.", name);
    return false;
  }
  handler_ = String(parser, 1);
  if (TScriptValue* flags = Argument(parser, 2)) {
    // A list is refused for the other events instead of being ignored, so the script's command
    // fails and nothing is registered.
    if (event_ != kMouseEvent) {
      KES_LOG(kLogWarning, u"The parameter \"eventFlags\" cannot be specified for the event '%s'.", name);
      return false;
    }
    const TIntList& list = flags->GetIntList();
    mouseEvents_.assign(list.begin(), list.end());
  } else {
    // Without a list the handler is entered for the codes 1 to 18, both ends included. Other
    // events take this path as well, so their mouseEvents_ is also filled and handed on to
    // AddEventHandler.
    mouseEvents_.clear();
    for (int32_t code = 1; code <= kMouseCodeCount; ++code) mouseEvents_.push_back(code);
  }
  return Execute();
}

bool CmdRegisterEventHandler::Execute() {
  // Codes 0 to 3 return from inside the switch and do not need the game services, so these
  // handlers can be set when the services are absent. Setting a handler passes one name to the
  // setter for that event.
  switch (event_) {
    case 0:
      SetAnimationStartedHandler(handler_);
      return true;
    case 1:
      SetAnimationStoppedHandler(handler_);
      return true;
    case 2:
      SetTextStartedHandler(handler_);
      return true;
    case 3:
      SetTextStoppedHandler(handler_);
      return true;
    default:
      break;
  }
  // Codes 4 to 8 arrive here. Without the services there is no place to enter the handler, and the
  // command fails.
  TScriptGameServices* services = RequireScriptGameServices("registerEventHandler");
  if (!services) return false;
  services->AddEventHandler(event_, handler_, mouseEvents_);
  return true;
}

// ---- unregisterEventHandler ------------------------------------------------

void CmdUnregisterEventHandler::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(u"Unregisters an event handler function for a specific event.");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"event",
                        u"The event which triggers the event handler to be called. Currently supported events: "
                        u"\"mainLoop\", \"mouseEvent\".");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"eventHandler", u"The name of the lua function which is called when the event occurs. ");
  syntax.AddExample(u"mainLoop", u"unregisterEventHandler(\"mainLoop\", \"onMainLoop\")");
  syntax.SetGroup(u"unregisterEventHandler", kPlayerGroup);
}

bool CmdUnregisterEventHandler::ReadArguments() {
  const TString name = String(parser, 0);
  // A miss gives -1, which is also below kFirstListEvent, so one test turns away both unknown
  // names and codes 0 to 3.
  event_ = IndexOf(kEventNames, name);
  // The single-name events are switched off by registering an empty name.
  if (event_ < kFirstListEvent) {
    KES_LOG(kLogWarning, u"Unsupported event '%s'.", name);
    return false;
  }
  handler_ = String(parser, 1);
  return Execute();
}

bool CmdUnregisterEventHandler::Execute() {
  TScriptGameServices* services = RequireScriptGameServices("unregisterEventHandler");
  if (!services) return false;
  // The pair of event code and function name is what identifies the handler to remove, so the
  // script has to give the same name it registered.
  services->RemoveEventHandler(event_, handler_);
  return true;
}

// ---- registerHookFunction --------------------------------------------------

void CmdRegisterHookFunction::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetDescription(u"Registers a hook function for a specific operation.");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"hook",
                        u"The hook which is called. Currently supported hooks: \"setTextPosition\" (called every "
                        u"time the position of a displayed text is set), \"getActionText\" (called every time to "
                        u"get the displayed action text), \"getCharacterAnimationIndex\" (called every time a "
                        u"character changes its direction while walking).");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"hookFunction",
                        u"The name of the lua function. setTextPosition gets the text object and returns true "
                        u"when it placed the text, false to let the engine place it; getActionText gets a table "
                        u"with the mouse position and returns the text; getCharacterAnimationIndex gets the "
                        u"character, the animation type and the new direction in degrees and returns the 0-based "
                        u"animation index, or -1 to let the engine decide.");
  syntax.AddExample(u"setTextPosition",
                    u"function onSetTextPosition(text)\n  return false\nend\n"
                    u"registerHookFunction(\"setTextPosition\", \"onSetTextPosition\")");
  syntax.AddExample(u"getActionText",
                    u"function onGetActionText(mousePosition)\n  return \"\"\nend\n"
                    u"registerHookFunction(\"getActionText\", \"onGetActionText\")");
  syntax.SetGroup(u"registerHookFunction", kPlayerGroup);
}

bool CmdRegisterHookFunction::ReadArguments() {
  const TString name = String(parser, 0);
  // The hook code is the position in kHookNames, from 0 for "setTextPosition" to 4 for "textText".
  // After the check below Execute gets a code that has a case.
  hook_ = IndexOf(kHookNames, name);
  if (hook_ < 0) {
    KES_LOG(kLogWarning, u"Unsupported hook '%s'.", name);
    return false;
  }
  function_ = String(parser, 1);
  return Execute();
}

bool CmdRegisterHookFunction::Execute() {
  switch (hook_) {
    case 0:
      SetTextPositionHook(function_);
      return true;
    case 1: {
      // This is the one hook kept by the game services; the other cases call free functions and
      // work without them.
      TScriptGameServices* services = RequireScriptGameServices("registerHookFunction");
      if (!services) return false;
      services->SetActionTextHook(function_);
      return true;
    }
    case 2:
      SetCharacterDirectionHandler(function_);
      return true;
    case 3:
      SetTextRenderHook(function_);
      return true;
    case 4:
      SetTextTextHook(function_);
      return true;
    default:
      return false;
  }
}

// ---- createEvent -----------------------------------------------------------

void CmdCreateEvent::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.3");
  syntax.SetDescription(u"Create the requested event.");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"event", CreateEventDoc());
  // The three optional values have fixed positions but change their meaning with the event. Key
  // and controller button events read the second integer slots as code and modifiers or device, so
  // Execute decides what each one stands for.
  syntax.AddArgument(kArgPoint, false);
  syntax.AddArgumentDoc(u"controllerAxisPos", u"Controller axis position. controller axis position for controller "
                                              u"events.");
  syntax.AddArgument(kArgInt, false);
  syntax.AddArgumentDoc(u"controllerAxisThreshold", u"Controller axis threshold. controller axis threshold.");
  syntax.AddArgument(kArgInt, false);
  syntax.AddArgumentDoc(u"controllerAxisMouseAcceleration",
                        u"Controller axis mouse move acceleration. controller axis mouse acceleration.");
  syntax.AddReturnValue(u"success", u"True if the value was set successfully, false if the operation failed.");
  syntax.AddExample(u"local mouse_x = 0\n",
                    u"local mouse_y = 0\n"
                    u"function onKeyEvent(eventType, character, keycode, modifiers)\n"
                    u"  if keycode == 1000001 then\n"
                    u"    if eventType == eEvtControllerKeyDown then createEvent(\"eEvtMouseLeftButtonDown\")\n"
                    u"    else createEvent(\"eEvtMouseLeftButtonUp\") end\n"
                    u"    return true\n"
                    u"  elseif character == \"rightx\" then mouse_x = keycode\n"
                    u"  elseif character == \"righty\" then mouse_y = keycode\n"
                    u"  elseif character == \"leftx\" or character == \"lefty\" then\n"
                    u"    createEvent(\"eEvtControllerAxisCharacterMove\", {x=keycode, y=0}, 25)\n"
                    u"  end\n"
                    u"  createEvent(\"eEvtControllerAxisMouseMove\", {x=mouse_x, y=mouse_y}, 19, 9)\n"
                    u"  return false\n"
                    u"end\n"
                    u"registerEventHandler(\"keyEvent\", \"onKeyEvent\")");
  syntax.SetGroup(u"createEvent", kPlayerGroup);
}

bool CmdCreateEvent::ReadArguments() {
  // Both numbers go into the Int calls below as their third parameter, so they are set to 0 first.
  // axisPosition_ goes into Point the same way with {0, 0} from its declaration.
  threshold_ = 0;
  acceleration_ = 0;
  const TString name = String(parser, 0);
  event_ = IndexOf(kCreatedEvents, name);
  if (event_ < 0) {
    KES_LOG(kLogWarning, u"Unsupported event '%s'.", name);
    return false;
  }
  axisPosition_ = Point(parser, 1, axisPosition_);
  threshold_ = Int(parser, 2, threshold_);
  acceleration_ = Int(parser, 3, acceleration_);
  return Execute();
}

bool CmdCreateEvent::Execute() {
  // The two axis-move events are settings of the game services and not SDL events, so they are
  // handled here and never reach the queue. The character move takes no acceleration.
  if (event_ == 8 || event_ == 9) {
    TScriptGameServices* services = RequireScriptGameServices("createEvent");
    if (services) {
      if (event_ == 8) {
        services->SetControllerAxisMouseMove(axisPosition_, threshold_, acceleration_);
      } else {
        services->SetControllerAxisCharacterMove(axisPosition_, threshold_);
      }
    }
    // Missing services show up as a false result, while the command itself still counts as
    // successful. The script can therefore test the return value.
    PushBool(services != nullptr);
    return true;
  }
  SDL_Event event;
  // Clears the whole union, so fields that no case sets, such as the pointer position of a button
  // event, are 0 and not leftover stack data.
  SDL_zero(event);
  // Fills the fields shared by the six button events. One click marks a single press, so none of
  // them looks like a double click.
  auto button = [&](Uint32 type, Uint8 which) {
    event.type = type;
    event.button.button = which;
    event.button.clicks = 1;
  };
  switch (event_) {
    case 0:
      button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
      break;
    case 1:
      button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
      break;
    case 2:
      button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE);
      break;
    case 3:
      button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE);
      break;
    case 4:
      button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
      break;
    case 5:
      button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
      break;
    case 6:
    case 7:
      event.type = SDL_MOUSEWHEEL;
      // SDL counts wheel movement towards the user as negative, so the down event (6) sends -1 and
      // the up event (7) sends 1.
      event.wheel.y = event_ == 6 ? -1 : 1;
      break;
    case 10:
    case 11:
      event.type = event_ == 10 ? SDL_KEYDOWN : SDL_KEYUP;
      // For key events the threshold slot carries the SDL key code and the acceleration slot the
      // modifier bits. A threshold of 97 makes the key "a". The modifiers are cut to the 16 bits
      // the SDL field holds.
      event.key.keysym.sym = threshold_;
      event.key.keysym.mod = Uint16(uint32_t(acceleration_) & 0xFFFFu);
      break;
    case 12:
    case 13:
      event.type = event_ == 12 ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
      // For controller buttons the threshold slot is the button number and the acceleration slot
      // the controller's instance id. The mask keeps the low 8 bits, so 260 would become 4.
      event.cbutton.button = Uint8(uint32_t(threshold_) & 0xFFu);
      event.cbutton.which = acceleration_;
      break;
    default:
      // Codes 0 to 13 are dealt with above, so this branch is 14, the raw controller axis event.
      // The threshold slot names the axis, the acceleration slot the controller.
      event.type = SDL_CONTROLLERAXISMOTION;
      event.caxis.axis = Uint8(uint32_t(threshold_) & 0xFFu);
      event.caxis.which = acceleration_;
      // Just x is used, y has no part in this event. The low 16 bits are kept and read as signed:
      // -1 becomes 0xFFFF and is -1 again, while 70000 wraps to 4464.
      event.caxis.value = Sint16(uint16_t(uint32_t(axisPosition_.x) & 0xFFFFu));
      break;
  }
  // 1 is queued; 0 means an event filter dropped it, which is no success.
  const int pushed = SDL_PushEvent(&event);
  if (pushed != 1) {
    // SDL sets its error text for a failed push and not for a filtered event, so SDL_GetError is
    // asked only when the result is negative.
    const char* reason = pushed == 0 ? "the event was filtered out" : SDL_GetError();
    KES_LOG(kLogWarning, "Event can't be pushed: %s", reason);
  }
  // As with the axis moves, a refused event gives the script false, but the command is reported as
  // done.
  PushBool(pushed == 1);
  return true;
}

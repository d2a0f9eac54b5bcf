/*
 * Holds the tables that put into words what the numeric values of the game database's fields mean.
 * Each of the three functions returns a constant list that is built on its first call; a row joins
 * a value, the name scripts see for it (nullptr where the row gives none) and its meaning.
 * Execution types and sprite transparency are plain lists of rows, while ValueSetDocs groups its
 * rows into sets, each headed by the schema ids of the fields it describes. The functions share no
 * state and may be called in any order. Nothing here compares a sentence with what the player
 * does, so a change of behaviour needs its sentence changed by hand.
 */
#include "foundation/values/sprite.h"
#include "lua/bindings/plugins.h"
#include "reference.h"
#include "runtime/interaction/interaction_state.h"
#include "runtime/texts/displayed_text.h"
#include "scene/interfaces/button.h"
#include "scene/interfaces/interface.h"
#include "scene/scenes/component_description.h"
#include "scene/scenes/scene.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

// The values come from the enumerations the player's code compares the
// fields with, so a value the player changes changes here; each constant is
// the name scripts see for the value, which MakeReference checks against the
// Lua state. The meanings are the reference's own words.

const std::vector<TValueDoc>& ExecutionTypeDocs() {
  // Some meanings refer to other rows by number: "as 6", "as 3" or "as 21" means the row with that
  // value. Those numbers are plain text, while the rows' values come from enumerators, so
  // renumbering an enumerator moves the row but leaves the references to it pointing at the old
  // number. The script name cannot be derived from the C++ name either: kActionAtSceneStart is
  // listed as eAtBeginningOfScene. The row for -1 and the rows for the middle button and the wheel
  // have no script name, so a reader of the list must allow for nullptr.
  static const std::vector<TValueDoc> docs = {
      {-1, nullptr,
       "none: only what names the action starts it (the game's GameStartAction, command 148, a dialog part, an "
       "interface's leave action ...)"},
      {eExecutionTypeRightMouseClick, "eExecutionTypeRightMouseClick", "a right click on it"},
      {eExecutionTypeMouseEntersArea, "eExecutionTypeMouseEntersArea", "the cursor comes onto it"},
      {eExecutionTypeMouseLeavesArea, "eExecutionTypeMouseLeavesArea", "the cursor leaves it"},
      {eExecutionTypeFixtureDropped, "eExecutionTypeFixtureDropped",
       "the item in `ActionFixture`, held on the cursor, dropped on it"},
      {eExecutionTypeCalledByOtherAction, "eExecutionTypeCalledByOtherAction",
       "no event: another action (command 148) or a script calls it"},
      {eExecutionTypeActionCommand, "eExecutionTypeActionCommand",
       "a left click with the command in `ActionCommand` (with the item in `ActionFixture` for a command that uses "
       "one thing with another)"},
      {eExecutionTypeLeftMouseClickIm, "eExecutionTypeLeftMouseClickIm", "a left click on it, whatever the command"},
      {eExecutionTypeLeftMouseDblClick, "eExecutionTypeLeftMouseDblClick", "a double click on it"},
      {eExecutionTypeLeftMouseDblClickIm, "eExecutionTypeLeftMouseDblClickIm", "a double click on it"},
      {eExecutionTypeLeftMouseHold, "eExecutionTypeLeftMouseHold", "the left button held on it (`GameHoldTime`)"},
      {eExecutionTypeLeftMouseHoldIm, "eExecutionTypeLeftMouseHoldIm", "the left button held on it"},
      {eExecutionTypeRightMouseClickIm, "eExecutionTypeRightMouseClickIm", "a right click on it"},
      {eExecutionTypeActionCommandIm, "eExecutionTypeActionCommandIm", "as 6"},
      {eExecutionTypeCommandMouseClickIm, "eExecutionTypeCommandMouseClickIm",
       "not a type to give an action: the player's own search for type 17; no action of this type runs"},
      {eExecutionTypeCombinedCommandMouseClickIm, "eExecutionTypeCombinedCommandMouseClickIm",
       "not a type to give an action: the player's own search for type 17 with an item; no action of this type runs"},
      {eExecutionTypeFixtureDroppedIm, "eExecutionTypeFixtureDroppedIm", "as 3"},
      {eExecutionTypeActionCommandBoth, "eExecutionTypeActionCommandBoth",
       "as 6 with an item, either way round: the action of the clicked object names the held item in "
       "`ActionFixture`, or the held item's action names the clicked object"},
      {eExecutionTypeActionCommandImBoth, "eExecutionTypeActionCommandImBoth", "as 21"},
      {eExecutionTypeActionCommandOther, "eExecutionTypeActionCommandOther",
       "as 6 with an item: an action of the held item's own that names the clicked object in `ActionFixture`"},
      {eExecutionTypeActionCommandImOther, "eExecutionTypeActionCommandImOther", "as 23"},
      {eExecutionTypeFixtureDroppedBoth, "eExecutionTypeFixtureDroppedBoth", "as 3, either way round (as 21)"},
      {eExecutionTypeFixtureDroppedImBoth, "eExecutionTypeFixtureDroppedImBoth", "as 25"},
      {eExecutionTypeFixtureDroppedOther, "eExecutionTypeFixtureDroppedOther",
       "as 3: an action of the dropped item's own that names the object it is dropped on (as 23)"},
      {eExecutionTypeFixtureDroppedImOther, "eExecutionTypeFixtureDroppedImOther", "as 27"},
      {kActionAtSceneStart, "eAtBeginningOfScene", "an action of a scene (`SceneActions`): the scene is entered"},
      {kActionAtSceneEnd, "eAtEndOfScene", "an action of a scene: the scene is left"},
      {kExecutionTypeMiddleMouseClick, nullptr, "a middle click on it"},
      {kExecutionTypeMiddleMouseClickIm, nullptr, "a middle click on it"},
      {kExecutionTypeMouseWheelUp, nullptr, "the mouse wheel turned up over it"},
      {kExecutionTypeMouseWheelDown, nullptr, "the mouse wheel turned down over it"},
  };
  // Every caller gets the same vector, without a copy. It is filled once, on the first call, and
  // is constant afterwards, so the reference and pointers to its rows stay valid until the program
  // destroys its statics. The rows keep the order in which they are written; nothing sorts them or
  // looks for a value listed twice, so a new row has to be placed and checked by hand.
  return docs;
}

// The sets for fields that hold one of a fixed choice of numbers. A set headed by several ids says
// that a value means the same in each of those fields: left click, right click, left hold and
// middle click share one set, as do the two text output fields and the two text alignment fields.
// No id heads two sets, so a field leads to one set at most. Keep it so: a further field with the
// same values belongs in the id list of the existing set, not in a copy of its rows.
const std::vector<TValueSetDoc>& ValueSetDocs() {
  namespace id = schema::id;
  // An entry is filled by position: the ids, the sentence about the field, then the rows. A row
  // that begins with a named constant follows that constant's declaration. A row that begins with
  // a plain number does not, and must be kept in step with the player by hand: this holds for the
  // fade effect, text alignment, action text, disabled interaction and shader exclusion, and for
  // the value 0 of the script type. Long texts are adjacent literals, which the compiler joins
  // without a space, so the blank before a break is part of the sentence.
  static const std::vector<TValueSetDoc> docs = {
      {{id::ButtonType},
       "What a button of an interface is.",
       {
           {eButtonPlaceholder, "eButtonPlaceholder",
            "an item place: shows one of the current character's items, used and dragged from there"},
           {eButtonScrollUp, "eButtonScrollUp", "scrolls the item places back by `InterfaceScrollStepSize`"},
           {eButtonScrollDown, "eButtonScrollDown", "scrolls the item places on"},
           {eButtonCommand, "eButtonCommand",
            "a command (look, take, use ...): a click makes it the active command of its interface"},
           {eButtonActionArea, "eButtonActionArea", "an area that runs its own actions, without a command"},
           {eButtonCommandGroup, "eButtonCommandGroup", "the head of a group of commands: the player gives it no role"},
           {eButtonCommandInGroup, "eButtonCommandInGroup",
            "a command of a group: shown chosen while it is the active command; a click does not choose it"},
       }},
      {{id::ButtonCommandType},
       "How a command button's command is used.",
       {
           {eButtonNormal, "eButtonNormal", "on one thing (look at, take)"},
           {eButtonCombined, "eButtonCombined", "one thing with another (use the key with the door)"},
           {eButtonGive, "eButtonGive", "a thing given to a character"},
       }},
      {{id::ButtonUse},
       "What a command button's command may be used on.",
       {
           {eUseOnAll, "eUseOnAll", "objects and characters"},
           {eUseOnCharacters, "eUseOnCharacters", "characters only"},
           {eUseOnObjects, "eUseOnObjects", "objects only"},
       }},
      {{id::ComponentType},
       "What a component (table Components) adds to the object that lists it in `ObjectComponents`; "
       "`ComponentData` holds its settings as JSON written with single quotes, and `ComponentLinks` the objects "
       "it names by their place in that list.",
       {
           {kTransformComponent, nullptr, "a transform: `pos` {x, y}, `rot` degrees, `sc` scale"},
           {kTextComponent, nullptr,
            "a text: `tx` the text, `ft` the font (places in the links), `a` the alignment, "
            "`off` {x, y} from the object"},
           {kParticlesComponent, nullptr, "particles: `pt` the particle description (a place in the links)"},
           {kBodyComponent, nullptr, "a physics body (Box2D); its shapes are components 100 to 102"},
           {kShaderComponent, nullptr, "a shader: `sh` the shader (a place in the links)"},
           {kBehaviourComponent, nullptr,
            "a behaviour: `sh` names the Tavro class; in an object's list an `ObjectBehaviour`, in the game's "
            "`GameBehaviours` a `GameBehaviour`"},
           {kMovieComponent, nullptr, "a movie played on the object"},
           {kBoxShapeComponent, nullptr, "a box shape of the body"},
           {kCircleShapeComponent, nullptr, "a circle shape of the body"},
           {kEdgeChainComponent, nullptr, "a chain of edges of the body"},
       }},
      {{id::InterfaceDisplacement},
       "Where an interface is placed on the screen; the stacked ones take `InterfaceSize` (or their border's size) "
       "of the edge, one after the other.",
       {
           {eInterfaceDisplacementTop, "eInterfaceDisplacementTop", "stacked along the top edge"},
           {eInterfaceDisplacementBottom, "eInterfaceDisplacementBottom", "stacked along the bottom edge"},
           {eInterfaceDisplacementLeft, "eInterfaceDisplacementLeft", "stacked along the left edge"},
           {eInterfaceDisplacementRight, "eInterfaceDisplacementRight", "stacked along the right edge"},
           {eInterfaceDisplacementAbsolute, "eInterfaceDisplacementAbsolute", "at `InterfaceOffset`"},
           {eInterfaceDisplacementRelative, "eInterfaceDisplacementRelative",
            "free: where it was, moved by dragging it (`InterfaceOffset` is the grip)"},
       }},
      {{id::GameLeftClickBehaviour, id::GameRightClickBehaviour, id::GameLeftHoldBehaviour,
        id::GameMiddleClickBehaviour},
       "Whether a click of that button sends the current character walking.",
       {
           {eMouseActionBehaviourDoNotSendCharacter, "eMouseActionBehaviourDoNotSendCharacter", "it does not"},
           {eMouseActionBehaviourSendCharacterToCursor, "eMouseActionBehaviourSendCharacterToCursor",
            "to any point clicked, and to an object clicked"},
           {eMouseActionBehaviourSendCharacterToObjects, "eMouseActionBehaviourSendCharacterToObjects",
            "to an object clicked only"},
       }},
      {{id::GameCommandBehaviour},
       "When the active command goes back to its interface's standard command after a click with it.",
       {
           {eSetStdCommandAlways, "eSetStdCommandAlways", "after every click"},
           {eSetStdCommandNever, "eSetStdCommandNever", "never"},
           {eSetStdCommandOnSuccess, "eSetStdCommandOnSuccess", "when the click ran an action"},
       }},
      {{id::GameTextOutput, id::GameObjectTextOutput},
       "How texts reach the player: those of characters (`GameTextOutput`) and of objects.",
       {
           {eTextAndSpeechOutput, "eTextAndSpeechOutput", "shown and spoken"},
           {eOnlySpeechOutput, "eOnlySpeechOutput", "spoken only"},
           {eOnlyTextOutput, "eOnlyTextOutput", "shown only"},
       }},
      {{id::ScriptType},
       "When a Lua script (table Scripts) runs.",
       {
           {0, "eScriptTypeExecution", "when an action part (command 137) names it"},
           {kLuaScriptType, "eScriptTypeDefinition",
            "once, when the game starts, if the game's `GameScriptLinks` lists it; also by command 137"},
       }},
      {{id::GameFadeEffect},
       "How one scene changes into the next (command 110 sets it), over `GameFadeDelay` milliseconds.",
       {
           {0, "eFadeNo", "a cut"},
           {1, "eFadeIn", "the new scene fades in"},
           {2, "eFadeOut", "the old scene fades out, with the sounds"},
           {3, "eFadeInAndOut", "out, then in, each in half the time"},
           {4, "eFadeToNew", "the old scene fades into the new one"},
           {5, "eShiftLeft", "the two scenes slide sideways, to the left"},
           {6, "eShiftRight", "the two scenes slide sideways, to the right"},
           {7, "eTunnelEffect", "a circle closes on the old scene and opens on the new one, each in half the time"},
           {8, "eTunnelEffectFadeOut", "a cut in this player"},
           {9, "eTunnelEffectFadeIn", "a cut in this player"},
           {10, "eFadeKeep", "a cut in this player"},
           {11, "eFadeShader", "the two scenes blended by a shader"},
       }},
      {{id::GameSpeakerTextAlignment, id::GameTextAlignment},
       "How a text is aligned at its point.",
       {
           {0, "eAlignLeft", "its left edge at the point"},
           {1, "eAlignRight", "its right edge at the point"},
           {2, "eAlignCentered", "centred on the point"},
           {3, "eAlignLeftWithCenterPos", "lines aligned left, the block centred on the point"},
           {4, "eAlignRightWithCenterPos", "lines aligned right, the block centred on the point"},
           {5, "eAlignCenteredWithLeftPos", "lines centred, the block's left edge at the point"},
       }},
      {{id::GameDrawActionText},
       "Whether and where the action text (the command and what is under the cursor) is drawn.",
       {
           {0, "eDrawNoActionText", "not at all"},
           {1, "eDrawActionTextAtCurrentPos", "at the cursor"},
           {2, "eDrawActionTextAtRect", "in `GameActionTextRect`"},
       }},
      {{id::GameDisableInteractionDuringAnim},
       "When clicks do nothing while the current character plays an animation.",
       {
           {0, "eDisableInteractionNever", "never"},
           {1, "eDisableInteractionCharacterAnim", "while it plays a character animation"},
           {2, "eDisableInteractionAlways", "while it plays a character animation or a random one"},
       }},
      {{id::GameShaderExclude},
       "What the screen's script shader leaves out.",
       {
           {0, "eShaderExcludeNothing", "nothing"},
           {1, "eShaderExcludeInterfaces", "the interfaces"},
           {2, "eShaderExcludeTextsAndCursor", "texts and the cursor"},
           {3, "eShaderExcludeCursor", "the cursor"},
       }},
  };
  // The sets stand in the order they are written and the vector has no index, so finding the set
  // of a field means searching the id lists, and finding a value means searching that set's rows.
  // Either search can come up empty, since only what is written above has an entry. The vector is
  // shared by all callers and constant; since C++11 its first construction is safe even when two
  // threads make the first call together.
  return docs;
}

// The sprites' transparency, an attribute of every sprite element.
const std::vector<TValueDoc>& TransparencyDocs() {
  // A bare list of rows, with no schema id to head it, because the value is an attribute inside a
  // sprite element. The colour in the colour key row has blue in the highest byte and red in the
  // lowest, the reverse of the usual web notation: pure red is 0x0000FF, written 255, pure blue is
  // 0xFF0000, written 16711680, and an orange of red 255, green 128 and blue 0 is 0x0080FF,
  // written 33023.
  static const std::vector<TValueDoc> docs = {
      {eTransparencyUndefined, "eTransparencyUndefined", "not given: the picture's own (left out reads so)"},
      {eTransparencyNone, "eTransparencyNone", "opaque"},
      {eTransparencyColorKey, "eTransparencyColorKey",
       "the colour `TranspColor` (the decimal value of 0xBBGGRR) is transparent"},
      {eTransparencyAlpha, "eTransparencyAlpha", "the picture's alpha channel"},
  };
  // Shared and constant like the other two lists. An attribute that is left out has its own row,
  // eTransparencyUndefined, so a reader need not treat a missing attribute as a special case: it
  // looks up that value and finds the sentence for it.
  return docs;
}

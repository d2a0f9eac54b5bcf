// Per-table defaults of new objects and starting values of run-time state.
#include "schema/object_defaults.h"

#include "schema/game_ids.h"

namespace schema {

namespace {

// Each GLSL source line ends in \n because preprocessor lines such as #ifdef must stand on a line
// of their own. uvVarying must keep the name and type it has in kVertexShaderText, or the two
// programs no longer link together.
constexpr std::string_view kFragmentShaderText =
    "#ifdef GL_ES\n"
    "precision lowp float;\n"
    "precision lowp int;\n"
    "#endif\n"
    "uniform vec4 color;\n"
    "uniform sampler2D texel;\n"
    "varying vec2 uvVarying;\n"
    "void main ()\n"
    "{\n"
    "  gl_FragColor = (texture2D (texel, uvVarying) * color);\n"
    "}\n";

// Passes uv through to uvVarying unchanged and lifts the 2D position to a vec4 with z 0 and w 1,
// so that the translation in mvp_mat takes effect.
constexpr std::string_view kVertexShaderText =
    "#ifdef GL_ES\n"
    "precision lowp float;\n"
    "precision lowp int;\n"
    "#endif\n"
    "uniform mat4 mvp_mat;\n"
    "uniform sampler2D texel;\n"
    "attribute vec2 position;\n"
    "attribute vec2 uv;\n"
    "varying vec2 uvVarying;\n"
    "void main ()\n"
    "{\n"
    "  gl_Position = mvp_mat * vec4(position.x,position.y,0.0,1.0);\n"
    "  uvVarying = uv;\n"
    "}\n";

}  // namespace

// A const at namespace scope is private to its source file by default. These two are visible
// elsewhere because the header declares them extern first, so that include must stay. They view
// string literals, which live as long as the program.
const std::string_view kDefaultFragmentShader = kFragmentShaderText;
const std::string_view kDefaultVertexShader = kVertexShaderText;

namespace {

// Short names that keep the step lists readable. N is the default mode of the helpers below, so a
// step without a mode argument is an N step and S has to be written out.
constexpr TSetMode N = kSetNotifyIfChanged;
constexpr TSetMode S = kSetSilent;

// The helpers are constexpr, so the step lists are built at compile time and need no start-up
// code. The value is stored as 1 or 0 in i, and op and target keep their initial values: set a
// field on the object itself.
constexpr DefaultStep Bool(int16_t field, bool v, TSetMode mode = N) {
  DefaultStep s;
  s.field = field, s.kind = kBool, s.mode = mode, s.i = v ? 1 : 0;
  return s;
}
// Int(GameFadeDelay, 600) gives a kSet step on the object itself with kind kInt, i = 600 and mode
// N.
constexpr DefaultStep Int(int16_t field, int32_t v, TSetMode mode = N) {
  DefaultStep s;
  s.field = field, s.kind = kInt, s.mode = mode, s.i = v;
  return s;
}
// The value goes into f while i stays 0, so whoever runs the step has to look at kind before
// choosing the member to read. Pass the f suffix, as the lists do, to keep fractions out of
// double.
constexpr DefaultStep Float(int16_t field, float v, TSetMode mode = N) {
  DefaultStep s;
  s.field = field, s.kind = kFloat, s.mode = mode, s.f = v;
  return s;
}
// x shares the member i with the bool and int steps, and only y has a member of its own.
// Point(FontShadowOffset, 1, 1) therefore stores i = 1 and y = 1.
constexpr DefaultStep Point(int16_t field, int32_t x, int32_t y, TSetMode mode = N) {
  DefaultStep s;
  s.field = field, s.kind = kPoint, s.mode = mode, s.i = x, s.y = y;
  return s;
}
// Keeps a view and not a copy, so v must refer to text that outlives the step; the lists pass
// literals or the shader constants.
constexpr DefaultStep String(int16_t field, std::string_view v, TSetMode mode = N) {
  DefaultStep s;
  s.field = field, s.kind = kString, s.mode = mode, s.text = v;
  return s;
}
// The link that matches every object.
constexpr DefaultStep AnyLink(int16_t field, TSetMode mode = N) {
  // No value is stored: kind kLink together with the op kSet already stands for the any-object
  // link. A link to a particular new object is made with LinkChild, which has an op of its own.
  DefaultStep s;
  s.field = field, s.kind = kLink, s.mode = mode;
  return s;
}
// The object made here becomes the last new child, which the OnChild, NameChild and LinkChild
// steps after it refer to until the next Child step replaces it. kind stays -1 because no value is
// set.
constexpr DefaultStep Child(int8_t table, int16_t field) {
  DefaultStep s;
  s.op = StepOp::kCreateChild, s.table = table, s.field = field;
  return s;
}
// The field belongs to the object itself, so target stays kSelf; the last new child is only the
// value. It has to follow the Child step it refers to, before another Child step.
constexpr DefaultStep LinkChild(int16_t field, TSetMode mode = N) {
  DefaultStep s;
  s.op = StepOp::kLinkChild, s.field = field, s.kind = kLink, s.mode = mode;
  return s;
}
// Carries no field id: field stays -1, so the code that runs the step has to find the child's name
// field by the op alone.
constexpr DefaultStep NameChild(std::string_view name) {
  DefaultStep s;
  s.op = StepOp::kNameChild, s.target = StepTarget::kLastChild, s.text = name;
  return s;
}
// Takes a finished step by value and turns it towards the last new child. The field id must then
// be one of the child's table, as in OnChild(String(InterfaceClassName, "Inventory")), where the
// object itself is the game.
constexpr DefaultStep OnChild(DefaultStep s) {
  s.target = StepTarget::kLastChild;
  return s;
}

using namespace id;

// ---- the game object ----

constexpr DefaultStep kGameOnCreate[] = {
    Child(table::Loadings, GameLoading),
    Int(GameFadeDelay, 600),
    Int(GameFadeEffect, 3),
    Point(GameWindowResolution, 640, 480),
    Int(GameScrollSpeed, 300),
    Int(GameHoldTime, 600),
    Int(GameMinificationFilter, 0),
    Int(GameMagnificationFilter, 0),
    Int(GameLeftClickBehaviour, 1),
    Int(GameLeftHoldBehaviour, 0),
    Int(GameMiddleClickBehaviour, 0),
    Int(GameRightClickBehaviour, 0),
    Child(table::Languages, GameLanguages),
    LinkChild(GameStandardLanguage),
    Int(GameCommandBehaviour, 2),
    Bool(GameAlwaysAllowSkipText, false),
    Int(GameDrawActionText, 1),
    Int(GameSceneComposedFiles, 0),
    Int(GameCharacterComposedFiles, 0),
    Int(GameInterfaceComposedFiles, 0),
    Int(GameGameComposedFiles, 0),
    Int(GameMovieComposedFiles, 2),
    Int(GameSpeakerTextAlignment, 0),
    Int(GameTextAlignment, 2),
    Bool(GameKeepCharacterSpritesDuringMenus, true),
    Int(GameDisableInteractionDuringAnim, 0),
    Bool(GameAutoHideInterfacesInMenu, true),
    Child(table::InterfaceClasses, GameInterfaceClasses),
    OnChild(String(InterfaceClassName, "MainInterface")),
    Child(table::InterfaceClasses, GameInterfaceClasses),
    OnChild(String(InterfaceClassName, "Inventory")),
    Child(table::InterfaceClasses, GameInterfaceClasses),
    OnChild(String(InterfaceClassName, "SecondaryInterface")),
    Child(table::InterfaceClasses, GameInterfaceClasses),
    OnChild(String(InterfaceClassName, "OptionsInterface")),
    Child(table::InterfaceClasses, GameInterfaceClasses),
    OnChild(String(InterfaceClassName, "Miscellaneous")),
    Int(GamePictureCacheSize, 40),
    Int(GameCursorHorizontalScrollDistance, 5),
    Int(GameCursorVerticalScrollDistance, 5),
    Int(GamePreloadPicThreads, 3),
    Int(GamePreloadedPicBufferSize, 16384),
    Int(GamePicBufferSize, 120000),
    Int(SpeakerSoundPanFactor, 8),
    Bool(GameExecuteCalledActionImmediately, true),
    // then GameId from the random generator (DefaultsCode::kGameId)
};

// Also overrides what a project file stored (GameQuake, the subtitle position).
constexpr DefaultStep kGameStateDefaults[] = {
    Int(GameTextOutput, 0, S),
    Int(GameObjectTextOutput, 0, S),
    Bool(GameHideCursor, false, S),
    Bool(GameHideInterfaces, false, S),
    Bool(GameQuake, false, S),
    Int(GameTextSpeed, 100, S),
    Point(GameVideoSubtitlePosition, -1, -1, S),
    Int(GameShaderExclude, 0, S),
    Int(GameOverlayVisibility, 0, S),
    Int(GameOverlayColor, 0, S),
};

// ---- world ----

constexpr DefaultStep kSceneOnCreate[] = {
    Child(table::Texts, SceneName), Bool(SceneScrollOnEdges, false), Int(SceneMusicVolume, 0),
    Int(SceneMusicBalance, 0),      Int(SceneSavegameScrollStep, 1),
};
// Neither field appears in kSceneOnCreate, so of the two scene lists only this one gives them a
// value.
constexpr DefaultStep kSceneState[] = {
    Int(SceneBrightness, 100),
    Int(SceneShaderSet, -1),
};

// The name is an owned object of the Texts table and not a plain string, so it is made with a
// Child step.
constexpr DefaultStep kObjectOnCreate[] = {
    Child(table::Texts, ObjectName),
    Int(ObjectScrollFactorX, 100),
    Int(ObjectScrollFactorY, 100),
};
// The scales are float factors with 1.0f as the neutral value, unlike the visibilities, which are
// integers starting at 100. No field here is also set by kObjectOnCreate.
constexpr DefaultStep kObjectState[] = {
    Int(ObjectVisibility, 100),  Int(ObjectDestVisibility, 100),      Point(ObjectOffset, 0, 0),
    Float(ObjectRotation, 0.0f), Point(ObjectRotationCenter, -1, -1), Int(ObjectShaderSet, -1),
    Float(ObjectScale, 1.0f),    Float(ObjectScaleX, 1.0f),           Float(ObjectScaleY, 1.0f),
    Int(ObjectMatrixId, 1),
};

// LinkChild must come directly after the outfit's Child step. With another Child step between
// them, CharacterCurrentOutfit would be linked to that other object instead of the outfit.
constexpr DefaultStep kCharacterOnCreate[] = {
    Child(table::Texts, CharacterName),
    Child(table::Outfits, CharacterOutfits),
    LinkChild(CharacterCurrentOutfit),
    Bool(CharacterScale, true, S),
    Int(CharacterScaleFactor, 100, S),
    Int(CharacterDialogVerticalSpace, 10, S),
    Point(CharacterActionDestPosition, -1, -1, S),
};
// Visibility and destination visibility are equal and the remaining time is 0, so the character
// starts with no change of visibility under way. The last three steps have no mode argument and
// are therefore N steps, unlike the silent ones above them.
constexpr DefaultStep kCharacterState[] = {
    Bool(CharacterActive, true, S),
    Int(CharacterAnimIndex, 0, S),
    Int(CharacterVisibility, 100, S),
    Int(CharacterDestVisibility, 100, S),
    Int(CharacterTimeToDestVisibility, 0, S),
    Int(CharacterDirection, 0, S),
    Int(CharacterFollowReachDistance, -1, S),
    Int(CharacterTint, -1, S),
    Float(CharacterSize, 100.0f, S),
    Int(CharacterMatrixId, 1),
    Int(CharacterShaderSet, -1),
    Bool(CharacterLightmapActive, true),
};

// Directions: 270 front, 90 back, 180 left, 0 right.
#define KES_OUTFIT_ANIMATION(list, direction, name) \
  Child(table::Animations, list), OnChild(Int(AnimationDirection, direction)), NameChild(name)

// Each KES_OUTFIT_ANIMATION line expands to three steps: create the animation in the given list,
// set its direction, name it. The first one makes a child in OutfitWalkAnimations, sets its
// AnimationDirection to 270 and names it "front". The three must stay together, since the last two
// act on whatever child was made last. The eight lines give four walking and four standing
// animations.
constexpr DefaultStep kOutfitOnCreate[] = {
    Int(OutfitCharacterSpeed, 350),
    Bool(OutfitSlideWalkAnimation, true),
    KES_OUTFIT_ANIMATION(OutfitWalkAnimations, 270, "front"),
    KES_OUTFIT_ANIMATION(OutfitWalkAnimations, 90, "back"),
    KES_OUTFIT_ANIMATION(OutfitWalkAnimations, 180, "left"),
    KES_OUTFIT_ANIMATION(OutfitWalkAnimations, 0, "right"),
    KES_OUTFIT_ANIMATION(OutfitStandingAnimations, 270, "front"),
    KES_OUTFIT_ANIMATION(OutfitStandingAnimations, 90, "back"),
    KES_OUTFIT_ANIMATION(OutfitStandingAnimations, 180, "left"),
    KES_OUTFIT_ANIMATION(OutfitStandingAnimations, 0, "right"),
    Int(OutfitCameraHeight, 0),
    Int(OutfitCameraAngle, 0),
    Float(OutfitLightPosX, 1.0f),
    Float(OutfitLightPosY, 1.0f),
    Float(OutfitLightPosZ, 1.0f),
    Int(OutfitLightColor, 0x8E9999),
    Int(OutfitModelScaleFactor, 100),
    Int(OutfitModelShadowVisibility, 50),
    Int(OutfitModelShadow, 2),
    Bool(OutfitModelUseToonShading, false),
    Int(OutfitModelToonNuances, 3),
    Bool(OutfitModelShowOutline, false),
    Int(OutfitModelOutlineColor, 0),
    Int(OutfitModelOutlineWidth, 5),
    Int(OutfitAmbientLightColor, 0x667F7F),
    Int(OutfitModelAmbientOcclusion, 50),
    Int(OutfitRandomMinTime, 10000),
    Int(OutfitRandomMaxTime, 30000),
    Int(OutfitModelTurnSpeed, 100),
};

#undef KES_OUTFIT_ANIMATION

// ---- interface, texts and state ----

constexpr DefaultStep kInterfaceOnCreate[] = {
    Int(InterfaceDisplacement, 1, S), Int(InterfaceScrollStepSize, 1, S), Bool(InterfaceVisible, true, S),
    // then the first interface class (DefaultsCode::kInterfaceClass)
};
// InterfaceVisible is set here as well as in kInterfaceOnCreate. As these steps run after a
// project file was read, an interface stored as invisible becomes visible again.
constexpr DefaultStep kInterfaceState[] = {
    Bool(InterfaceVisible, true, S),         Int(InterfaceVisibility, 100, S),
    Int(InterfaceDestVisibility, 100, S),    Int(InterfaceTimeToDestVisibility, 0, S),
    Int(InterfaceItemsScrollPosition, 0, S), Int(InterfaceMatrixId, 1),
};

// The two texts and the two sprites are each owned through a field of their own, so the order of
// these four steps does not decide which child ends up where.
constexpr DefaultStep kButtonOnCreate[] = {
    Child(table::Texts, ButtonName),
    Child(table::Texts, ButtonConjunction),
    Child(table::Sprites, ButtonActiveSprite),
    Child(table::Sprites, ButtonInactiveSprite),
    Int(ButtonType, 4),
    Int(ButtonCommandType, 0),
    Int(ButtonUse, 2),
    Bool(ButtonDraggable, false),
};
// For the fields that buttons share with objects, these are the values of kObjectState;
// destination visibility and offset have no counterpart here.
constexpr DefaultStep kButtonState[] = {
    Int(ButtonVisibility, 100), Float(ButtonRotation, 0.0f), Point(ButtonRotationCenter, -1, -1),
    Int(ButtonShaderSet, -1),   Float(ButtonScale, 1.0f),    Float(ButtonScaleX, 1.0f),
    Float(ButtonScaleY, 1.0f),  Int(ButtonMatrixId, 1),
};

// White text with a black border. The alphabet holds 62 characters (26 + 26 + 10), without a
// space, whose width has its own field. FontLineWidth gets a value even though automatic line
// breaks start switched off.
constexpr DefaultStep kFontOnCreate[] = {
    Bool(FontTrueTypeFont, false),
    Float(FontSize, 12.0f),
    Int(FontColor, 0xFFFFFF),
    Bool(FontBorder, true),
    Int(FontBorderColor, 0),
    Float(FontBorderSize, 2.0f),
    Bool(FontShadow, true),
    Point(FontShadowOffset, 1, 1),
    String(FontAlphabet, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
    Int(FontLetterSpacing, -4),
    Int(VerticalLetterSpacing, 3),
    Int(FontSpaceWidth, 10),
    Bool(FontAutoLineBreak, false),
    Int(FontLineWidth, 100),
};

constexpr DefaultStep kCursorOnCreate[] = {
    Child(table::Animations, CursorActiveAnimation),
    Child(table::Animations, CursorInactiveAnimation),
};

// Belongs to the ActiveTexts table despite the field's prefix; the Texts table has no steps at
// all.
constexpr DefaultStep kActiveTextOnCreate[] = {
    Bool(TextActive, false),
};

constexpr DefaultStep kConditionOnCreate[] = {
    Bool(ConditionIsVariable, true),
    Int(ConditionOperator, 0),
};

// ---- actions, animations, dialogs ----

constexpr DefaultStep kActionPartOnCreate[] = {
    Int(ActionPartCommand, 0, S),
    Int(ActionPartAltInt, 0, S),
    Int(ActionPartAltInt2, 0, S),
    Int(ActionPartInt, 0, S),
};

// The part index starts at -1 and not 0, so a new active action does not yet point at its first
// part.
constexpr DefaultStep kActiveActionOnCreate[] = {
    Int(ActionActionPartIndex, -1, S),
    Int(ActionContinueWaitForEndIfElse, 0, S),
    Bool(ActionTimerStarted, false, S),
    Bool(ActionActionPartStarted, false, S),
};

// Applies to every new animation, whatever owns it, so outfits and cursors set only what differs,
// such as the direction.
constexpr DefaultStep kAnimationOnCreate[] = {
    Point(AnimationPosition, 0, 0, S),
    Int(AnimationPause, 20, S),
    Int(AnimationNumberOfLoops, 1, S),
    Int(AnimationReplay, 0, S),
};

// As with the part index of active actions, -1 keeps the current sprite index off the first
// sprite, which would be 0.
constexpr DefaultStep kActiveAnimationOnCreate[] = {
    Bool(PlayOppositeDirection, false, S),
    Int(AnimationCurrentSpriteIndex, -1, S),
    Bool(AnimationPreloaded, false, S),
    Bool(AnimationActive, false, S),
    Int(FrameCount, 0, S),
    Float(AnimationSize, -1.0f, S),
    Int(AnimationWaitingTime, 0, S),
    Bool(AnimationStartedByUser, false, S),
};

constexpr DefaultStep kAnimationFrameOnCreate[] = {
    Int(AnimationFrameSoundVolume, 100),
    Int(AnimationFrameSoundBalance, 0),
};

// DialogPartAvailable is left to kDialogPartState, so that it is also set on parts that were read
// from a project file.
constexpr DefaultStep kDialogPartOnCreate[] = {
    Int(DialogPartReturn, 0),
    Child(table::Texts, DialogPartText),
    Child(table::Texts, DialogPartAnswerText),
    Child(table::Texts, DialogPartAltText),
};
// Every dialog part starts a game available; a savegame restores the state.
constexpr DefaultStep kDialogPartState[] = {
    Bool(DialogPartAvailable, true, S),
};

constexpr DefaultStep kCommentSetEntryOnCreate[] = {
    Child(table::Texts, CommentSetEntryText),
};

// The execution type is written after the action was created, so 29 replaces whatever type its
// creation gave it. The AnyLink step is not wrapped in OnChild and so sets the link on the area
// action itself.
constexpr DefaultStep kAreaActionOnCreate[] = {
    Child(table::Actions, AreaActionAction),
    OnChild(Int(ActionExecutionType, 29, S)),
    AnyLink(AreaActionCharacter, S),
};

// ---- particles, scripts, audio, blocks ----

constexpr DefaultStep kParticleContainerOnCreate[] = {
    Int(ParticleContainerLeadTime, 0),
    Float(ParticleContainerCameraZPosition, -3.0f),
    Float(ParticleContainerCameraZoom, 2.0f / 3.0f),
};

constexpr DefaultStep kScriptOnCreate[] = {
    Int(ScriptType, 1),
};

// Uses the constexpr texts and not kDefaultFragmentShader and kDefaultVertexShader, because those
// are merely const and cannot be read while a constexpr list is built. Both pairs view the same
// text.
constexpr DefaultStep kShaderOnCreate[] = {
    String(ShaderFS, kFragmentShaderText, S),
    String(ShaderVS, kVertexShaderText, S),
};

constexpr DefaultStep kBlockOnCreate[] = {
    Bool(BlockActive, true),
    Int(BlockType, 0),
};

constexpr DefaultStep kCurveOnCreate[] = {
    Int(CurveType, 0),
};

constexpr DefaultStep kComponentOnCreate[] = {
    Int(ComponentType, 0),
};

// An empty span, so code that loops over a table's steps needs no special case for tables without
// any.
constexpr std::span<const DefaultStep> kNothing;

// The position matters: FindTableDefaults takes table n from entry n + 1 without comparing the
// table member, so Fonts (3) must be the fifth entry. Tables without steps still need their line.
// An entry without a fourth value gets DefaultsCode::kNone.
const TableDefaults kDefaults[] = {
    {table::Game, kGameOnCreate, kGameStateDefaults, DefaultsCode::kGameId},
    {table::Characters, kCharacterOnCreate, kCharacterState},
    {table::Interfaces, kInterfaceOnCreate, kInterfaceState, DefaultsCode::kInterfaceClass},
    {table::Buttons, kButtonOnCreate, kButtonState},
    {table::Fonts, kFontOnCreate, kNothing},
    {table::Scenes, kSceneOnCreate, kSceneState},
    {table::Points, kNothing, kNothing},
    {table::Objects, kObjectOnCreate, kObjectState},
    {table::Actions, kNothing, kNothing, DefaultsCode::kActionByParent},
    {table::ActionParts, kActionPartOnCreate, kNothing},
    {table::Animations, kAnimationOnCreate, kNothing},
    {table::Conditions, kConditionOnCreate, kNothing},
    {table::Dialogs, kNothing, kNothing},
    {table::DialogParts, kDialogPartOnCreate, kDialogPartState},
    {table::Sprites, kNothing, kNothing},
    {table::Texts, kNothing, kNothing},
    {table::Cursors, kCursorOnCreate, kNothing},
    {table::CommentSets, kNothing, kNothing},
    {table::Outfits, kOutfitOnCreate, kNothing},
    {table::Languages, kNothing, kNothing},
    {table::TextLanguages, kNothing, kNothing},
    {table::Values, kNothing, kNothing},
    {table::Loadings, kNothing, kNothing},
    {table::Particles, kNothing, kNothing},
    {table::ParticleContainers, kParticleContainerOnCreate, kNothing},
    {table::ActiveTexts, kActiveTextOnCreate, kNothing},
    {table::ActiveActions, kActiveActionOnCreate, kNothing},
    {table::ActiveAnimations, kActiveAnimationOnCreate, kNothing},
    {table::CommentSetEntries, kCommentSetEntryOnCreate, kNothing},
    {table::AnimationFrames, kAnimationFrameOnCreate, kNothing},
    {table::WaySystems, kNothing, kNothing},
    {table::Scripts, kScriptOnCreate, kNothing},
    {table::InterfaceClasses, kNothing, kNothing},
    {table::ActionAreas, kNothing, kNothing},
    {table::AreaActions, kAreaActionOnCreate, kNothing},
    {table::ScriptVariables, kNothing, kNothing},
    {table::Models, kNothing, kNothing},
    {table::Shaders, kShaderOnCreate, kNothing},
    {table::AudioBusses, kNothing, kNothing},
    {table::Events, kNothing, kNothing},
    {table::Plugins, kNothing, kNothing},
    {table::BlockContainers, kNothing, kNothing},
    {table::Blocks, kBlockOnCreate, kNothing},
    {table::Curves, kCurveOnCreate, kNothing},
    {table::Components, kComponentOnCreate, kNothing},
};

// 44 tables plus the game object make 45 entries. This catches a missing or extra line but not two
// swapped ones.
static_assert(std::size(kDefaults) == kGameTableCount + 1);

}  // namespace

// The span views a static array, so it stays valid for the whole run; its first entry is the game
// object's.
std::span<const TableDefaults> AllTableDefaults() { return kDefaults; }

// The shift by one makes room for the game object: -1 gives entry 0 and 43 gives entry 44, while
// 44 and kNoLinkTable (-2) give null. The result points into the static array and must not be
// deleted.
const TableDefaults* FindTableDefaults(int tableIndex) {
  if (tableIndex < -1 || tableIndex >= kGameTableCount) return nullptr;
  return &kDefaults[tableIndex + 1];
}

}  // namespace schema

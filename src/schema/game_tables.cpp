// The field lists of the game object and of the 44 game tables, and each
// table's type-group parameters. Rows are in definition order: that order
// decides the value offsets of an object's blocks, so never sort or reorder.
// Ranges are {from, to} with the end exclusive and -1 open.
#include "schema/schema_data.h"

#include "schema/game_ids.h"

namespace schema {

namespace {

// The columns are field id, value kind, file mode, version range in project files, version range
// in savegames, and the table a link leads to. A range of {23, 171} covers versions 23 to 170. A
// kBothFiles row uses its two ranges apart: GameVideoSubtitleFont with {151, -1} and {150, 151} is
// in project files from 151 on, but in savegames of version 150 alone. kNoLinkTable on a link row,
// as for GameFirstScene, means that the schema names no target table, so code that needs a certain
// kind of object has to test the target itself.
constexpr FieldDef kGameFields[] = {
    {id::GameId, kString, kProjectFiles, {35, -1}, {-1, -1}, kNoLinkTable},
    {id::GameSaveGameName, kString, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameSceneLinks, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Scenes},
    {id::GameCharacterLinks, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Characters},
    {id::GameInterfaces, kLinkList, kProjectFiles, {99, -1}, {-1, -1}, table::Interfaces},
    {id::GameFontLinks, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Fonts},
    {id::GameLanguages, kLinkList, kProjectFiles, {23, -1}, {-1, -1}, table::Languages},
    {id::GameFirstScene, kLink, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameItems, kLinkList, kProjectFiles, {26, -1}, {-1, -1}, table::Objects},
    {id::GameLoading, kLink, kProjectFiles, {26, -1}, {-1, -1}, kNoLinkTable},
    {id::GameDescription, kString, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameAbout, kString, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameWindowResolution, kPoint, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameCursors, kLinkList, kProjectFiles, {8, -1}, {-1, -1}, table::Cursors},
    {id::GameIntro, kPath, kProjectFiles, {15, -1}, {-1, -1}, kNoLinkTable},
    {id::GameCommandBehaviour, kInt, kBothFiles, {21, -1}, {100, -1}, kNoLinkTable},
    {id::GameFadeDelay, kInt, kBothFiles, {17, -1}, {47, -1}, kNoLinkTable},
    {id::GameScrollSpeed, kInt, kBothFiles, {22, -1}, {100, -1}, kNoLinkTable},
    {id::GameFullScreenIntro, kBool, kProjectFiles, {22, -1}, {-1, -1}, kNoLinkTable},
    {id::GameFirstCharacter, kLink, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::GameRightMouseClick, kInt, kBothFiles, {23, 171}, {100, 171}, kNoLinkTable},
    {id::GameDraggableItems, kBool, kBothFiles, {23, -1}, {100, -1}, kNoLinkTable},
    {id::GameStandardLanguage, kLink, kBothFiles, {23, -1}, {100, -1}, kNoLinkTable},
    {id::GameActions, kLinkList, kProjectFiles, {23, -1}, {-1, -1}, table::Actions},
    {id::GameStartAction, kLink, kProjectFiles, {34, -1}, {-1, -1}, kNoLinkTable},
    {id::GameRightClickAction, kLink, kProjectFiles, {24, -1}, {-1, -1}, kNoLinkTable},
    {id::GameReserved, kString, kProjectFiles, {35, -1}, {-1, -1}, kNoLinkTable},
    {id::GameHoldTime, kInt, kBothFiles, {37, -1}, {100, -1}, kNoLinkTable},
    {id::GameLeftMouseDblClick, kInt, kBothFiles, {37, 171}, {100, 171}, kNoLinkTable},
    {id::GameLeftDblClickAction, kLink, kProjectFiles, {37, -1}, {-1, -1}, kNoLinkTable},
    {id::GameLeftMouseHold, kInt, kBothFiles, {37, 171}, {100, 171}, kNoLinkTable},
    {id::GameLeftHoldAction, kLink, kProjectFiles, {37, -1}, {-1, -1}, kNoLinkTable},
    {id::GameLeftMouseHolding, kInt, kBothFiles, {39, 171}, {100, 171}, kNoLinkTable},
    {id::GameLeftHoldingAction, kLink, kProjectFiles, {39, -1}, {-1, -1}, kNoLinkTable},
    {id::GameParticleContainerLinks, kLinkList, kProjectFiles, {41, -1}, {-1, -1}, table::ParticleContainers},
    {id::GameFadeEffect, kInt, kBothFiles, {44, -1}, {47, -1}, kNoLinkTable},
    {id::GameMinificationFilter, kInt, kProjectFiles, {45, -1}, {-1, -1}, kNoLinkTable},
    {id::GameMagnificationFilter, kInt, kProjectFiles, {45, -1}, {-1, -1}, kNoLinkTable},
    {id::GameCurrentCharacter, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameCurrentScene, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameScrollPosition, kPoint, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameScrollToPoint, kPoint, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameScrollTo, kBool, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameScrollDirectionHorizontal, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameScrollDirectionVertical, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameWaitForDialogSelection, kBool, kSavegames, {-1, -1}, {-1, 99}, kNoLinkTable},
    {id::GameDialog, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameCurrentText, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameBackgroundTexts, kLinkList, kSavegames, {-1, -1}, {1, 99}, kNoLinkTable},
    {id::GameAutoHideInterfacesInMenu, kBool, kBothFiles, {100, -1}, {100, -1}, kNoLinkTable},
    {id::GameHideInterfaces, kBool, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameHideCursor, kBool, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameDialogAction, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameCurrentDialogAction, kLink, kSavegames, {-1, -1}, {99, -1}, kNoLinkTable},
    {id::GameDestinationCommand, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameDestinationItem, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameDestinationItemPicked, kBool, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameDestinationEvent, kInt, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::GameSavedObject, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::GameSceneBrightness, kInt, kSavegames, {-1, -1}, {47, 99}, kNoLinkTable},
    {id::GameObjectSaved, kBool, kSavegames, {-1, -1}, {-1, 47}, kNoLinkTable},
    {id::GameScrollCenterCharacter, kBool, kSavegames, {-1, -1}, {50, -1}, kNoLinkTable},
    {id::GameScrollCharacter, kLink, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::GameLeftMouseClick, kInt, kProjectFiles, {51, 171}, {-1, -1}, kNoLinkTable},
    {id::GameLeftClickAction, kLink, kProjectFiles, {51, -1}, {-1, -1}, kNoLinkTable},
    {id::GameAlwaysAllowSkipText, kBool, kBothFiles, {52, -1}, {100, -1}, kNoLinkTable},
    {id::GameExecuteActionsDuringDialog, kBool, kBothFiles, {55, -1}, {100, -1}, kNoLinkTable},
    {id::GameHiddenDialog, kLink, kSavegames, {-1, -1}, {56, -1}, kNoLinkTable},
    {id::GameAlignCharacterOnImExecution, kBool, kProjectFiles, {58, -1}, {-1, -1}, kNoLinkTable},
    {id::GameTextOutput, kInt, kSavegames, {-1, -1}, {59, -1}, kNoLinkTable},
    {id::GameComposedFile, kPath, kBothFiles, {99, -1}, {169, -1}, kNoLinkTable},
    {id::GameSceneComposedFiles, kInt, kProjectFiles, {99, -1}, {-1, -1}, kNoLinkTable},
    {id::GameSceneComposedFile, kPath, kProjectFiles, {99, -1}, {-1, -1}, kNoLinkTable},
    {id::GameCharacterComposedFiles, kInt, kProjectFiles, {100, -1}, {-1, -1}, kNoLinkTable},
    {id::GameCharacterComposedFile, kPath, kProjectFiles, {100, -1}, {-1, -1}, kNoLinkTable},
    {id::GameMovieComposedFiles, kInt, kProjectFiles, {100, -1}, {-1, -1}, kNoLinkTable},
    {id::GameMovieComposedFile, kPath, kProjectFiles, {100, -1}, {-1, -1}, kNoLinkTable},
    {id::GameVersion, kString, kProjectFiles, {100, -1}, {-1, -1}, kNoLinkTable},
    {id::GameActiveCommand, kLink, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::GameDrawActionText, kInt, kBothFiles, {99, -1}, {116, -1}, kNoLinkTable},
    {id::GameActionTextFont, kLink, kBothFiles, {99, -1}, {139, -1}, kNoLinkTable},
    {id::GameActionTextRect, kRect, kProjectFiles, {99, -1}, {-1, -1}, kNoLinkTable},
    {id::GameQuake, kBool, kProjectFiles, {99, -1}, {-1, -1}, kNoLinkTable},
    {id::GameQuakeForce, kInt, kSavegames, {-1, -1}, {99, -1}, kNoLinkTable},
    {id::GameQuakeSpeed, kInt, kSavegames, {-1, -1}, {99, -1}, kNoLinkTable},
    {id::GameSpeakerTextAlignment, kInt, kBothFiles, {99, -1}, {99, -1}, kNoLinkTable},
    {id::GameTextAlignment, kInt, kBothFiles, {99, -1}, {99, -1}, kNoLinkTable},
    {id::GameCutsceneAction, kLink, kSavegames, {-1, -1}, {99, -1}, kNoLinkTable},
    {id::GameKeepCharacterSpritesDuringMenus, kBool, kProjectFiles, {99, -1}, {-1, -1}, kNoLinkTable},
    {id::GameDisableInteractionDuringAnim, kInt, kProjectFiles, {99, -1}, {-1, -1}, kNoLinkTable},
    {id::GameTextSpeed, kInt, kSavegames, {-1, -1}, {99, -1}, kNoLinkTable},
    {id::GameScriptLinks, kLinkList, kProjectFiles, {100, -1}, {-1, -1}, table::Scripts},
    {id::GameInterfaceClasses, kLinkList, kProjectFiles, {114, -1}, {-1, -1}, table::InterfaceClasses},
    {id::GameHorizontalScrollDistance, kInt, kSavegames, {-1, -1}, {119, -1}, kNoLinkTable},
    {id::GameVerticalScrollDistance, kInt, kSavegames, {-1, -1}, {119, -1}, kNoLinkTable},
    {id::GamePictureCacheSize, kInt, kProjectFiles, {118, -1}, {-1, -1}, kNoLinkTable},
    {id::GameInterfaceComposedFiles, kInt, kProjectFiles, {119, -1}, {-1, -1}, kNoLinkTable},
    {id::GameInterfaceComposedFile, kPath, kProjectFiles, {119, -1}, {-1, -1}, kNoLinkTable},
    {id::GameGameComposedFiles, kInt, kProjectFiles, {121, -1}, {-1, -1}, kNoLinkTable},
    {id::GameGameComposedFile, kPath, kProjectFiles, {121, -1}, {-1, -1}, kNoLinkTable},
    {id::GameObjectFont, kLink, kProjectFiles, {125, -1}, {-1, -1}, kNoLinkTable},
    {id::GameUsedItem, kLink, kSavegames, {-1, -1}, {126, -1}, kNoLinkTable},
    {id::GameCurrentObject, kLink, kSavegames, {-1, -1}, {126, -1}, kNoLinkTable},
    {id::GameCursorHorizontalScrollDistance, kInt, kSavegames, {-1, -1}, {132, -1}, kNoLinkTable},
    {id::GameCursorVerticalScrollDistance, kInt, kSavegames, {-1, -1}, {132, -1}, kNoLinkTable},
    {id::GameVideosEncrypted, kBool, kProjectFiles, {134, -1}, {-1, -1}, kNoLinkTable},
    {id::GameCompanyName, kString, kProjectFiles, {136, -1}, {-1, -1}, kNoLinkTable},
    {id::GameGameName, kString, kProjectFiles, {136, -1}, {-1, -1}, kNoLinkTable},
    {id::GameObjectTextOutput, kInt, kSavegames, {-1, -1}, {59, -1}, kNoLinkTable},
    {id::GameModelLinks, kLinkList, kProjectFiles, {141, 144}, {-1, -1}, table::Models},
    {id::GameUsedItemPicked, kBool, kSavegames, {-1, -1}, {146, -1}, kNoLinkTable},
    {id::GamePreloadPicThreads, kInt, kProjectFiles, {147, -1}, {-1, -1}, kNoLinkTable},
    {id::GamePreloadedPicBufferSize, kInt, kProjectFiles, {147, -1}, {-1, -1}, kNoLinkTable},
    {id::GamePicBufferSize, kInt, kProjectFiles, {147, -1}, {-1, -1}, kNoLinkTable},
    {id::GameVideoSubtitleFont, kLink, kBothFiles, {151, -1}, {150, 151}, kNoLinkTable},
    {id::GameVideoSubtitlePosition, kPoint, kBothFiles, {151, -1}, {150, 151}, kNoLinkTable},
    {id::GameVideoSubtitleLanguage, kString, kBothFiles, {151, -1}, {150, 151}, kNoLinkTable},
    {id::GameVideoAudioLanguage, kString, kBothFiles, {151, -1}, {150, 151}, kNoLinkTable},
    {id::GamePreallocatedTextures3Bpt, kInt, kProjectFiles, {151, 154}, {-1, -1}, kNoLinkTable},
    {id::GamePreallocatedTextures4Bpt, kInt, kProjectFiles, {151, 154}, {-1, -1}, kNoLinkTable},
    {id::GamePreallocatedTextures, kInt, kProjectFiles, {154, -1}, {-1, -1}, kNoLinkTable},
    {id::GameNearestNeighborInterpolation, kBool, kProjectFiles, {156, -1}, {-1, -1}, kNoLinkTable},
    {id::GameSpeechLanguage, kLink, kSavegames, {-1, -1}, {162, -1}, kNoLinkTable},
    {id::SpeakerSoundPanFactor, kInt, kBothFiles, {173, -1}, {164, -1}, kNoLinkTable},
    {id::GameRegisteredEventHandlers, kString, kSavegames, {-1, -1}, {166, -1}, kNoLinkTable},
    {id::GameShowBlackScreenAfterVideo, kBool, kBothFiles, {169, -1}, {169, -1}, kNoLinkTable},
    {id::GameSavegameScreenshot, kPath, kProjectFiles, {170, -1}, {-1, -1}, kNoLinkTable},
    {id::GameMiddleClickAction, kLink, kProjectFiles, {171, -1}, {-1, -1}, kNoLinkTable},
    {id::GameMouseWheelUpAction, kLink, kProjectFiles, {171, -1}, {-1, -1}, kNoLinkTable},
    {id::GameMouseWheelDownAction, kLink, kProjectFiles, {171, -1}, {-1, -1}, kNoLinkTable},
    {id::GameLeftHoldBehaviour, kInt, kProjectFiles, {173, -1}, {-1, -1}, kNoLinkTable},
    {id::GameMiddleClickBehaviour, kInt, kProjectFiles, {173, -1}, {-1, -1}, kNoLinkTable},
    {id::GameRightClickBehaviour, kInt, kProjectFiles, {173, -1}, {-1, -1}, kNoLinkTable},
    {id::GameShaderExclude, kInt, kSavegames, {-1, -1}, {173, -1}, kNoLinkTable},
    {id::GameVideoPauseScreen, kPath, kProjectFiles, {175, -1}, {-1, -1}, kNoLinkTable},
    {id::GameExecuteCalledActionImmediately, kBool, kProjectFiles, {177, -1}, {-1, -1}, kNoLinkTable},
    {id::GameContainers, kStringList, kProjectFiles, {180, -1}, {-1, -1}, kNoLinkTable},
    {id::GameBuildRules, kStringList, kProjectFiles, {180, -1}, {-1, -1}, kNoLinkTable},
    {id::GameIconFile, kPath, kProjectFiles, {181, -1}, {-1, -1}, kNoLinkTable},
    {id::GameBuildOptions, kString, kProjectFiles, {181, -1}, {-1, -1}, kNoLinkTable},
    {id::GameShaderLinks, kLinkList, kProjectFiles, {181, -1}, {-1, -1}, table::Shaders},
    {id::GameSmoothScrolling, kBool, kProjectFiles, {183, -1}, {-1, -1}, kNoLinkTable},
    {id::GameAudioMixLinks, kLinkList, kProjectFiles, {184, -1}, {-1, -1}, table::AudioBusses},
    {id::GameAudioContainerLinks, kLinkList, kProjectFiles, {184, -1}, {-1, -1}, table::AudioBusses},
    {id::GameOverlayVisibility, kInt, kSavegames, {-1, -1}, {186, -1}, kNoLinkTable},
    {id::GameOverlayColor, kInt, kSavegames, {-1, -1}, {186, -1}, kNoLinkTable},
    {id::GameSaveNameOffsetY, kInt, kProjectFiles, {186, -1}, {-1, -1}, kNoLinkTable},
    {id::GameDefaultSpeechBus, kLink, kBothFiles, {188, -1}, {188, -1}, kNoLinkTable},
    {id::GameDefaultSoundBus, kLink, kBothFiles, {188, -1}, {188, -1}, kNoLinkTable},
    {id::GameWalksoundBus, kLink, kBothFiles, {188, -1}, {188, -1}, kNoLinkTable},
    {id::GameDefaultMusicBus, kLink, kBothFiles, {188, -1}, {188, -1}, kNoLinkTable},
    {id::GameCursor, kLink, kBothFiles, {188, -1}, {188, -1}, kNoLinkTable},
    {id::GameCustomActionParts, kStringList, kProjectFiles, {188, -1}, {-1, -1}, kNoLinkTable},
    {id::GamePlugins, kLinkList, kProjectFiles, {189, -1}, {-1, -1}, table::Plugins},
    {id::GameBlockContainers, kLinkList, kProjectFiles, {192, -1}, {-1, -1}, table::BlockContainers},
    {id::GameWaitCursor, kLink, kBothFiles, {193, -1}, {193, -1}, kNoLinkTable},
    {id::GameBehaviours, kLinkList, kProjectFiles, {195, -1}, {-1, -1}, table::Blocks},
    {id::GameLeftClickBehaviour, kInt, kProjectFiles, {196, -1}, {-1, -1}, kNoLinkTable},
};

// Some savegame fields hand over to others without a gap or an overlap. CharacterAlpha,
// CharacterDestAlpha and CharacterTimeToDestAlpha end at 100, where the three Visibility fields
// begin: a savegame of version 99 has the first three, one of version 100 the others. In the same
// way CharacterInterfaceWithItems covers 100 to 113 and CharacterItems starts at 114. If one end
// of such a pair is moved, the other has to move with it, or a version gets both fields or
// neither.
constexpr FieldDef kCharactersFields[] = {
    {id::CharacterName, kLink, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterWalkingSound, kPath, kBothFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterInterfaces, kLinkList, kProjectFiles, {2, -1}, {-1, -1}, table::Interfaces},
    {id::CharacterFont, kLink, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterCurrentOutfit, kLink, kBothFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterCurrentCommentSet, kLink, kBothFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterDialogCursor, kLink, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterDialogs, kLinkList, kProjectFiles, {23, -1}, {-1, -1}, table::Dialogs},
    {id::CharacterTexts, kLinkList, kProjectFiles, {23, 32}, {-1, -1}, table::Texts},
    {id::CharacterActions, kLinkList, kProjectFiles, {23, -1}, {-1, -1}, table::Actions},
    {id::CharacterOutfits, kLinkList, kProjectFiles, {23, -1}, {-1, -1}, table::Outfits},
    {id::CharacterCommentSets, kLinkList, kProjectFiles, {23, -1}, {-1, -1}, table::CommentSets},
    {id::CharacterStartObject, kLink, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterValues, kLinkList, kProjectFiles, {24, -1}, {-1, -1}, table::Values},
    {id::CharacterConditions, kLinkList, kProjectFiles, {24, -1}, {-1, -1}, table::Conditions},
    {id::CharacterScale, kBool, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterActiveDialogFont, kLink, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterInactiveDialogFont, kLink, kProjectFiles, {57, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterDialogArea, kRect, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterDialogActiveScrollUp, kSprite, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterDialogInactiveScrollUp, kSprite, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterDialogActiveScrollDown, kSprite, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterDialogInactiveScrollDown, kSprite, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterDialogSprite, kSprite, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterDialogVerticalSpace, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterActive, kBool, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterScene, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterFollowCharacter, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterActionCharacter, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterFollowAction, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterFollowReachDistance, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterAnimState, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterDirection, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterState, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterPosition, kPoint, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterDestination, kPoint, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterDestinationObject, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterActiveCommand, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterInterfaceWithItems, kLink, kSavegames, {-1, -1}, {100, 114}, kNoLinkTable},
    {id::CharacterAlpha, kInt, kSavegames, {-1, -1}, {47, 100}, kNoLinkTable},
    {id::CharacterDestAlpha, kInt, kSavegames, {-1, -1}, {47, 100}, kNoLinkTable},
    {id::CharacterTimeToDestAlpha, kInt, kSavegames, {-1, -1}, {47, 100}, kNoLinkTable},
    {id::CharacterAnimIndex, kInt, kSavegames, {-1, -1}, {51, -1}, kNoLinkTable},
    {id::CharacterScaleFactor, kInt, kBothFiles, {52, -1}, {52, -1}, kNoLinkTable},
    {id::CharacterVisibility, kInt, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::CharacterDestVisibility, kInt, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::CharacterTimeToDestVisibility, kInt, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::CharacterItems, kLinkList, kSavegames, {-1, -1}, {114, -1}, table::Objects},
    {id::CharacterTint, kInt, kSavegames, {-1, -1}, {115, -1}, kNoLinkTable},
    {id::CharacterActionDestPosition, kPoint, kBothFiles, {149, -1}, {148, -1}, kNoLinkTable},
    {id::CharacterSize, kFloat, kSavegames, {-1, -1}, {158, -1}, kNoLinkTable},
    {id::CharacterMatrixId, kInt, kSavegames, {-1, -1}, {178, -1}, kNoLinkTable},
    {id::CharacterShaderSet, kInt, kSavegames, {-1, -1}, {179, -1}, kNoLinkTable},
    {id::CharacterLightmapActive, kBool, kSavegames, {-1, -1}, {180, -1}, kNoLinkTable},
    {id::CharacterHarmonizeWalkAnimations, kBool, kProjectFiles, {186, -1}, {-1, -1}, kNoLinkTable},
    {id::CharacterAudioBus, kLink, kBothFiles, {-1, -1}, {188, -1}, kNoLinkTable},
};

// Version 114 is a turning point here: InterfaceItems and InterfaceActive are last present at 113,
// and InterfaceInterfaceClass starts at 114. InterfaceTextOnScreen likewise ends at 99, the
// version in which InterfaceDrawActionText begins. InterfaceScrollStepSize shows an open range
// beside a closed one: {-1, -1} puts it in project files of every version, while {100, -1} keeps
// it out of savegames older than 100.
constexpr FieldDef kInterfacesFields[] = {
    {id::InterfaceScrollStepSize, kInt, kBothFiles, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::InterfaceSprite, kSprite, kProjectFiles, {18, -1}, {-1, -1}, kNoLinkTable},
    {id::InterfaceButtons, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Buttons},
    {id::InterfaceStandardCommand, kLink, kBothFiles, {23, -1}, {100, -1}, kNoLinkTable},
    {id::InterfaceOffset, kPoint, kBothFiles, {23, -1}, {100, -1}, kNoLinkTable},
    {id::InterfaceDisplacement, kInt, kBothFiles, {23, -1}, {100, -1}, kNoLinkTable},
    {id::InterfaceActionTextFont, kLink, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::InterfaceActionTextRect, kRect, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::InterfaceTextOnScreen, kBool, kProjectFiles, {40, 99}, {-1, -1}, kNoLinkTable},
    {id::InterfaceSize, kInt, kBothFiles, {23, -1}, {100, -1}, kNoLinkTable},
    {id::InterfaceBorder, kPointList, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::InterfaceLeaveAction, kLink, kProjectFiles, {40, -1}, {-1, -1}, kNoLinkTable},
    {id::InterfaceConditions, kLinkList, kProjectFiles, {41, -1}, {-1, -1}, table::Conditions},
    {id::InterfaceValues, kLinkList, kProjectFiles, {41, -1}, {-1, -1}, table::Values},
    {id::InterfaceItems, kLinkList, kSavegames, {-1, -1}, {100, 114}, kNoLinkTable},
    {id::InterfaceItemsScrollPosition, kInt, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::InterfaceActive, kBool, kBothFiles, {99, 114}, {100, 114}, kNoLinkTable},
    {id::InterfaceVisible, kBool, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::InterfaceVisibility, kInt, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::InterfaceDestVisibility, kInt, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::InterfaceTimeToDestVisibility, kInt, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::InterfaceActiveCommand, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::InterfaceDrawActionText, kBool, kProjectFiles, {99, -1}, {-1, -1}, kNoLinkTable},
    {id::InterfaceInterfaceClass, kLink, kProjectFiles, {114, -1}, {-1, -1}, kNoLinkTable},
    {id::InterfacePosition, kPoint, kSavegames, {-1, -1}, {128, -1}, kNoLinkTable},
    {id::InterfaceShowAlways, kBool, kProjectFiles, {176, -1}, {-1, -1}, kNoLinkTable},
    {id::InterfaceMatrixId, kInt, kSavegames, {-1, -1}, {180, -1}, kNoLinkTable},
};

// At version 100 two fields end and two begin: ButtonAction and ButtonUseOnOwnCharacter are last
// present at 99, ButtonCommandType and ButtonUseOnCurrentCharacter first at 100. The old rows have
// to stay, since a project of version 99 is read with them. ButtonValue, ButtonValueOperator and
// ButtonValueInt came together at 194 and have counterparts in the Objects table (187) and the
// DialogParts table (194).
constexpr FieldDef kButtonsFields[] = {
    {id::ButtonAction, kInt, kProjectFiles, {-1, 100}, {-1, -1}, kNoLinkTable},
    {id::ButtonActiveSprite, kLink, kProjectFiles, {25, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonInactiveSprite, kLink, kProjectFiles, {25, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonCursor, kLink, kProjectFiles, {15, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonName, kLink, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonConjunction, kLink, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonType, kInt, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonCommandType, kInt, kProjectFiles, {100, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonUse, kInt, kProjectFiles, {24, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonUseOnOwnCharacter, kBool, kProjectFiles, {40, 100}, {-1, -1}, kNoLinkTable},
    {id::ButtonUseOnCurrentCharacter, kBool, kProjectFiles, {100, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonPolygon, kPointList, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonActions, kLinkList, kProjectFiles, {41, -1}, {-1, -1}, table::Actions},
    {id::ButtonCondition, kLink, kProjectFiles, {43, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonConditionNegate, kBool, kProjectFiles, {43, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonAnimation, kLink, kProjectFiles, {43, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonAnimations, kLinkList, kProjectFiles, {43, -1}, {-1, -1}, table::Animations},
    {id::ButtonDraggable, kBool, kProjectFiles, {53, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonGroup, kLinkList, kProjectFiles, {60, -1}, {-1, -1}, table::Buttons},
    {id::ButtonRotation, kFloat, kSavegames, {-1, -1}, {180, -1}, kNoLinkTable},
    {id::ButtonRotationCenter, kPoint, kSavegames, {-1, -1}, {180, -1}, kNoLinkTable},
    {id::ButtonShaderSet, kInt, kSavegames, {-1, -1}, {180, -1}, kNoLinkTable},
    {id::ButtonScale, kFloat, kSavegames, {-1, -1}, {180, -1}, kNoLinkTable},
    {id::ButtonMatrixId, kInt, kSavegames, {-1, -1}, {180, -1}, kNoLinkTable},
    {id::ButtonScaleX, kFloat, kSavegames, {-1, -1}, {180, -1}, kNoLinkTable},
    {id::ButtonScaleY, kFloat, kSavegames, {-1, -1}, {180, -1}, kNoLinkTable},
    {id::ButtonValue, kLink, kProjectFiles, {194, -1}, {-1, -1}, table::Values},
    {id::ButtonValueOperator, kInt, kProjectFiles, {194, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonValueInt, kInt, kProjectFiles, {194, -1}, {-1, -1}, kNoLinkTable},
    {id::ButtonVisibility, kInt, kSavegames, {-1, -1}, {195, -1}, kNoLinkTable},
};

// The version decides how much of this list a font has. A project of version 22 has FontLetters
// alone; version 23 adds the sprite, the alphabet and the letter spacing. The ten rows from
// FontTrueTypeFont to FontShadowOffset start together at 171, so a version 170 font has none of
// them. VerticalLetterSpacing belongs to this table although its id lacks the Font prefix, so a
// search by prefix misses it.
constexpr FieldDef kFontsFields[] = {
    {id::FontSprite, kSprite, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::FontLetters, kRectList, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::FontAlphabet, kString, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::FontLetterSpacing, kInt, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::VerticalLetterSpacing, kInt, kProjectFiles, {42, -1}, {-1, -1}, kNoLinkTable},
    {id::FontSpaceWidth, kInt, kProjectFiles, {100, -1}, {-1, -1}, kNoLinkTable},
    {id::FontAutoLineBreak, kBool, kProjectFiles, {100, -1}, {-1, -1}, kNoLinkTable},
    {id::FontLineWidth, kInt, kProjectFiles, {100, -1}, {-1, -1}, kNoLinkTable},
    {id::FontKerning, kString, kProjectFiles, {138, -1}, {-1, -1}, kNoLinkTable},
    {id::FontTrueTypeFont, kBool, kProjectFiles, {171, -1}, {-1, -1}, kNoLinkTable},
    {id::FontFont, kLink, kProjectFiles, {171, -1}, {-1, -1}, kNoLinkTable},
    {id::FontTrueTypeFontPath, kPath, kProjectFiles, {171, -1}, {-1, -1}, kNoLinkTable},
    {id::FontSize, kFloat, kProjectFiles, {171, -1}, {-1, -1}, kNoLinkTable},
    {id::FontColor, kInt, kProjectFiles, {171, -1}, {-1, -1}, kNoLinkTable},
    {id::FontBorder, kBool, kProjectFiles, {171, -1}, {-1, -1}, kNoLinkTable},
    {id::FontBorderColor, kInt, kProjectFiles, {171, -1}, {-1, -1}, kNoLinkTable},
    {id::FontBorderSize, kFloat, kProjectFiles, {171, -1}, {-1, -1}, kNoLinkTable},
    {id::FontShadow, kBool, kProjectFiles, {171, -1}, {-1, -1}, kNoLinkTable},
    {id::FontShadowOffset, kPoint, kProjectFiles, {171, -1}, {-1, -1}, kNoLinkTable},
};

// The fields that are also saved in savegames entered them at different versions. In a savegame of
// version 50, SceneBackgroundMusic (43) and SceneLightMap (46) are in range, but SceneMusicVolume
// (100) is not yet, although projects have it since 23. The brightness moved here from the game
// object: GameSceneBrightness covers savegames 47 to 98 and SceneBrightness starts at 100, so
// version 99 has neither. CDTrack is a scene field despite its bare id.
constexpr FieldDef kScenesFields[] = {
    {id::SceneSprite, kSprite, kProjectFiles, {18, -1}, {-1, -1}, kNoLinkTable},
    {id::SceneName, kLink, kProjectFiles, {28, -1}, {-1, -1}, kNoLinkTable},
    {id::SceneBackgroundMusic, kPath, kBothFiles, {1, -1}, {43, -1}, kNoLinkTable},
    {id::SceneContinueMusic, kBool, kProjectFiles, {29, -1}, {-1, -1}, kNoLinkTable},
    {id::CDTrack, kInt, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::SceneMusicVolume, kInt, kBothFiles, {23, -1}, {100, -1}, kNoLinkTable},
    {id::SceneMusicBalance, kInt, kBothFiles, {23, -1}, {100, -1}, kNoLinkTable},
    {id::SceneObjects, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Objects},
    {id::SceneScrollOnEdges, kBool, kBothFiles, {17, -1}, {100, -1}, kNoLinkTable},
    {id::SceneIsMenu, kBool, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::SceneCursor, kLink, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::SceneSavegameAreas, kRectList, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::SceneSavegameScrollStep, kInt, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::SceneValues, kLinkList, kProjectFiles, {24, -1}, {-1, -1}, table::Values},
    {id::SceneConditions, kLinkList, kProjectFiles, {24, -1}, {-1, -1}, table::Conditions},
    {id::SceneActions, kLinkList, kProjectFiles, {24, -1}, {-1, -1}, table::Actions},
    {id::SceneSavegameFont, kLink, kProjectFiles, {25, -1}, {-1, -1}, table::Fonts},
    {id::SceneParticleSystem, kLink, kProjectFiles, {41, -1}, {-1, -1}, table::ParticleContainers},
    {id::SceneLightMap, kPath, kBothFiles, {46, -1}, {46, -1}, kNoLinkTable},
    {id::SceneScrollableArea, kRect, kBothFiles, {54, -1}, {54, -1}, kNoLinkTable},
    {id::SceneBrightness, kInt, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::SceneWaySystems, kLinkList, kProjectFiles, {99, -1}, {-1, -1}, table::WaySystems},
    {id::SceneCurrentWaySystem, kLink, kBothFiles, {99, -1}, {99, -1}, kNoLinkTable},
    {id::SceneActionAreas, kLinkList, kProjectFiles, {120, -1}, {-1, -1}, table::ActionAreas},
    {id::SceneSavegameScreenshot, kPath, kProjectFiles, {170, -1}, {-1, -1}, kNoLinkTable},
    {id::SceneShaderSet, kInt, kSavegames, {-1, -1}, {179, -1}, kNoLinkTable},
    {id::SceneAudioBusses, kLinkList, kProjectFiles, {184, -1}, {-1, -1}, table::AudioBusses},
    {id::SceneTestCharacter, kLink, kProjectFiles, {193, -1}, {-1, -1}, kNoLinkTable},
    {id::SceneCurves, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Curves},
};

// PointRelations links to other rows of this same table, so points form a graph. Code that follows
// the relations can come back to a point it has already seen and needs its own way to stop.
constexpr FieldDef kPointsFields[] = {
    {id::PointSize, kInt, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::PointPosition, kPoint, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::PointRelations, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Points},
};

// Ends and starts do not always meet in this list. ObjectParticleSystem covers 41 to 197 and
// ObjectComponents starts at 197, so a project of version 197 has both and one of version 198 only
// the second. ObjectSprites ends at 23, so its last version is 22, while ObjectAnimations and
// ObjectConditions, its neighbours in the list, go on. ObjectCenter is a kInt, unlike
// AnimationCenter, which is a kPoint, so the two cannot be read with the same getter.
constexpr FieldDef kObjectsFields[] = {
    {id::ObjectName, kLink, kProjectFiles, {23, -1}, {-1, -1}, table::Texts},
    {id::ObjectPolygon, kPointList, kProjectFiles, {25, -1}, {-1, -1}, kNoLinkTable},
    {id::ObjectDirection, kInt, kProjectFiles, {13, -1}, {-1, -1}, kNoLinkTable},
    {id::ObjectCondition, kLink, kProjectFiles, {1, -1}, {-1, -1}, table::Conditions},
    {id::ObjectSprite, kLink, kProjectFiles, {1, -1}, {-1, -1}, table::Sprites},
    {id::ObjectAnimation, kLink, kProjectFiles, {1, -1}, {-1, -1}, table::Animations},
    {id::ObjectActions, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Actions},
    {id::ObjectSprites, kLinkList, kProjectFiles, {-1, 23}, {-1, -1}, kNoLinkTable},
    {id::ObjectConditions, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Conditions},
    {id::ObjectAnimations, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Animations},
    {id::ObjectCenter, kInt, kProjectFiles, {24, -1}, {-1, -1}, kNoLinkTable},
    {id::ObjectValues, kLinkList, kProjectFiles, {24, -1}, {-1, -1}, table::Values},
    {id::ObjectPosition, kPoint, kProjectFiles, {24, -1}, {-1, -1}, kNoLinkTable},
    {id::ObjectIsItem, kBool, kProjectFiles, {25, -1}, {-1, -1}, kNoLinkTable},
    {id::ObjectConditionNegate, kBool, kProjectFiles, {26, -1}, {-1, -1}, kNoLinkTable},
    {id::ObjectIsWalkable, kBool, kProjectFiles, {38, -1}, {-1, -1}, kNoLinkTable},
    {id::ObjectParticleSystem, kLink, kProjectFiles, {41, 198}, {-1, -1}, table::ParticleContainers},
    {id::ObjectScrollFactorX, kInt, kProjectFiles, {42, -1}, {-1, -1}, kNoLinkTable},
    {id::ObjectScrollFactorY, kInt, kProjectFiles, {42, -1}, {-1, -1}, kNoLinkTable},
    {id::ObjectVisibility, kInt, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::ObjectDestVisibility, kInt, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::ObjectTimeToDestVisibility, kInt, kSavegames, {-1, -1}, {100, -1}, kNoLinkTable},
    {id::ObjectSnoopAnimation, kLink, kProjectFiles, {117, -1}, {-1, -1}, table::Animations},
    {id::ObjectSnoopAnimationPos, kPoint, kProjectFiles, {117, -1}, {-1, -1}, kNoLinkTable},
    {id::ObjectOffset, kPoint, kSavegames, {-1, -1}, {172, -1}, kNoLinkTable},
    {id::ObjectRotation, kFloat, kSavegames, {-1, -1}, {174, -1}, kNoLinkTable},
    {id::ObjectRotationCenter, kPoint, kSavegames, {-1, -1}, {174, -1}, kNoLinkTable},
    {id::ObjectShaderSet, kInt, kSavegames, {-1, -1}, {174, -1}, kNoLinkTable},
    {id::ObjectScale, kFloat, kSavegames, {-1, -1}, {174, -1}, kNoLinkTable},
    {id::ObjectModel, kPath, kProjectFiles, {178, -1}, {-1, -1}, kNoLinkTable},
    {id::ObjectMatrixId, kInt, kSavegames, {-1, -1}, {178, -1}, kNoLinkTable},
    {id::ObjectScaleX, kFloat, kSavegames, {-1, -1}, {180, -1}, kNoLinkTable},
    {id::ObjectScaleY, kFloat, kSavegames, {-1, -1}, {180, -1}, kNoLinkTable},
    {id::ObjectValue, kLink, kProjectFiles, {187, -1}, {-1, -1}, table::Values},
    {id::ObjectValueOperator, kInt, kProjectFiles, {187, -1}, {-1, -1}, kNoLinkTable},
    {id::ObjectValueInt, kInt, kProjectFiles, {187, -1}, {-1, -1}, kNoLinkTable},
    {id::ObjectComponents, kLinkList, kProjectFiles, {197, -1}, {-1, -1}, table::Components},
};

// Four fields that have been there since version 1. The steps of an action are rows of the
// ActionParts table, reached through ActionActionParts; ActionFixture and ActionCommand are links
// for which the schema names no target table.
constexpr FieldDef kActionsFields[] = {
    {id::ActionExecutionType, kInt, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionFixture, kLink, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionCommand, kLink, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionActionParts, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::ActionParts},
};

// The row holds general slots of several kinds, and later versions added more of them. A project
// of version 18 has the command, one link and one path; version 19 adds ActionPartInt, version 23
// the second link and the second number, version 99 ActionPartAltInt2 and version 100 the string.
// A part of version 50 thus has six of the eight fields. Which slots matter for a command is not
// recorded here.
constexpr FieldDef kActionPartsFields[] = {
    {id::ActionPartCommand, kInt, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionPartLink, kLink, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionPartPath, kPath, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionPartInt, kInt, kProjectFiles, {19, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionPartAltLink, kLink, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionPartAltInt, kInt, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionPartAltInt2, kInt, kProjectFiles, {99, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionPartString, kString, kProjectFiles, {100, -1}, {-1, -1}, kNoLinkTable},
};

// Two steps lie close together here. AnimationStandingSprite and AnimationResetPosition end at
// 111, whereas AnimationOppositeDirection and AnimationRandomOrder end at 112, the version that
// starts AnimationReplay. A project of version 111 therefore has neither of the first two, still
// has the two flags and does not yet have AnimationReplay. AnimationPauses, a kIntList from 187
// on, comes beside AnimationPause and does not end it.
constexpr FieldDef kAnimationsFields[] = {
    {id::AnimationLoopRandom, kBool, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationOppositeDirection, kBool, kProjectFiles, {-1, 112}, {-1, -1}, kNoLinkTable},
    {id::AnimationRandomOrder, kBool, kProjectFiles, {-1, 112}, {-1, -1}, kNoLinkTable},
    {id::AnimationNumberOfLoops, kInt, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationPause, kInt, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationPosition, kPoint, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationAction, kLink, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationSprites, kSpriteList, kProjectFiles, {18, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationMirror, kLink, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationDirection, kInt, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationMove, kBool, kProjectFiles, {24, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationUseIndividualPause, kBool, kProjectFiles, {25, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationStandingSprite, kSprite, kProjectFiles, {27, 111}, {-1, -1}, kNoLinkTable},
    {id::AnimationResetPosition, kBool, kProjectFiles, {30, 111}, {-1, -1}, kNoLinkTable},
    {id::AnimationCenter, kPoint, kProjectFiles, {30, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationPropertyFrames, kLinkList, kProjectFiles, {54, -1}, {-1, -1}, table::AnimationFrames},
    {id::AnimationReplay, kInt, kProjectFiles, {112, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationModelAnimIndex, kInt, kProjectFiles, {142, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationModelAnimSpeed, kInt, kProjectFiles, {142, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationWalkSteps, kFloatList, kProjectFiles, {166, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationModelFile, kPath, kProjectFiles, {180, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationModelName, kString, kProjectFiles, {180, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationEndDirection, kInt, kProjectFiles, {180, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationPauses, kIntList, kProjectFiles, {187, -1}, {-1, -1}, kNoLinkTable},
};

// Up to version 186 a condition joins two others, each with its own link and its own negate flag.
// From 187 on the four fields give way to one list of links and one list of flags. These are two
// separate lists, and the schema does nothing to keep them equally long, so code that edits one
// has to keep the other in step. ConditionValue is the one field here that savegames hold too.
constexpr FieldDef kConditionsFields[] = {
    {id::ConditionIsVariable, kBool, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ConditionValue, kBool, kBothFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ConditionReturnNegate, kBool, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ConditionCondition1Negate, kBool, kProjectFiles, {1, 187}, {-1, -1}, kNoLinkTable},
    {id::ConditionCondition2Negate, kBool, kProjectFiles, {1, 187}, {-1, -1}, kNoLinkTable},
    {id::ConditionOperator, kInt, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ConditionCondition1, kLink, kProjectFiles, {1, 187}, {-1, -1}, kNoLinkTable},
    {id::ConditionCondition2, kLink, kProjectFiles, {1, 187}, {-1, -1}, kNoLinkTable},
    {id::ConditionConditions, kLinkList, kProjectFiles, {187, -1}, {-1, -1}, table::Conditions},
    {id::ConditionConditionsNegate, kBoolList, kProjectFiles, {187, -1}, {-1, -1}, kNoLinkTable},
};

// The link between dialogs and characters exists in both directions from version 182 on:
// CharacterDialogs has listed a character's dialogs since 23, and DialogCharacter points from the
// dialog. A project of version 181 has the first alone. The schema names no target table for
// DialogCharacter.
constexpr FieldDef kDialogsFields[] = {
    {id::DialogDialogParts, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::DialogParts},
    {id::DialogCharacter, kLink, kProjectFiles, {182, -1}, {-1, -1}, kNoLinkTable},
};

// DialogPartConditionValue ends at 100, where DialogPartConditionNegate starts, so a version has
// one or the other. They are separate ids, so an old value does not turn up under the new id by
// itself. DialogPartAvailable is the one field of this list that lives in savegames, from version
// 23 on; the rest describes the part as the project defines it.
constexpr FieldDef kDialogPartsFields[] = {
    {id::DialogPartCondition, kLink, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::DialogPartConditionValue, kBool, kProjectFiles, {10, 100}, {-1, -1}, kNoLinkTable},
    {id::DialogPartConditionNegate, kBool, kProjectFiles, {100, -1}, {-1, -1}, kNoLinkTable},
    {id::DialogPartText, kLink, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::DialogPartAction, kLink, kProjectFiles, {1, -1}, {-1, -1}, table::Actions},
    {id::DialogPartLinkedAction, kLink, kProjectFiles, {104, -1}, {-1, -1}, table::Actions},
    {id::DialogPartAnswerText, kLink, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::DialogPartReturn, kInt, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::DialogPartRemove, kBool, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
    {id::DialogPartNextDialog, kLink, kProjectFiles, {23, -1}, {-1, -1}, table::Dialogs},
    {id::DialogPartAltText, kLink, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::DialogPartUseAltText, kBool, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::DialogPartAvailable, kBool, kSavegames, {-1, -1}, {23, -1}, kNoLinkTable},
    {id::DialogPartValue, kLink, kProjectFiles, {194, -1}, {-1, -1}, table::Values},
    {id::DialogPartValueOperator, kInt, kProjectFiles, {194, -1}, {-1, -1}, kNoLinkTable},
    {id::DialogPartValueInt, kInt, kProjectFiles, {194, -1}, {-1, -1}, kNoLinkTable},
};

// A row wraps a single kSprite value so that it can be the target of a link, as ObjectSprite does
// with table::Sprites as its target. Other tables hold such a value directly, for example
// SceneSprite and InterfaceSprite. Before version 18 the row has no field.
constexpr FieldDef kSpritesFields[] = {
    {id::SpriteSprite, kSprite, kProjectFiles, {18, -1}, {-1, -1}, kNoLinkTable},
};

// The storage of texts changes at 167. Up to version 166 TextAll is a list of links to rows
// elsewhere; from 167 on TextTextLanguages holds a kTextList in the text's own row. The ranges
// {23, 167} and {167, -1} meet, so no version has both.
constexpr FieldDef kTextsFields[] = {
    {id::TextAll, kLinkList, kProjectFiles, {23, 167}, {-1, -1}, kNoLinkTable},
    {id::TextTextLanguages, kTextList, kProjectFiles, {167, -1}, {-1, -1}, kNoLinkTable},
};

// The two sprite lists end at 99 and the two animation links start there, but CursorHotspot ends
// one version later, at 100. A project of version 99 therefore has the animations together with
// the hotspot, and from 100 on the animation links are all that is left. The table itself starts
// at 15, so cursors of versions 15 to 17 have none of these fields.
constexpr FieldDef kCursorsFields[] = {
    {id::CursorSpritesActive, kSpriteList, kProjectFiles, {18, 99}, {-1, -1}, kNoLinkTable},
    {id::CursorSpritesInActive, kSpriteList, kProjectFiles, {18, 99}, {-1, -1}, kNoLinkTable},
    {id::CursorActiveAnimation, kLink, kProjectFiles, {99, -1}, {-1, -1}, kNoLinkTable},
    {id::CursorInactiveAnimation, kLink, kProjectFiles, {99, -1}, {-1, -1}, kNoLinkTable},
    {id::CursorHotspot, kPoint, kProjectFiles, {18, 100}, {-1, -1}, kNoLinkTable},
};

// CommentSetEntries (557) names both the table of entries and this field.
constexpr FieldDef kCommentSetsFields[] = {
    {id::CommentSetElements, kLinkList, kProjectFiles, {-1, 48}, {-1, -1}, table::Texts},
    {id::CommentSetEntries, kLinkList, kProjectFiles, {48, -1}, {-1, -1}, table::CommentSetEntries},
};

// The model fields reach savegames later than projects: OutfitCameraHeight is in project files
// from 140 and in savegames from 144. The shadow changed at 160: OutfitModelShowShadow and
// OutfitModelShadowTranslucency end there in both kinds of file, and OutfitModelShadowVisibility
// starts there in both. The range {161, 162} of the two walk cycle fields covers the single
// version 161, because the end is exclusive. OutfitCameraDistance exists in versions 140 and 141
// alone.
constexpr FieldDef kOutfitsFields[] = {
    {id::OutfitWalkAnimations, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Animations},
    {id::OutfitTalkAnimations, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Animations},
    {id::OutfitRandomAnimations, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Animations},
    {id::OutfitCharacterAnimations, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Animations},
    {id::OutfitStandingAnimations, kLinkList, kProjectFiles, {38, -1}, {-1, -1}, table::Animations},
    {id::OutfitCharacterSpeed, kInt, kBothFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::OutfitModel, kPath, kProjectFiles, {140, -1}, {-1, -1}, kNoLinkTable},
    {id::OutfitCameraDistance, kFloat, kProjectFiles, {140, 142}, {-1, -1}, kNoLinkTable},
    {id::OutfitCameraHeight, kInt, kBothFiles, {140, -1}, {144, -1}, kNoLinkTable},
    {id::OutfitCameraAngle, kInt, kBothFiles, {140, -1}, {144, -1}, kNoLinkTable},
    {id::OutfitUseLight, kBool, kBothFiles, {140, -1}, {144, -1}, kNoLinkTable},
    {id::OutfitLightPosX, kFloat, kBothFiles, {140, -1}, {144, -1}, kNoLinkTable},
    {id::OutfitLightPosY, kFloat, kBothFiles, {140, -1}, {144, -1}, kNoLinkTable},
    {id::OutfitLightPosZ, kFloat, kBothFiles, {140, -1}, {144, -1}, kNoLinkTable},
    {id::OutfitLightColor, kInt, kBothFiles, {140, -1}, {144, -1}, kNoLinkTable},
    {id::OutfitModelScaleFactor, kInt, kBothFiles, {142, -1}, {144, -1}, kNoLinkTable},
    {id::OutfitModelShowShadow, kBool, kBothFiles, {142, 160}, {144, 160}, kNoLinkTable},
    {id::OutfitModelShadowTranslucency, kInt, kBothFiles, {142, 160}, {144, 160}, kNoLinkTable},
    {id::OutfitModelUseToonShading, kBool, kBothFiles, {142, -1}, {144, -1}, kNoLinkTable},
    {id::OutfitModelToonNuances, kInt, kBothFiles, {142, -1}, {144, -1}, kNoLinkTable},
    {id::OutfitModelShowOutline, kBool, kBothFiles, {142, -1}, {144, -1}, kNoLinkTable},
    {id::OutfitModelOutlineColor, kInt, kBothFiles, {142, -1}, {144, -1}, kNoLinkTable},
    {id::OutfitModelOutlineWidth, kInt, kBothFiles, {142, -1}, {144, -1}, kNoLinkTable},
    {id::OutfitModelTextures, kPathList, kProjectFiles, {143, -1}, {-1, -1}, kNoLinkTable},
    {id::OutfitAmbientLightColor, kInt, kBothFiles, {144, -1}, {144, -1}, kNoLinkTable},
    {id::OutfitModelShadowVisibility, kInt, kBothFiles, {160, -1}, {160, -1}, kNoLinkTable},
    {id::OutfitWalkCycleCurve, kFloatList, kProjectFiles, {161, 162}, {-1, -1}, kNoLinkTable},
    {id::OutfitWalkCyclePoints, kIntList, kProjectFiles, {161, 162}, {-1, -1}, kNoLinkTable},
    {id::OutfitRandomMinTime, kInt, kProjectFiles, {163, -1}, {-1, -1}, kNoLinkTable},
    {id::OutfitRandomMaxTime, kInt, kProjectFiles, {163, -1}, {-1, -1}, kNoLinkTable},
    {id::OutfitModelShadow, kInt, kProjectFiles, {160, -1}, {-1, -1}, kNoLinkTable},
    {id::OutfitModelAmbientOcclusion, kInt, kProjectFiles, {160, -1}, {-1, -1}, kNoLinkTable},
    {id::OutfitSlideWalkAnimation, kBool, kProjectFiles, {168, -1}, {-1, -1}, kNoLinkTable},
    {id::OutfitModelFiles, kPathList, kProjectFiles, {180, -1}, {-1, -1}, kNoLinkTable},
    {id::OutfitTurnAnimations, kLinkList, kProjectFiles, {180, -1}, {-1, -1}, table::Animations},
    {id::OutfitModelTurnSpeed, kInt, kProjectFiles, {190, -1}, {-1, -1}, kNoLinkTable},
};

// Languages has no fields of its own.
constexpr std::span<const FieldDef> kLanguagesFields;

// The fields start at 1 and have no end, yet the table's own range in kTables is {23, 167}. To
// learn in which versions a field can occur, read both the field's row and the table's row.
constexpr FieldDef kTextLanguagesFields[] = {
    {id::TextLanguageText, kString, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::TextLanguageSound, kPath, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::TextLanguageLanguage, kLink, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
};

// The current number moves between fields in savegames: ValueCurrent covers versions 37 to 42, and
// ValueInt enters savegames at 43. A savegame of version 42 is read through the first, one of
// version 43 through the second. ValueString and ValueFloat begin in both kinds of file at the
// same version, 100 and 184.
constexpr FieldDef kValuesFields[] = {
    {id::ValueInt, kInt, kBothFiles, {1, -1}, {43, -1}, kNoLinkTable},
    {id::ValueRandom, kBool, kProjectFiles, {25, -1}, {-1, -1}, kNoLinkTable},
    {id::ValueRandomMin, kInt, kProjectFiles, {25, -1}, {-1, -1}, kNoLinkTable},
    {id::ValueRandomMax, kInt, kProjectFiles, {25, -1}, {-1, -1}, kNoLinkTable},
    {id::ValueString, kString, kBothFiles, {100, -1}, {100, -1}, kNoLinkTable},
    {id::ValueCurrent, kInt, kSavegames, {-1, -1}, {37, 43}, kNoLinkTable},
    {id::ValueFloat, kFloat, kBothFiles, {184, -1}, {184, -1}, kNoLinkTable},
};

// Definition order is not version order: LoadingStatusSprite starts at 99 but stands before
// LoadingStatusCover, which starts at 1. In a project of version 98 the cover flag comes right
// after LoadingSprite; from 99 on a sprite lies between them. Offsets therefore have to come from
// the layout made for the version at hand and cannot be fixed numbers.
constexpr FieldDef kLoadingsFields[] = {
    {id::LoadingMusic, kPath, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::LoadingSprite, kSprite, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::LoadingStatusSprite, kSprite, kProjectFiles, {99, -1}, {-1, -1}, kNoLinkTable},
    {id::LoadingStatusCover, kBool, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
};

// When a value changed its kind it got a new id, and the old row stayed. The position is a pair of
// floats up to 151 and a pair of ints from 152 on; the emitter size is three floats up to 156 and
// three ints from 157 on. A particle of version 155 so has an int position and a float emitter
// size. The new rows stand at the end of the list, which leaves the rows before them in their old
// sequence. The blend colors come in four numbered sets, 0 to 3, of a color, a curve and its
// control points.
constexpr FieldDef kParticlesFields[] = {
    {id::ParticleTexture, kPath, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleMaterialMode, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleTilesX, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleTilesY, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleType, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleXPos, kFloat, kProjectFiles, {41, 152}, {-1, -1}, kNoLinkTable},
    {id::ParticleYPos, kFloat, kProjectFiles, {41, 152}, {-1, -1}, kNoLinkTable},
    {id::ParticleEmitterType, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleEmitterWidth, kFloat, kProjectFiles, {41, 157}, {-1, -1}, kNoLinkTable},
    {id::ParticleEmitterHeight, kFloat, kProjectFiles, {41, 157}, {-1, -1}, kNoLinkTable},
    {id::ParticleEmitterDepth, kFloat, kProjectFiles, {41, 157}, {-1, -1}, kNoLinkTable},
    {id::ParticleMaxParticles, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticlePerTime, kFloat, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticlePhiX, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticlePhiY, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleMinSize, kFloat, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleMaxSize, kFloat, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleMinVelocity, kFloat, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleMaxVelocity, kFloat, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleMinLife, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleMaxLife, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleMinColor, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleMaxColor, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleRotationX, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleRotationZ, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleActiveStages, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleBlendColor0, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleBlendColor1, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleBlendColor2, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleBlendColor3, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleBlendColorCurve0, kFloatList, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleBlendColorCurve1, kFloatList, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleBlendColorCurve2, kFloatList, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleBlendColorCurve3, kFloatList, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleColorControlPoints0, kIntList, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleColorControlPoints1, kIntList, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleColorControlPoints2, kIntList, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleColorControlPoints3, kIntList, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleForceType, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleForceStrength, kFloat, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleForceRotationX, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleForceRotationZ, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleForceXPos, kFloat, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleForceYPos, kFloat, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleForceZPos, kFloat, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleForceBlend, kFloat, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleBlendSizeCurve, kFloatList, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleSizeControlPoints, kIntList, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleBlendMaxTile, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleBlendTilesCurve, kFloatList, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleBlendTilesControlPoints, kIntList, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticlePosX, kInt, kProjectFiles, {152, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticlePosY, kInt, kProjectFiles, {152, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleEmitterSizeX, kInt, kProjectFiles, {157, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleEmitterSizeY, kInt, kProjectFiles, {157, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleEmitterSizeZ, kInt, kProjectFiles, {157, -1}, {-1, -1}, kNoLinkTable},
};

// A project of version 100 has four of the six fields; ParticleContainerSettings follows at 180
// and ParticleContainerPreviewScene at 181. The particles are rows of their own table, so a change
// to a particle does not touch this row. Containers are reached from GameParticleContainerLinks,
// and a scene or an object links to one through its ParticleSystem field.
constexpr FieldDef kParticleContainersFields[] = {
    {id::ParticleContainerParticles, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Particles},
    {id::ParticleContainerCameraZPosition, kFloat, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleContainerCameraZoom, kFloat, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleContainerLeadTime, kInt, kProjectFiles, {41, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleContainerSettings, kString, kProjectFiles, {180, -1}, {-1, -1}, kNoLinkTable},
    {id::ParticleContainerPreviewScene, kLink, kProjectFiles, {181, -1}, {-1, -1}, kNoLinkTable},
};

// These fields live in savegames alone. TextSavedObject is the field that the table's row in
// kTables names as its active-object field, so that id has to agree in both places. TextSpeaker
// ends at 124 and TextOwner starts at 125, so a savegame of version 124 has neither. The ids share
// the Text prefix with the fields of the Texts table; the prefix does not tell which table a field
// belongs to, but FindFieldTable does.
constexpr FieldDef kActiveTextsFields[] = {
    {id::TextSavedObject, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::TextRemainingText, kString, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::TextCurrentText, kString, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::TextPosition, kPoint, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::TextTimeToWait, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::TextTimeElapsed, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::TextFont, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::TextBackground, kBool, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::TextSpeaker, kLink, kSavegames, {-1, -1}, {-1, 124}, kNoLinkTable},
    {id::TextActive, kBool, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::TextWaitForAudio, kBool, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::TextOwner, kLink, kSavegames, {-1, -1}, {125, -1}, kNoLinkTable},
    {id::TextAlignment, kInt, kSavegames, {-1, -1}, {155, -1}, kNoLinkTable},
};

// The seven rows leave the savegame range open, so a savegame of whatever version has the full
// set. ActionSavedObject is the active-object field of this table. ActionActionPartIndex is a
// plain number and not a link, so it stays meaningful only while the order of the action's parts
// is unchanged.
constexpr FieldDef kActiveActionsFields[] = {
    {id::ActionSavedObject, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionActionPartStarted, kBool, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionActionPartIndex, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionContinueWaitForEndIfElse, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionTimerStarted, kBool, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionPauseTime, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionSavedValue, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
};

// Nine of the sixteen fields have an open savegame range; the others came at 42, 54, 56, 99 and
// 133. A savegame of version 60 has thirteen: the nine, the two from 42, AnimationPreloaded and
// AnimationActive. The first and last frame and AnimationStartedByUser are then still absent.
// PlayOppositeDirection and FrameCount belong here although their ids lack the Animation prefix.
constexpr FieldDef kActiveAnimationsFields[] = {
    {id::AnimationSavedObject, kLink, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationLoops, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::PlayOppositeDirection, kBool, kSavegames, {-1, -1}, {42, -1}, kNoLinkTable},
    {id::AnimationCurrentSpriteIndex, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationCurrentSpritePos, kPoint, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationCurrentPosition, kPoint, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationCalledTime, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationSize, kFloat, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationWaiting, kBool, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationWaitingTime, kInt, kSavegames, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::FrameCount, kInt, kSavegames, {-1, -1}, {42, -1}, kNoLinkTable},
    {id::AnimationPreloaded, kBool, kSavegames, {-1, -1}, {54, -1}, kNoLinkTable},
    {id::AnimationActive, kBool, kSavegames, {-1, -1}, {56, -1}, kNoLinkTable},
    {id::AnimationFirstFrame, kInt, kSavegames, {-1, -1}, {99, -1}, kNoLinkTable},
    {id::AnimationLastFrame, kInt, kSavegames, {-1, -1}, {99, -1}, kNoLinkTable},
    {id::AnimationStartedByUser, kBool, kSavegames, {-1, -1}, {133, -1}, kNoLinkTable},
};

// Each entry pairs a text with a command. The table starts at 48, the version in which
// CommentSetEntries takes over from CommentSetElements in the CommentSets table; older projects
// link straight to texts and have no command for them. The {1, -1} of the fields reaches further
// back than the table does.
constexpr FieldDef kCommentSetEntriesFields[] = {
    {id::CommentSetEntryText, kLink, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::CommentSetEntryCommand, kLink, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
};

// Rows of this table hang on an animation through AnimationPropertyFrames, and both the table and
// that field start at 54. AnimationFrameIndex is a number and not a link, so inserting or removing
// sprites in the animation does not adjust it.
constexpr FieldDef kAnimationFramesFields[] = {
    {id::AnimationFrameIndex, kInt, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationFrameSound, kPath, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationFrameSoundVolume, kInt, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationFrameSoundBalance, kInt, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::AnimationFrameAction, kLink, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
};

// The table and the field SceneWaySystems, which lists its rows for a scene, both start at 99. The
// border is a kPointList held in the row itself, while WaySystemPoints leads to rows of the Points
// table, which also have a size and relations.
constexpr FieldDef kWaySystemsFields[] = {
    {id::WaySystemBorder, kPointList, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::WaySystemPoints, kLinkList, kProjectFiles, {1, -1}, {-1, -1}, table::Points},
};

// The table and its list in the game object, GameScriptLinks, both start at 100. The source text
// is a kString in the row itself, so it is part of the project data and not a path to a file.
constexpr FieldDef kScriptsFields[] = {
    {id::ScriptScript, kString, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
    {id::ScriptType, kInt, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
};

// Version 114 brings the table, its list GameInterfaceClasses and the link InterfaceInterfaceClass
// at once, so their three ranges have to stay in step. A row has nothing but a name, and
// interfaces are grouped by linking to the same row.
constexpr FieldDef kInterfaceClassesFields[] = {
    {id::InterfaceClassName, kString, kProjectFiles, {114, -1}, {-1, -1}, kNoLinkTable},
};

// The actions of an area are not linked directly. ActionAreaActions leads to rows of AreaActions,
// and each of those leads to an action, which leaves room for settings per area and action.
// SceneActionAreas, this table and AreaActions all start at 120.
constexpr FieldDef kActionAreasFields[] = {
    {id::ActionAreaPolygon, kPointList, kProjectFiles, {120, -1}, {-1, -1}, kNoLinkTable},
    {id::ActionAreaActions, kLinkList, kProjectFiles, {120, -1}, {-1, -1}, table::AreaActions},
};

// This is the middle step between an area and an action. The two links name their targets,
// Characters and Actions, so code that uses linkTable can tell the kind of object for both. The
// flag stays with the pair, so one action can be used in two areas with different settings.
constexpr FieldDef kAreaActionsFields[] = {
    {id::AreaActionCharacter, kLink, kProjectFiles, {120, -1}, {-1, -1}, table::Characters},
    {id::AreaActionExecuteAlways, kBool, kProjectFiles, {120, -1}, {-1, -1}, kNoLinkTable},
    {id::AreaActionAction, kLink, kProjectFiles, {120, -1}, {-1, -1}, table::Actions},
};

// ScriptVariableItems links to rows of this same table, which lets a variable contain others to
// whatever depth, so reading a value may need recursion. The value is held as a kString, with two
// type numbers beside it that have to be read together with it. Savegames have the table and its
// fields from 133 on.
constexpr FieldDef kScriptVariablesFields[] = {
    {id::ScriptVariableValueType, kInt, kSavegames, {-1, -1}, {133, -1}, kNoLinkTable},
    {id::ScriptVariableKeyType, kInt, kSavegames, {-1, -1}, {133, -1}, kNoLinkTable},
    {id::ScriptVariableValue, kString, kSavegames, {-1, -1}, {133, -1}, kNoLinkTable},
    {id::ScriptVariableIsGlobalVar, kBool, kSavegames, {-1, -1}, {133, -1}, kNoLinkTable},
    {id::ScriptVariableItems, kLinkList, kSavegames, {-1, -1}, {133, -1}, table::ScriptVariables},
};

// The fields have no upper end, but the table does: {140, 143} in project files and {140, 145} in
// savegames. The last project version with models is therefore 142, the last savegame version 144.
// The limit stands in the table's row, not here.
constexpr FieldDef kModelsFields[] = {
    {id::ModelModel, kPath, kProjectFiles, {140, -1}, {-1, -1}, kNoLinkTable},
    {id::ModelTextures, kPathList, kProjectFiles, {140, -1}, {-1, -1}, kNoLinkTable},
};

// Three strings that start at 181 together with the table and with GameShaderLinks. The two
// sources and ShaderCompiled are separate values, and nothing in the schema updates one when
// another changes.
constexpr FieldDef kShadersFields[] = {
    {id::ShaderFS, kString, kProjectFiles, {181, -1}, {-1, -1}, kNoLinkTable},
    {id::ShaderVS, kString, kProjectFiles, {181, -1}, {-1, -1}, kNoLinkTable},
    {id::ShaderCompiled, kString, kProjectFiles, {181, -1}, {-1, -1}, kNoLinkTable},
};

// Two fields lead back into this same table: AudioBusLinks as a list and AudioBusOutputBus, from
// 187 on, as a single link. A walk over the busses can therefore meet a bus twice.
// AudioBusLinkedObjects, from 194 on, is a link list without a target table, so its readers have
// to look at the table index of each target.
constexpr FieldDef kAudioBussesFields[] = {
    {id::AudioBusLinks, kLinkList, kProjectFiles, {184, -1}, {-1, -1}, table::AudioBusses},
    {id::AudioBusType, kInt, kProjectFiles, {184, -1}, {-1, -1}, kNoLinkTable},
    {id::AudioBusSettings, kString, kProjectFiles, {184, -1}, {-1, -1}, kNoLinkTable},
    {id::AudioBusValues, kLinkList, kProjectFiles, {184, -1}, {-1, -1}, table::Values},
    {id::AudioBusEvents, kLinkList, kProjectFiles, {184, -1}, {-1, -1}, table::Events},
    {id::AudioBusOutputBus, kLink, kProjectFiles, {187, -1}, {-1, -1}, table::AudioBusses},
    {id::AudioBusLinkedObjects, kLinkList, kProjectFiles, {194, -1}, {-1, -1}, kNoLinkTable},
};

// The three links start at 189, while the table and the list AudioBusEvents that leads to it start
// at 184. An event of versions 184 to 188 thus has none of these fields. The schema names no
// target table for the links, not even for the two bus links.
constexpr FieldDef kEventsFields[] = {
    {id::EventAction, kLink, kProjectFiles, {189, -1}, {-1, -1}, kNoLinkTable},
    {id::EventStartBus, kLink, kProjectFiles, {189, -1}, {-1, -1}, kNoLinkTable},
    {id::EventStopBus, kLink, kProjectFiles, {189, -1}, {-1, -1}, kNoLinkTable},
};

// PluginDirectory is a kString, whereas file names such as GameIconFile are a kPath. Code that
// picks out path fields by their kind passes it by. The fields start at 189, like the table and
// GamePlugins.
constexpr FieldDef kPluginsFields[] = {
    {id::PluginActive, kBool, kProjectFiles, {189, -1}, {-1, -1}, kNoLinkTable},
    {id::PluginDirectory, kString, kProjectFiles, {189, -1}, {-1, -1}, kNoLinkTable},
    {id::PluginData, kString, kProjectFiles, {189, -1}, {-1, -1}, kNoLinkTable},
};

// A project of versions 192 to 196 has the list of blocks alone; BlockContainerCode and
// BlockContainerSource come at 197. They stand beside the blocks as separate strings, so a change
// to the blocks does not change them by itself.
constexpr FieldDef kBlockContainersFields[] = {
    {id::BlockContainerBlocks, kLinkList, kProjectFiles, {192, -1}, {-1, -1}, table::Blocks},
    {id::BlockContainerCode, kString, kProjectFiles, {197, -1}, {-1, -1}, kNoLinkTable},
    {id::BlockContainerSource, kString, kProjectFiles, {197, -1}, {-1, -1}, kNoLinkTable},
};

// Blocks have two kinds of owner: a block container, through BlockContainerBlocks since 192, and
// the game object, through GameBehaviours since 195. BlockType starts at 195 as well, so a block
// of version 194 has no type number. BlockLinks names no target table, because its row carries
// kNoLinkTable, and readers have to check what each link leads to.
constexpr FieldDef kBlocksFields[] = {
    {id::BlockTypeName, kString, kProjectFiles, {192, -1}, {-1, -1}, kNoLinkTable},
    {id::BlockConfig, kString, kProjectFiles, {192, -1}, {-1, -1}, kNoLinkTable},
    {id::BlockLinks, kLinkList, kProjectFiles, {192, -1}, {-1, -1}, kNoLinkTable},
    {id::BlockPosition, kPoint, kProjectFiles, {192, -1}, {-1, -1}, kNoLinkTable},
    {id::BlockActive, kBool, kProjectFiles, {192, -1}, {-1, -1}, kNoLinkTable},
    {id::BlockType, kInt, kProjectFiles, {195, -1}, {-1, -1}, kNoLinkTable},
};

// The points are a kPointList held in the row and not links to the Points table, so they have
// neither a size nor relations. Both fields and the table start at 196.
constexpr FieldDef kCurvesFields[] = {
    {id::CurvePoints, kPointList, kProjectFiles, {196, -1}, {-1, -1}, kNoLinkTable},
    {id::CurveType, kInt, kProjectFiles, {196, -1}, {-1, -1}, kNoLinkTable},
};

// Objects own these rows through ObjectComponents, which starts at 197 like the table and its
// fields. ComponentData is a single string whatever the ComponentType is, so the schema cannot
// check its content. The targets of ComponentLinks are not fixed to one table.
constexpr FieldDef kComponentsFields[] = {
    {id::ComponentType, kInt, kProjectFiles, {197, -1}, {-1, -1}, kNoLinkTable},
    {id::ComponentData, kString, kProjectFiles, {197, -1}, {-1, -1}, kNoLinkTable},
    {id::ComponentLinks, kLinkList, kProjectFiles, {197, -1}, {-1, -1}, kNoLinkTable},
};

// The game object has the same description as a table but stands apart from kTables, because its
// index of -1 cannot be a position in that array. The other two -1 ids say that it has no plural
// name id and no group id among the tables. Loops over kTables leave it out, which is why the
// checks and lookups below handle it separately.
constexpr TableDef kGameObject = {
    -1, "eGame", "Game", "Game", -1, id::Game, -1, kBothFiles, {-1, -1}, {-1, -1}, -1, 0, kGameFields};

// The columns are index, internal name, singular and plural name, id of the plural name, id of the
// element name, group id, file mode, the ranges for project files and savegames, the active-object
// field, a flag and the field list. A row's position has to equal its index and its group id,
// since FindTableDef takes the row straight from the position. A new table therefore goes at the
// end. Three tables have an active-object field: ActiveTexts, ActiveActions and ActiveAnimations.
// The flag is set for Languages and Loadings.
constexpr TableDef kTables[] = {
    {table::Characters, "eCharacters", "Character", "Characters", id::Characters, id::Character, 0, kBothFiles, {-1, -1}, {-1, -1}, -1, 0, kCharactersFields},
    {table::Interfaces, "eInterfaces", "Interface", "Interfaces", id::Interfaces, id::Interface, 1, kBothFiles, {1, -1}, {100, -1}, -1, 0, kInterfacesFields},
    {table::Buttons, "eButtons", "Button", "Buttons", id::Buttons, id::Button, 2, kProjectFiles, {-1, -1}, {-1, -1}, -1, 0, kButtonsFields},
    {table::Fonts, "eFonts", "Font", "Fonts", id::Fonts, id::Font, 3, kProjectFiles, {-1, -1}, {-1, -1}, -1, 0, kFontsFields},
    {table::Scenes, "eScenes", "Scene", "Scenes", id::Scenes, id::Scene, 4, kBothFiles, {1, -1}, {43, -1}, -1, 0, kScenesFields},
    {table::Points, "ePoints", "Point", "Points", id::Points, id::Point, 5, kProjectFiles, {-1, -1}, {-1, -1}, -1, 0, kPointsFields},
    {table::Objects, "eObjects", "Object", "Objects", id::Objects, id::Object, 6, kBothFiles, {1, -1}, {100, -1}, -1, 0, kObjectsFields},
    {table::Actions, "eActions", "Action", "Actions", id::Actions, id::Action, 7, kProjectFiles, {-1, -1}, {-1, -1}, -1, 0, kActionsFields},
    {table::ActionParts, "eActionParts", "ActionPart", "ActionParts", id::ActionParts, id::ActionPart, 8, kProjectFiles, {-1, -1}, {-1, -1}, -1, 0, kActionPartsFields},
    {table::Animations, "eAnimations", "Animation", "Animations", id::Animations, id::Animation, 9, kProjectFiles, {-1, -1}, {-1, -1}, -1, 0, kAnimationsFields},
    {table::Conditions, "eConditions", "Condition", "Conditions", id::Conditions, id::Condition, 10, kBothFiles, {-1, -1}, {-1, -1}, -1, 0, kConditionsFields},
    {table::Dialogs, "eDialogs", "Dialog", "Dialogs", id::Dialogs, id::Dialog, 11, kProjectFiles, {-1, -1}, {-1, -1}, -1, 0, kDialogsFields},
    {table::DialogParts, "eDialogParts", "DialogPart", "DialogParts", id::DialogParts, id::DialogPart, 12, kBothFiles, {-1, -1}, {-1, -1}, -1, 0, kDialogPartsFields},
    {table::Sprites, "eSprites", "Sprite", "Sprites", id::Sprites, id::Sprite, 13, kProjectFiles, {-1, -1}, {-1, -1}, -1, 0, kSpritesFields},
    {table::Texts, "eTexts", "Text", "Texts", id::Texts, id::Text, 14, kProjectFiles, {-1, -1}, {-1, -1}, -1, 0, kTextsFields},
    {table::Cursors, "eCursors", "Cursor", "Cursors", id::Cursors, id::Cursor, 15, kProjectFiles, {15, -1}, {-1, -1}, -1, 0, kCursorsFields},
    {table::CommentSets, "eCommentSets", "CommentSet", "CommentSets", id::CommentSets, id::CommentSet, 16, kProjectFiles, {23, -1}, {-1, -1}, -1, 0, kCommentSetsFields},
    {table::Outfits, "eOutfits", "Outfit", "Outfits", id::Outfits, id::Outfit, 17, kBothFiles, {23, -1}, {100, -1}, -1, 0, kOutfitsFields},
    {table::Languages, "eLanguages", "Language", "Languages", id::Languages, id::Language, 18, kProjectFiles, {23, -1}, {-1, -1}, -1, 1, kLanguagesFields},
    // Project files hold per-language texts in this table until TextAll ends
    // at 167; the table's range ends at 167 too (not 165), so data of versions
    // 165 and 166 keep their texts when read.
    {table::TextLanguages, "eTextLanguages", "TextLanguage", "TextLanguages", id::TextLanguages, id::TextLanguage, 19, kProjectFiles, {23, 167}, {-1, -1}, -1, 0, kTextLanguagesFields},
    {table::Values, "eValues", "Value", "Values", id::Values, id::Value, 20, kBothFiles, {24, -1}, {-1, -1}, -1, 0, kValuesFields},
    {table::Loadings, "eLoadings", "Loading", "Loadings", id::Loadings, id::Loading, 21, kProjectFiles, {26, -1}, {-1, -1}, -1, 1, kLoadingsFields},
    {table::Particles, "eParticles", "Particle", "Particles", id::Particles, id::Particle, 22, kProjectFiles, {41, -1}, {-1, -1}, -1, 0, kParticlesFields},
    {table::ParticleContainers, "eParticleContainers", "ParticleContainer", "ParticleContainers", id::ParticleContainers, id::ParticleContainer, 23, kProjectFiles, {41, -1}, {-1, -1}, -1, 0, kParticleContainersFields},
    {table::ActiveTexts, "eActiveTexts", "ActiveText", "ActiveTexts", id::ActiveTexts, id::ActiveText, 24, kSavegames, {-1, -1}, {-1, -1}, id::TextSavedObject, 0, kActiveTextsFields},
    {table::ActiveActions, "eActiveActions", "ActiveAction", "ActiveActions", id::ActiveActions, id::ActiveAction, 25, kSavegames, {-1, -1}, {-1, -1}, id::ActionSavedObject, 0, kActiveActionsFields},
    {table::ActiveAnimations, "eActiveAnimations", "ActiveAnimation", "ActiveAnimations", id::ActiveAnimations, id::ActiveAnimation, 26, kSavegames, {-1, -1}, {-1, -1}, id::AnimationSavedObject, 0, kActiveAnimationsFields},
    {table::CommentSetEntries, "eCommentSetEntries", "CommentSetEntry", "CommentSetEntries", id::CommentSetEntries, id::CommentSetEntry, 27, kProjectFiles, {48, -1}, {-1, -1}, -1, 0, kCommentSetEntriesFields},
    {table::AnimationFrames, "eAnimationFrames", "AnimationFrame", "AnimationFrames", id::AnimationFrames, id::AnimationFrame, 28, kProjectFiles, {54, -1}, {-1, -1}, -1, 0, kAnimationFramesFields},
    {table::WaySystems, "eWaySystems", "WaySystem", "WaySystems", id::WaySystems, id::WaySystem, 29, kProjectFiles, {99, -1}, {-1, -1}, -1, 0, kWaySystemsFields},
    {table::Scripts, "eScripts", "Script", "Scripts", id::Scripts, id::Script, 30, kProjectFiles, {100, -1}, {-1, -1}, -1, 0, kScriptsFields},
    {table::InterfaceClasses, "eInterfaceClasses", "InterfaceClass", "InterfaceClasses", id::InterfaceClasses, id::InterfaceClass, 31, kProjectFiles, {114, -1}, {-1, -1}, -1, 0, kInterfaceClassesFields},
    {table::ActionAreas, "eActionAreas", "ActionArea", "ActionAreas", id::ActionAreas, id::ActionArea, 32, kProjectFiles, {120, -1}, {-1, -1}, -1, 0, kActionAreasFields},
    {table::AreaActions, "eAreaActions", "AreaAction", "AreaActions", id::AreaActions, id::AreaAction, 33, kProjectFiles, {120, -1}, {-1, -1}, -1, 0, kAreaActionsFields},
    {table::ScriptVariables, "eScriptVariables", "ScriptVariable", "ScriptVariables", id::ScriptVariables, id::ScriptVariable, 34, kSavegames, {-1, -1}, {133, -1}, -1, 0, kScriptVariablesFields},
    {table::Models, "eModels", "Model", "Models", id::Models, id::Model, 35, kBothFiles, {140, 143}, {140, 145}, -1, 0, kModelsFields},
    {table::Shaders, "eShaders", "Shader", "Shaders", id::Shaders, id::Shader, 36, kBothFiles, {181, -1}, {-1, -1}, -1, 0, kShadersFields},
    {table::AudioBusses, "eAudioBusses", "AudioBus", "AudioBusses", id::AudioBusses, id::AudioBus, 37, kBothFiles, {184, -1}, {-1, -1}, -1, 0, kAudioBussesFields},
    {table::Events, "eEvents", "Event", "Events", id::Events, id::Event, 38, kBothFiles, {184, -1}, {-1, -1}, -1, 0, kEventsFields},
    {table::Plugins, "ePlugins", "Plugin", "Plugins", id::Plugins, id::Plugin, 39, kBothFiles, {189, -1}, {-1, -1}, -1, 0, kPluginsFields},
    {table::BlockContainers, "eBlockContainers", "BlockContainer", "BlockContainers", id::BlockContainers, id::BlockContainer, 40, kBothFiles, {192, -1}, {-1, -1}, -1, 0, kBlockContainersFields},
    {table::Blocks, "eBlocks", "Block", "Blocks", id::Blocks, id::Block, 41, kBothFiles, {192, -1}, {-1, -1}, -1, 0, kBlocksFields},
    {table::Curves, "eCurves", "Curve", "Curves", id::Curves, id::Curve, 42, kBothFiles, {196, -1}, {-1, -1}, -1, 0, kCurvesFields},
    {table::Components, "eComponents", "Component", "Components", id::Components, id::Component, 43, kBothFiles, {197, -1}, {-1, -1}, -1, 0, kComponentsFields},
};
// Loadings, index 21, comes first and is left out of its usual place: 1 entry, then 0 to 20 (21
// entries), then 22 to 43 (22 entries), 44 in all. The compile-time check compares this count
// alone, so whoever edits the list has to see to it that each index occurs exactly once. The
// highest index, 43, fits easily into an int8_t.
constexpr int8_t kRegistrationOrder[] = {
    table::Loadings,
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
};

// Compile-time checks of the transcription: counts, order, ids and kinds.

constexpr bool IsLinkKind(int kind) { return kind == kLink || kind == kLinkList; }

// The numbers 5 and 19 lie between kBool and kBoolList but are refused, so a field row that uses
// one of them does not compile. A new kind after kBoolList needs a higher upper bound here before
// a row can use it.
constexpr bool IsKnownKind(int kind) { return kind >= kBool && kind <= kBoolList && kind != 5 && kind != 19; }

// Adds the rows of the game object to those of the 44 tables, so that one number guards the whole
// transcription against a lost or doubled row. The field lists are spans, so an empty one such as
// that of Languages simply adds 0.
constexpr int TotalFieldRows() {
  // Counted first and on its own, since the loop over kTables does not meet the game object. The
  // cast avoids mixing the unsigned size with the int total.
  int n = static_cast<int>(kGameObject.fields.size());
  for (const TableDef& t : kTables) n += static_cast<int>(t.fields.size());
  return n;
}

// Tests one field list on its own: each id, kind, mode and link target has to lie within its
// limits. It does not look at the version ranges, so a wrong range compiles and shows only when
// data of that version is read. An empty list passes.
constexpr bool FieldRowsWellFormed(const TableDef& t) {
  for (const FieldDef& f : t.fields) {
    // The upper limit is exclusive: an id equal to kLastGameXmlId is refused, though the counter
    // array in FieldIdsUnique has room for it. Ids below the first game id belong to the generic
    // names and cannot be fields here.
    if (f.id < kFirstGameXmlId || f.id >= kLastGameXmlId) return false;
    if (!IsKnownKind(f.kind)) return false;
    // Relies on the modes being consecutive numbers with kProjectFiles the lowest and kBothFiles
    // the highest. A mode added outside that span would be refused here.
    if (f.mode < kProjectFiles || f.mode > kBothFiles) return false;
    // A target table makes sense for a link or a link list alone, and it has to be a real table
    // from 0 to 43. The game object is thus no valid target. kNoLinkTable passes for every kind,
    // so a link row that lacks its target by mistake is not noticed.
    if (f.linkTable != kNoLinkTable && (!IsLinkKind(f.kind) || f.linkTable < 0 || f.linkTable >= kGameTableCount))
      return false;
  }
  return true;
}

// Joins the row test for every list with the rule that a table's position, index and group id are
// the same number. FindTableDef depends on that rule.
constexpr bool AllWellFormed() {
  // The game object is tested for its rows alone; its index and group id are -1 and would fail the
  // position test below.
  if (!FieldRowsWellFormed(kGameObject)) return false;
  for (int i = 0; i < kGameTableCount; ++i) {
    const TableDef& t = kTables[i];
    // Two table rows that were swapped fail here: with Fonts (3) at position 2, index 3 differs
    // from i = 2 and the build stops. Without this, a lookup by index would hand out another
    // table's fields with no sign of an error.
    if (t.index != i || t.groupId != i || !FieldRowsWellFormed(t)) return false;
  }
  return true;
}

// Every field id is defined by exactly one table, and none is also a table
// or element name, except CommentSetEntries.
constexpr bool FieldIdsUnique() {
  // One counter per id, all starting at 0, and one slot more than kLastGameXmlId so that this id
  // can be an index as well. An id outside the array could not slip through: in a constant
  // expression an access out of bounds is a compile error.
  int uses[kLastGameXmlId + 1] = {};
  // The game object's fields share the counters with those of the tables, so an id used both here
  // and in a table counts as 2.
  for (const FieldDef& f : kGameObject.fields) ++uses[f.id];
  for (const TableDef& t : kTables)
    for (const FieldDef& f : t.fields) ++uses[f.id];
  // Counters of 0 are fine, because many ids name tables or elements and are not fields. A count
  // of 2 means that the same id was entered twice, in one table or in two, and FindFieldTable
  // could then no longer give a single answer.
  for (int u : uses)
    if (u > 1) return false;
  // At this point the counters hold 0 or 1, so a value other than 0 means that the id is a field.
  // This loop compares names with fields only; two tables with the same name id would not be
  // noticed.
  for (const TableDef& t : kTables) {
    // Element names have no exception: CommentSetEntry, the singular, is not a field, while its
    // plural is.
    if (uses[t.elementId] != 0) return false;
    // CommentSetEntries is counted once as a field of the CommentSets table and is also the plural
    // name of table 27, so its counter of 1 is allowed. Code that gets this id from a file has to
    // tell from the context which of the two is meant.
    if (uses[t.descriptionId] != 0 && t.descriptionId != id::CommentSetEntries) return false;
  }
  // The game object's element id needs its own test, because the loop covers kTables alone. Its
  // plural name id is -1 and must not be used as an index, so it is not tested.
  return uses[id::Game] == 0;
}

// The array takes its size from its rows, so without this check a missing row would go unnoticed
// until FindTableDef read past the end: its own bound is kGameTableCount and not the array size.
static_assert(std::size(kTables) == kGameTableCount);
// A forgotten index would leave a table unregistered, and this count catches it unless another
// index was entered twice.
static_assert(std::size(kRegistrationOrder) == kGameTableCount);
// Has to be changed by hand, along with the total below, whenever a row is added to the game
// object.
static_assert(std::size(kGameFields) == 158);
// 158 rows of the game object and 477 of the tables. A row added to a table changes this number
// alone. A retired field keeps its row and gets an end version, so the total does not go down for
// it.
static_assert(TotalFieldRows() == 635);
// Fails the build without saying which row is at fault; look at the rows changed last.
static_assert(AllWellFormed());
// Stands after the range test, whose limits on the ids are also those that keep the counting
// inside its array.
static_assert(FieldIdsUnique());

}  // namespace

// The reference is to a constant that lasts for the whole run, so callers may keep it, and so may
// those who keep the span of fields inside it.
const TableDef& GameObjectDef() { return kGameObject; }

// The rows come in index order, which differs from the registration order: Loadings is at position
// 21 here and first there. The game object is not among them, so a caller that wants every field
// list has to take GameObjectDef as well.
std::span<const TableDef> GameTableDefs() { return kTables; }

// The common entry for lookups by index, which treats the game object like a table. The result is
// null for an unknown index and otherwise points to constant data that nobody has to free.
const TableDef* FindTableDef(int index) {
  // Has to come before the bounds test, which would turn the negative index of the game object
  // away.
  if (index == table::Game) return &kGameObject;
  // Indexes can come from data as well as from code, so values such as 44 are answered with null
  // and not with a read past the array.
  if (index < 0 || index >= kGameTableCount) return nullptr;
  // Direct access is right because AllWellFormed has proved at compile time that the row at
  // position i has index i.
  return &kTables[index];
}

// Holds table indexes and not rows; pass each one to FindTableDef for its description. Registering
// in another order would part from the sequence that the file layout expects, so use this list and
// not a loop from 0 to 43.
std::span<const int8_t> TableRegistrationOrder() { return kRegistrationOrder; }

// Looks a field up within one table and pays no heed to versions: a field that ended long ago is
// found too, and the caller has to compare the ranges in the result. With table::Texts and
// id::TextFont the answer is null, since that field belongs to ActiveTexts in spite of its name.
const FieldDef* FindFieldDef(int tableIndex, int fieldId) {
  const TableDef* t = FindTableDef(tableIndex);
  // An unknown table gives the same null as an unknown field, so the caller cannot tell the two
  // cases apart from the result.
  if (!t) return nullptr;
  // A linear search, at most 158 steps for the game object. Rows are in definition order and not
  // sorted by id, so a binary search would not work here.
  for (const FieldDef& f : t->fields)
    if (f.id == fieldId) return &f;
  return nullptr;
}

// Finds the owner of a field when only its id is known, by asking FindFieldDef for the game object
// and then for the tables one by one. It is a search over up to 635 rows, so keep the result when
// it is needed often. For id::CommentSetEntries the answer is the CommentSets table (16), which
// has it as a field, and not table 27, which has it as its name.
int FindFieldTable(int fieldId) {
  // The game object has to be asked by itself, because the loop below goes through kTables, which
  // does not contain it.
  if (FindFieldDef(table::Game, fieldId)) return table::Game;
  // The first match is the only one, as FieldIdsUnique has proved, so the order of the search does
  // not affect the result.
  for (const TableDef& t : kTables)
    if (FindFieldDef(t.index, fieldId)) return t.index;
  // Reached for ids that are no field, for example the element name of a table. Compare the result
  // with kNoLinkTable before using it as an index.
  return kNoLinkTable;
}

}  // namespace schema

// The game's XML names for ids 100..905, in id order. The list has no gaps:
// ids that name nothing of the data model any more are registered all the
// same, so that every id keeps its name.
#include "schema/schema_data.h"

namespace schema {

namespace {

constexpr std::string_view kGameXmlNames[] = {
    // 100
    "KestraluneAdventure", "Scenes", "Interfaces", "Fonts",
    // 104
    "Points", "Characters", "Buttons", "Objects",
    // 108
    "Actions", "ActionParts", "Animations", "Conditions",
    // 112
    "Dialogs", "DialogParts", "Sprites", "Texts",
    // 116
    "Game", "GameSceneLinks", "GameCharacterLinks", "GameBagLinks",
    // 120
    "GameFontLinks", "GameFirstScene", "FixtureScreen", "CurrentBag",
    // 124
    "GameDescription", "GameAbout", "GameWindowResolution", "CurrentFont",
    // 128
    "Comments", "Scene", "BackgroundImage", "SceneAction",
    // 132
    "SceneBackgroundMusic", "CDTrack", "SceneCharacter", "ScenePoints",
    // 136
    "SceneObjects", "Interface", "InterfaceScrollStepSize", "InterfaceBackground",
    // 140
    "InterfaceButtons", "Font", "FontMotiv", "FontLetters",
    // 144
    "Point", "PointSize", "PointPosition", "PointRelations",
    // 148
    "Character", "CharacterMirror", "CharacterMirrored", "CharacterAnimations",
    // 152
    "Button", "ButtonAction", "ButtonArea", "ButtonImages",
    // 156
    "ButtonImageActive", "ButtonImageInActive", "Action", "ActionExecutionType",
    // 160
    "ActionFixture", "ActionCommand", "ActionActionParts", "Object",
    // 164
    "ObjectNameLang1", "ObjectNameLang2", "ObjectGender", "ObjectPoint",
    // 168
    "ObjectArea", "ObjectCondition", "ObjectSprite", "ObjectAnimation",
    // 172
    "ObjectActions", "ObjectTexts", "ObjectSprites", "ObjectConditions",
    // 176
    "ObjectAnimations", "ObjectDialogs", "ActionPart", "ActionPartCommand",
    // 180
    "ActionPartLink", "ActionPartPath", "Animation", "AnimationLoop",
    // 184
    "AnimationLoopRandom", "AnimationOppositeDirection", "AnimationRandomOrder", "AnimationNumberOfLoops",
    // 188
    "AnimationPause", "AnimationPosition", "AnimationAction", "AnimationParts",
    // 192
    "Condition", "ConditionIsVariable", "ConditionValue", "ConditionReturnNegate",
    // 196
    "ConditionCondition1Negate", "ConditionCondition2Negate", "ConditionOperator", "ConditionCondition1",
    // 200
    "ConditionCondition2", "Dialog", "DialogDialogParts", "DialogPart",
    // 204
    "DialogPartCondition", "DialogPartText", "DialogPartAction", "Sprite",
    // 208
    "SpriteMotiv", "Text", "TextLang1", "TextLang2",
    // 212
    "TextSound1", "TextSound2", "TextLangAll", "GameCursors",
    // 216
    "TextSoundAll", "ObjectNameLangAll", "SceneBorders", "DialogPartConditionValue",
    // 220
    "ObjectAreaPolygon", "ObjectAreaCenter", "ObjectDirection", "AnimationFile",
    // 224
    "GameIntro", "Cursors", "Cursor", "CursorImagesActive",
    // 228
    "CursorImagesInActive", "ButtonCursor", "StandardCursor", "LoadingScreen",
    // 232
    "SceneScrollOnEdges", "SceneBagVisible", "GameFadeDelay", "AnimationSprites",
    // 236
    "SceneSprite", "SpriteSprite", "InterfaceSprite", "CursorHotspot",
    // 240
    "CursorSpritesActive", "CursorSpritesInActive", "ActionPartInt", "StandardCommand",
    // 244
    "GameCommandBehaviour", "CharacterSpeed", "GameScrollSpeed", "GameFullScreenIntro",
    // 248
    "FontSprite", "FontAlphabet", "FontLetterSpacing", "ObjectName",
    // 252
    "ObjectAlwaysInFront", "TextAll", "TextLanguages", "TextLanguage",
    // 256
    "TextLanguageText", "TextLanguageSound", "TextLanguageLanguage", "GameLanguages",
    // 260
    "Languages", "Language", "CommentSets", "CommentSet",
    // 264
    "CommentSetElements", "Outfits", "Outfit", "OutfitWalkAnimations",
    // 268
    "OutfitTalkAnimations", "OutfitCharacterAnimations", "OutfitCharacterSpeed", "CharacterName",
    // 272
    "CharacterWalkingSound", "CharacterCurrentInterface", "CharacterCurrentInventory", "CharacterFont",
    // 276
    "CharacterCurrentOutfit", "CharacterCurrentCommentSet", "CharacterDialogs", "CharacterTexts",
    // 280
    "CharacterActions", "CharacterOutfits", "CharacterCommentSets", "CharacterDialogCursor",
    // 284
    "AnimationMirror", "AnimationDirection", "DialogPartAnswerText", "DialogPartReturn",
    // 288
    "DialogPartRemove", "DialogPartNextDialog", "ActionPartAltLink", "ActionPartAltInt",
    // 292
    "SceneIsMenu", "SceneCursor", "SceneKey", "ButtonName",
    // 296
    "ButtonConjunction", "ButtonType", "InterfaceStandardCommand", "BagVisibility",
    // 300
    "BagKey", "BagInventory", "InterfaceOffset", "GameFirstCharacter",
    // 304
    "GameRightMouseClick", "GameDraggableItems", "GameStandardLanguage", "GameSaveKey",
    // 308
    "GameLoadKey", "ActionTextFont", "ActionTextRect", "CharacterStartObject",
    // 312
    "ButtonSpriteActive", "ButtonSpriteInActive", "InterfaceDisplacement", "SceneMusicVolume",
    // 316
    "SceneMusicBalance", "DialogPartAvailable", "GameActions", "InterfaceActionTextRect",
    // 320
    "InterfaceActionTextFont", "OutfitRandomAnimations", "SceneSavegameAreas", "SceneSavegameScrollStep",
    // 324
    "InterfaceSize", "InterfaceBorder", "Values", "Value",
    // 328
    "ValueInt", "ObjectCenter", "SceneConditions", "CharacterConditions",
    // 332
    "SceneValues", "ObjectValues", "CharacterValues", "SceneActions",
    // 336
    "ButtonUse", "GameRightClickAction", "AnimationMove", "ObjectPosition",
    // 340
    "SceneBorderPoints", "ObjectPolygon", "ButtonActiveSprite", "ButtonInactiveSprite",
    // 344
    "AnimationUseIndividualPause", "ValueRandom", "ValueRandomMin", "ValueRandomMax",
    // 348
    "SceneSavegameFont", "GameItems", "ObjectIsItem", "Loadings",
    // 352
    "Loading", "LoadingSprite", "LoadingStatusBar", "LoadingStatusSprite",
    // 356
    "LoadingStatusCover", "LoadingMusic", "GameLoading", "ObjectConditionNegate",
    // 360
    "AnimationStandingSprite", "SObjectArea", "GameTexts", "SceneTexts",
    // 364
    "SceneName", "SceneContinueMusic", "AnimationResetPosition", "AnimationCenter",
    // 368
    "GameStartAction", "GameReserved", "GameId", "LoadingStatusSpriteLink",
    // 372
    "GameDialogScrollUp", "GameDialogScrollDown", "GameDialogScrollMax", "GameDialogShowMax",
    // 376
    "ValueCurrent", "GameHoldTime", "GameLeftMouseDblClick", "GameLeftDblClickAction",
    // 380
    "GameLeftMouseHold", "GameLeftHoldAction", "ButtonAreaAction", "OutfitStandingAnimations",
    // 384
    "ObjectIsWalkable", "GameLeftMouseHolding", "GameLeftHoldingAction", "ButtonUseOnOwnCharacter",
    // 388
    "InterfaceLeaveAction", "InterfaceTextOnScreen", "Particles", "Particle",
    // 392
    "ParticleTexture", "ParticleMaterialMode", "ParticleTilesX", "ParticleTilesY",
    // 396
    "ParticleType", "ParticleXPos", "ParticleYPos", "ParticleEmitterType",
    // 400
    "ParticleEmitterWidth", "ParticleEmitterHeight", "ParticleEmitterDepth", "ParticleMaxParticles",
    // 404
    "ParticlePerTime", "ParticlePhiX", "ParticlePhiY", "ParticleMinSize",
    // 408
    "ParticleMaxSize", "ParticleMinVelocity", "ParticleMaxVelocity", "ParticleMinLife",
    // 412
    "ParticleMaxLife", "ParticleMinColor", "ParticleMaxColor", "ParticleRotationX",
    // 416
    "ParticleRotationZ", "ParticleActiveStages", "ParticleBlendColor0", "ParticleBlendColor1",
    // 420
    "ParticleBlendColor2", "ParticleBlendColor3", "ParticleBlendColorCurve0", "ParticleBlendColorCurve1",
    // 424
    "ParticleBlendColorCurve2", "ParticleBlendColorCurve3", "ParticleColorControlPoints0", "ParticleColorControlPoints1",
    // 428
    "ParticleColorControlPoints2", "ParticleColorControlPoints3", "ParticleForceType", "ParticleForceStrength",
    // 432
    "ParticleForceRotationX", "ParticleForceRotationZ", "ParticleForceXPos", "ParticleForceYPos",
    // 436
    "ParticleForceZPos", "ParticleForceBlend", "ParticleBlendSizeCurve", "ParticleSizeControlPoints",
    // 440
    "GameParticleLinks", "SceneParticleSystem", "ParticleContainerLeadTime", "ParticleBlendMaxTile",
    // 444
    "ParticleBlendTilesCurve", "ParticleBlendTilesControlPoints", "ParticleContainerCameraZPosition", "ParticleContainerCameraZoom",
    // 448
    "GameParticleContainerLinks", "ParticleContainers", "ParticleContainer", "ParticleContainerParticles",
    // 452
    "InterfaceConditions", "InterfaceValues", "ButtonPolygon", "ButtonActions",
    // 456
    "CharacterScale", "CharacterActiveDialogFont", "CharacterDialogArea", "CharacterDialogActiveScrollUp",
    // 460
    "CharacterDialogInactiveScrollUp", "CharacterDialogActiveScrollDown", "CharacterDialogInactiveScrollDown", "CharacterDialogSprite",
    // 464
    "CharacterDialogVerticalSpace", "DialogPartAltText", "DialogPartUseAltText", "ObjectParticleSystem",
    // 468
    "GameCurrentCharacter", "GameCurrentScene", "GameScrollPosition", "GameScrollToPoint",
    // 472
    "GameScrollTo", "GameScrollDirectionHorizontal", "GameScrollDirectionVertical", "GameWaitForDialogSelection",
    // 476
    "GameDialog", "GameCurrentText", "GameBackgroundTexts", "GameHideInterfaces",
    // 480
    "GameHideCursor", "GameDialogAction", "GameCurrentDialogAction", "GameDestinationCommand",
    // 484
    "GameDestinationItem", "GameDestinationItemPicked", "GameSavedObject", "GameObjectSaved",
    // 488
    "ActionActionPartStarted", "ActionActionPartIndex", "ActionContinueWaitForEndIfElse", "ActionTimerStarted",
    // 492
    "ActionPauseTime", "AnimationLoops", "AnimationCurrentSpriteIndex", "AnimationCurrentSpritePos",
    // 496
    "AnimationCurrentPosition", "AnimationCalledTime", "AnimationOwner", "AnimationSize",
    // 500
    "AnimationWaiting", "AnimationWaitingTime", "CharacterActive", "CharacterScene",
    // 504
    "CharacterFollowCharacter", "CharacterActionCharacter", "CharacterFollowAction", "CharacterFollowReachDistance",
    // 508
    "CharacterAnimState", "CharacterCurrentSprite", "CharacterDirectionIndex", "CharacterState",
    // 512
    "CharacterPosition", "CharacterDestination", "CharacterItemsDeprecated", "CharacterDestinationObject",
    // 516
    "CharacterExecuteDestObject", "CharacterActiveCommand", "CharacterItemsScrollPosition", "CharacterInterfaceActive",
    // 520
    "CharacterInventoryActive", "TextRemainingText", "TextCurrentText", "TextPosition",
    // 524
    "TextTimeToWait", "TextTimeElapsed", "TextFont", "TextBackground",
    // 528
    "TextSpeaker", "TextActive", "TextWaitForAudio", "ActiveText",
    // 532
    "ActiveTexts", "ActiveAction", "ActiveActions", "ActiveAnimation",
    // 536
    "ActiveAnimations", "GameSaveGameName", "ObjectScrollFactorX", "ObjectScrollFactorY",
    // 540
    "VerticalLetterSpacing", "PlayOppositeDirection", "FrameCount", "ButtonCondition",
    // 544
    "ButtonConditionNegate", "ButtonAnimation", "ButtonAnimations", "GameFadeEffect",
    // 548
    "GameMinificationFilter", "GameMagnificationFilter", "SceneLightMap", "CharacterInterfaceAlpha",
    // 552
    "CharacterInventoryAlpha", "CharacterAlpha", "CharacterDestAlpha", "CharacterTimeToDestAlpha",
    // 556
    "GameSceneBrightness", "CommentSetEntries", "CommentSetEntry", "CommentSetEntryText",
    // 560
    "CommentSetEntryCommand", "GameScrollCenterCharacter", "GameLeftMouseClick", "GameLeftClickAction",
    // 564
    "CharacterAnimIndex", "GameAlwaysAllowSkipText", "CharacterScaleFactor", "ButtonDraggable",
    // 568
    "SceneScrollableArea", "AnimationFrames", "AnimationFrame", "AnimationFrameIndex",
    // 572
    "AnimationFrameSound", "AnimationFrameSoundVolume", "AnimationFrameSoundBalance", "AnimationFrameAction",
    // 576
    "AnimationPropertyFrames", "AnimationPreloaded", "GameExecuteActionsDuringDialog", "GameHiddenDialog",
    // 580
    "AnimationActive", "CharacterInactiveDialogFont", "GameAlignCharacterOnImExecution", "GameTextOutput",
    // 584
    "ButtonGroup", "CharacterInterfaces", "InterfaceActive", "InterfaceDrawActionText",
    // 588
    "GameDrawActionText", "GameActionTextFont", "GameActionTextRect", "ActionPartAltInt2",
    // 592
    "GameSpeakerTextAlignment", "GameTextAlignment", "SceneBrightness", "CharacterVisibility",
    // 596
    "CharacterDestVisibility", "CharacterTimeToDestVisibility", "CharacterInterfaceWithItems", "CharacterDirection",
    // 600
    "ObjectVisibility", "ObjectDestVisibility", "ObjectTimeToDestVisibility", "InterfaceVisibility",
    // 604
    "InterfaceDestVisibility", "InterfaceTimeToDestVisibility", "InterfaceVisible", "InterfaceActiveCommand",
    // 608
    "InterfaceItems", "InterfaceItemsScrollPosition", "GameActiveCommand", "GameScrollCharacter",
    // 612
    "ButtonCommandType", "ButtonUseOnCurrentCharacter", "DialogPartConditionNegate", "GameDestinationEvent",
    // 616
    "GameComposedFile", "GameSceneComposedFiles", "GameSceneComposedFile", "GameCharacterComposedFiles",
    // 620
    "GameCharacterComposedFile", "GameMovieComposedFiles", "GameMovieComposedFile", "FontSpaceWidth",
    // 624
    "TextSavedObject", "ActionSavedObject", "AnimationSavedObject", "GameVersion",
    // 628
    "GameAutoHideInterfacesInMenu", "GameQuake", "GameQuakeForce", "GameQuakeSpeed",
    // 632
    "ValueString", "GameCutsceneAction", "FontAutoLineBreak", "FontLineWidth",
    // 636
    "WaySystems", "WaySystem", "WaySystemBorder", "WaySystemPoints",
    // 640
    "SceneWaySystems", "SceneCurrentWaySystem", "GameKeepCharacterSpritesDuringMenus", "GameDisableInteractionDuringAnim",
    // 644
    "AnimationFirstFrame", "AnimationLastFrame", "GameTextSpeed", "CursorActiveAnimation",
    // 648
    "CursorInactiveAnimation", "Scripts", "Script", "GameScriptLinks",
    // 652
    "ScriptScript", "ScriptType", "ActionPartString", "DialogPartLinkedAction",
    // 656
    "AnimationReplay", "InterfaceClasses", "InterfaceClass", "InterfaceInterfaceClass",
    // 660
    "InterfaceClassName", "GameInterfaceClasses", "GameInterfaces", "CharacterItems",
    // 664
    "CharacterTint", "ObjectSnoopAnimation", "ObjectSnoopAnimationPos", "GameHorizontalScrollDistance",
    // 668
    "GameVerticalScrollDistance", "GamePictureCacheSize", "GameInterfaceComposedFiles", "GameInterfaceComposedFile",
    // 672
    "ActionAreas", "ActionArea", "ActionAreaPolygon", "ActionAreaActions",
    // 676
    "AreaActions", "AreaAction", "AreaActionCharacter", "AreaActionExecuteAlways",
    // 680
    "AreaActionAction", "SceneActionAreas", "GameGameComposedFiles", "GameGameComposedFile",
    // 684
    "TextOwner", "GameObjectFont", "GameUsedItem", "GameCurrentObject",
    // 688
    "InterfacePosition", "GameCursorHorizontalScrollDistance", "GameCursorVerticalScrollDistance", "AnimationStartedByUser",
    // 692
    "ScriptVariables", "ScriptVariable", "ScriptVariableKeyType", "ScriptVariableValueType",
    // 696
    "ScriptVariableValue", "ScriptVariableIsGlobalVar", "ScriptVariableItems", "GameVideosEncrypted",
    // 700
    "GameCompanyName", "GameGameName", "GameObjectTextOutput", "FontKerning",
    // 704
    "Models", "Model", "ModelModel", "ModelTextures",
    // 708
    "OutfitModel", "OutfitCameraDistance", "OutfitCameraHeight", "OutfitCameraAngle",
    // 712
    "OutfitUseLight", "OutfitLightPosX", "OutfitLightPosY", "OutfitLightPosZ",
    // 716
    "OutfitLightColor", "GameModelLinks", "OutfitModelScaleFactor", "OutfitModelShowShadow",
    // 720
    "OutfitModelShadowTranslucency", "OutfitModelUseToonShading", "OutfitModelToonNuances", "OutfitModelShowOutline",
    // 724
    "OutfitModelOutlineColor", "OutfitModelOutlineWidth", "AnimationModelAnimIndex", "AnimationModelAnimSpeed",
    // 728
    "OutfitModelTextures", "OutfitAmbientLightColor", "GameUsedItemPicked", "GamePreloadPicThreads",
    // 732
    "GamePreloadedPicBufferSize", "GamePicBufferSize", "CharacterActionDestPosition", "GameVideoSubtitleFont",
    // 736
    "GameVideoSubtitlePosition", "GameVideoSubtitleLanguage", "GameVideoAudioLanguage", "GamePreallocatedTextures3Bpt",
    // 740
    "GamePreallocatedTextures4Bpt", "ParticlePosX", "ParticlePosY", "GamePreallocatedTextures",
    // 744
    "TextAlignment", "GameNearestNeighborInterpolation", "ParticleEmitterSizeX", "ParticleEmitterSizeY",
    // 748
    "ParticleEmitterSizeZ", "CharacterSize", "OutfitModelShadowVisibility", "OutfitModelShadow",
    // 752
    "OutfitModelAmbientOcclusion", "OutfitWalkCycleCurve", "OutfitWalkCyclePoints", "GameSpeechLanguage",
    // 756
    "OutfitRandomMinTime", "OutfitRandomMaxTime", "SpeakerSoundPanFactor", "GameRegisteredEventHandlers",
    // 760
    "AnimationWalkSteps", "TextTextLanguages", "OutfitSlideWalkAnimation", "GameShowBlackScreenAfterVideo",
    // 764
    "GameSavegameScreenshot", "SceneSavegameScreenshot", "GameMiddleClickAction", "GameMouseWheelUpAction",
    // 768
    "GameMouseWheelDownAction", "FontTrueTypeFont", "FontFont", "FontTrueTypeFontPath",
    // 772
    "FontSize", "FontColor", "FontBorder", "FontBorderColor",
    // 776
    "FontBorderSize", "FontShadow", "FontShadowOffset", "ObjectOffset",
    // 780
    "GameLeftHoldBehaviour", "GameMiddleClickBehaviour", "GameRightClickBehaviour", "ObjectRotation",
    // 784
    "ObjectRotationCenter", "ObjectShaderSet", "ObjectScale", "GameShaderExclude",
    // 788
    "GameVideoPauseScreen", "InterfaceShowAlways", "GameExecuteCalledActionImmediately", "ObjectModel",
    // 792
    "ObjectMatrixId", "CharacterMatrixId", "SceneShaderSet", "CharacterShaderSet",
    // 796
    "ButtonRotation", "ButtonRotationCenter", "ButtonShaderSet", "ButtonScale",
    // 800
    "ButtonMatrixId", "CharacterLightmapActive", "InterfaceMatrixId", "GameContainers",
    // 804
    "GameBuildRules", "ValueFloat", "ParticleContainerSettings", "OutfitModelFiles",
    // 808
    "AnimationModelFile", "AnimationModelName", "OutfitTurnAnimations", "AnimationEndDirection",
    // 812
    "ObjectScaleX", "ObjectScaleY", "ButtonScaleX", "ButtonScaleY",
    // 816
    "Shaders", "Shader", "GameIconFile", "GameBuildOptions",
    // 820
    "GameShaderLinks", "ShaderFS", "ShaderVS", "ShaderCompiled",
    // 824
    "ParticleContainerPreviewScene", "DialogCharacter", "GameSmoothScrolling", "AudioBus",
    // 828
    "AudioBusses", "AudioBusType", "AudioBusLinks", "AudioBusSettings",
    // 832
    "Event", "Events", "GameAudioMixLinks", "GameAudioContainerLinks",
    // 836
    "AudioBusValues", "AudioBusEvents", "SceneAudioBusses", "CharacterHarmonizeWalkAnimations",
    // 840
    "GameOverlayVisibility", "GameOverlayColor", "ActionSavedValue", "GameSaveNameOffsetY",
    // 844
    "ConditionConditions", "ConditionConditionsNegate", "ObjectValue", "ObjectValueOperator",
    // 848
    "ObjectValueInt", "AnimationPauses", "AudioBusOutputBus", "GameDefaultSpeechBus",
    // 852
    "GameDefaultSoundBus", "GameWalksoundBus", "GameDefaultMusicBus", "CharacterAudioBus",
    // 856
    "GameCursor", "GameCustomActionParts", "Plugins", "Plugin",
    // 860
    "PluginActive", "PluginDirectory", "PluginData", "GamePlugins",
    // 864
    "EventAction", "EventStartBus", "EventStopBus", "OutfitModelTurnSpeed",
    // 868
    "BlockContainers", "BlockContainer", "BlockContainerBlocks", "Blocks",
    // 872
    "Block", "BlockLinks", "BlockConfig", "BlockTypeName",
    // 876
    "BlockPosition", "GameBlockContainers", "BlockActive", "SceneTestCharacter",
    // 880
    "GameWaitCursor", "AudioBusLinkedObjects", "ButtonValue", "ButtonValueOperator",
    // 884
    "ButtonValueInt", "DialogPartValue", "DialogPartValueOperator", "DialogPartValueInt",
    // 888
    "ButtonVisibility", "BlockType", "GameBehaviours", "GameLeftClickBehaviour",
    // 892
    "SceneCurves", "Curves", "Curve", "CurvePoints",
    // 896
    "CurveType", "Components", "Component", "ComponentType",
    // 900
    "ComponentData", "ComponentLinks", "ObjectComponents", "BlockContainerCode",
    // 904
    "BlockContainerSource", "KestraluneAdventureMax",
};

static_assert(std::size(kGameXmlNames) == kGameXmlNameCount);

}  // namespace

std::span<const std::string_view> GameXmlNames() { return kGameXmlNames; }

std::string_view GameXmlName(int id) {
  if (id < kFirstGameXmlId || id > kLastGameXmlId) return {};
  return kGameXmlNames[id - kFirstGameXmlId];
}

}  // namespace schema

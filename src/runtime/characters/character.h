#pragma once
// A runtime character: the entity of a Characters object, its way system,
// the animation tables of its current outfit and the state machine that
// walks, turns, talks, stands and plays random animations.
//
// Walk states (mirrored into CharacterState): 0 none, 2 standing,
// 3 walking, 4 talking, 5 turning. Animation kinds (CharacterAnimState):
// 0 none, 1 walk, 2 talk, 3 standing, 4 character animation, 5 random,
// 6 turn.
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/values/geometry.h"
#include "foundation/text/tstring.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "scene/entities/entity_world.h"
#include "scene/way_system.h"
#include "schema/texts.h"

class TCAnimation;
class TGAnimation;
class TGInterface;

enum TCharacterWalkState : int32_t {
  kWalkNone = 0,
  kWalkStanding = 2,
  kWalkWalking = 3,
  kWalkTalking = 4,
  kWalkTurning = 5,
};

enum TCharacterAnimKind : int32_t {
  kAnimNone = 0,
  kAnimWalk = 1,
  kAnimTalk = 2,
  kAnimStanding = 3,
  kAnimCharacter = 4,
  kAnimRandom = 5,
  kAnimTurn = 6,
};

struct TTalkSyncEntry {
  float time = 0;  // seconds into the speech
  int32_t frame = 0;
};

// The direction helpers.
int32_t OppositeDirection(int32_t d);
int32_t MirrorDirection(int32_t d);
int32_t AngleDistance(int32_t a, int32_t b);
// The frame of a picture rotation of `frames` frames based at `base` that
// shows direction `d`; -1 without frames.
int32_t RotationFrame(int32_t d, int32_t base, int32_t frames);
// The eased fraction of a model turn, the fraction held to [0, 1].
double TurnEasing(double x);
// The duration of a model turn over `angle` degrees at `speed`; 0 for a
// speed of 0 or less (the turn ends at once).
double ModelTurnDuration(int32_t angle, int32_t speed);

class TGCharacter : public EComponent, public TKesObjRef {
 public:
  TGCharacter(const TKesObjRef& character, const TKesObjRef& scene);
  virtual ~TGCharacter();
  TGCharacter(const TGCharacter&) = delete;
  TGCharacter& operator=(const TGCharacter&) = delete;

  // ---- placement and the frame
  void PlaceOnScene(const TKesObjRef& scene, const TPoint& position, int32_t direction);
  void Update(int32_t ms);
  bool IsOnCurrentScene() const;
  const TPoint& GetPosition() const { return position_; }
  void WritePosition();
  // Runtime position, float position, the entity's position and depth.
  void MoveTo(const TPoint& position);

  // ---- walking
  void WalkTo(const TPoint& destination, bool keepDestinationObject, bool straightOnly, bool directionMode);
  void WalkStep();
  void StopWalking();
  void SnapToWaySystem();
  void JumpToDestination();
  void WalkToCharacter(const TKesObjRef& target, int32_t event);
  bool IsNearCharacter(const TKesObjRef& other, bool following) const;
  TKesObjRef GetNearestWayPoint(const TPoint& point) const { return waySystem_.FindNearestWayPoint(point); }
  bool IsDestinationUnreachable() const { return waySystem_.IsDestinationUnreachable(); }
  void SetWaySystem(const TKesObjRef& waySystem, bool rebuildScale);
  // The character came onto the shown scene: the way system of its scene
  // (rebuilt only when it changed, so a walk goes on) and the scale table.
  void EnterScene();
  // Walks to the object: destination = its position plus offset.
  void WalkToObject(const TKesObjRef& object);
  // Starts or ends following `CharacterFollowCharacter`.
  void OnFollowCharacterChanged();
  void SetStickWalking(bool on) { stickWalking_ = on; }
  const TGWaySystem& GetWaySystem() const { return waySystem_; }
  bool HasUsableBorder() const { return usableBorder_; }

  // ---- outfits, directions and animations
  void SetOutfit(const TKesObjRef& outfit);
  void ClearOutfit();
  const TKesObjRef& GetOutfit() const { return outfit_; }
  // Kind 0 stands for the current CharacterAnimState.
  int32_t DirectionIndex(int32_t direction, int32_t kind) const;
  void SetDirection(int32_t direction, bool ignoreSmall);
  int32_t GetDirection() const;
  TGAnimation* PlayAnimation(const TKesObjRef& animation, int32_t kind, bool reverse, int32_t startFrame);
  void StopCurrentAnimation(int32_t kind);
  void UpdateAnimationState();
  void PlayRandomAnimation();
  void RestartRandomAnimTimer();
  void StartTalking(const std::vector<TTalkSyncEntry>& sync, int32_t speechSound);
  void SetStanding();
  void UpdateAnimationPlacement();
  void FaceObjectDirection(const TKesObjRef& object);
  // Another character turns to face this one (its direction written with
  // mode 1, so its own reaction turns it).
  void FaceCharacterTowardsPoint(const TKesObjRef& character);
  int32_t GetStandingDirection() const;
  void SetWalkStateAndResetTimer(int32_t state);
  void PreloadOutfitAnimations();
  void UnloadOutfitAnimations();

  // ---- the character on its scene
  // Outfit, comment set and walking sound from the data fields.
  void SetupFromData();
  void RestoreFromData();
  void SetActive(bool active);
  void HideFromScene();
  // The entity's shader from `CharacterShaderSet`.
  void UpdateTransform();

  // ---- interfaces
  // The game control's runtime interfaces of `CharacterInterfaces`, in its
  // order.
  const std::vector<TGInterface*>& GetInterfaces() const { return interfaces_; }
  void UpdateInterfaces();
  // `CharacterInterfaces` was written: the list, the active interfaces of
  // the current character, the active command and the placement.
  void OnInterfacesChanged();
  // Every interface of the character gets `CharacterItems`.
  void GiveItemsToInterfaces();
  void SetCommentSet(const TKesObjRef& commentSet);
  void SayComment(const TKesObjRef& command);
  bool GiveItem(const TKesObjRef& character, const TKesObjRef& item);
  void GiveAllItems(const TKesObjRef& character);
  void SetWalkingSound(const TString& path);
  void StopWalkingSound();
  void UpdateWalkingSound();
  TString GetWalkingSoundPath() const { return walkingSound_; }
  bool IsWalkingSoundPlaying() const { return walkingSoundId_ != -1; }
  // Walking-sound volume in dB and balance -100..100.
  int32_t WalkingSoundVolume() const;
  int32_t WalkingSoundBalance() const;
  // CharacterScene was written: back to the old scene, then the change goes
  // through the scene control or the shown scene.
  void OnSceneFieldChanged(const TKesObjRef& oldScene);
  // Raises the events of the action areas entered and left since the last
  // call and starts their area actions.
  void UpdateActionAreas();
  void ClearActionAreas() { actionAreas_.clear(); }

  struct TCommentGroup {
    TKesObjRef command;  // null for the default group
    std::vector<TTextRef> texts;
  };
  const std::vector<TCommentGroup>& GetCommentGroups() const { return comments_; }

  // ---- state
  int32_t GetWalkState() const { return walkState_; }
  bool IsBusy() const { return walkState_ != kWalkNone && walkState_ != kWalkStanding; }
  bool IsIdleAt(const TPoint& point) const;
  bool IsPlayingCharacterAnimation() const;
  bool HasSkeletonAnimation() const;
  TCAnimation* GetCurrentAnimation() const { return current_; }
  const std::vector<TCAnimation*>& GetOverlays() const { return overlays_; }
  const std::vector<int32_t>& GetKinds() const { return kinds_; }
  int32_t GetDirectionIndex() const { return directionIndex_; }
  int32_t GetRotationTarget() const { return rotationTarget_; }
  int32_t GetRandomDelay() const { return randomDelay_; }
  int32_t GetRandomTimer() const { return randomTimer_; }
  int32_t GetWalkTimer() const { return walkTimer_; }
  int32_t GetLastWalkFrame() const { return lastWalkFrame_; }
  bool GetActAfterTurn() const { return actAfterTurn_; }
  // The interaction logic acts when a turn it waits for ends.
  void SetActAfterTurn(bool on) { actAfterTurn_ = on; }
  void SetPreloadFlag(bool on) { preload_ = on; }
  TKesObjRef GetCurrentAnimationRef() const;
  TPoint GetFrameSize() const;
  // The current frame on the scene: a picture's frame at `CharacterSize`, a
  // model's screen rectangle, a skeleton's bounds; empty without one.
  TRect GetFrameRect() const;

  // Entity events of the animations the entity shows.
  void OnAnimationStarted(TCAnimation* animation);
  void OnAnimationStopped(TCAnimation* animation);
  // Set while a savegame is being read: a stopping animation keeps the state.
  static void SetLoadingSavegame(bool on);

  // The tables of the outfit.
  struct TAnimationTable {
    std::map<int32_t, TKesObjRef> animations;
    std::vector<int32_t> directions;
  };
  const TAnimationTable& WalkTable() const { return walk_; }
  const TAnimationTable& TalkTable() const { return talk_; }
  const TAnimationTable& StandingTable() const { return standing_; }
  const TKesObjRef& GetRotationAnimation() const { return rotation_; }

  // The last destination no walk could be planned to; (-1, -1) at start.
  static TPoint GetLastUnreachableDestination();
  static void ResetLastUnreachableDestination();

 protected:
  void BuildTable(int32_t field, TAnimationTable& table);
  const TAnimationTable& TableOfKind(int32_t kind) const;
  void Turn();
  void EndTurn();
  void UpdateWalking(int32_t ms);
  void UpdateApproachAndFollow();
  void ReleaseCurrent();
  void SetAnimState(int32_t kind);
  void MakeCurrent(TCAnimation* animation, int32_t kind);
  bool OnCurrentScene(const TKesObjRef& scene) const;

  TPoint position_;
  float floatX_ = 0;
  float floatY_ = 0;
  TCAnimation* current_ = nullptr;
  std::vector<TCAnimation*> overlays_;
  std::vector<int32_t> kinds_;
  int32_t walkState_ = kWalkStanding;
  int32_t previousWalkState_ = 0;
  int32_t lastDirection_ = -1;
  int32_t directionIndex_ = -1;
  TKesObjRef outfit_;
  TAnimationTable walk_;
  TAnimationTable talk_;
  TAnimationTable standing_;
  std::vector<std::pair<int32_t, int32_t>> turnPairs_;
  TKesObjRefList turnAnimations_;
  TKesObjRef rotation_;
  TGWaySystem waySystem_;
  // The way-system object waySystem_ was built from.
  TKesObjRef builtWaySystem_;
  bool usableBorder_ = false;
  std::vector<TGInterface*> interfaces_;
  // The data object of each entry of interfaces_.
  std::vector<TKesObjRef> interfaceObjects_;
  int32_t randomDelay_ = 0;
  int32_t randomTimer_ = 0;
  int32_t followTimer_ = 0;
  int32_t walkTimer_ = 0;
  int32_t turnTimer_ = 0;
  int32_t lastWalkFrame_ = 0;
  int32_t rotationTarget_ = -1;
  int32_t modelTurnStart_ = 0;
  int32_t modelDirection_ = 0;
  bool modelTurning_ = false;
  bool actAfterTurn_ = false;
  bool stickWalking_ = false;
  // The walk index chosen by the two preceding stick-walking updates.
  int32_t stickIndex_[2] = {-1, -1};
  bool preload_ = true;
  std::vector<TCommentGroup> comments_;
  std::vector<TKesObjRef> actionAreas_;
  TString walkingSound_;
  bool hasWalkingSound_ = false;
  int32_t walkingSoundId_ = -1;
  std::vector<TTalkSyncEntry> talkSync_;
  int32_t speechSound_ = -1;
  int32_t talkEntry_ = 0;
};

// Reacts to changes of the character's data fields and of its outfit.
class THCharacter : public TGCharacter, public TEventHandlerInterface {
 public:
  THCharacter(const TKesObjRef& character, const TKesObjRef& scene);
  ~THCharacter() override;
  void OnFieldChanged(int32_t fieldId, TKestraluneObject* related) override;

 private:
  TKesObjRef listenedOutfit_;
};

// The script function asked for a direction's animation index.
void SetCharacterDirectionHandler(const TString& name);

// Every runtime character alive, in construction order.
const std::vector<TGCharacter*>& GetRuntimeCharacters();
TGCharacter* FindRuntimeCharacter(const TKesObjRef& character);
TGCharacter* FindCharacterOfEntity(TEntity entity);
// The character's part of the scene runtime services.
int32_t GetCharacterDirectionOfEntity(TEntity entity);
void UpdateCharacterAnimationPlacement(TEntity entity);

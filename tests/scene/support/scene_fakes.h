/*
 * The runtime fake and the game fake write to one shared log, so a test can check how calls to the
 * two interleave. An installer object owns both, registers them on construction and sets the
 * registrations to null on destruction. Animations and savegame slots that the fakes create get
 * the same log, so their later drawing lands in the same sequence. The log must be created before
 * the installer and outlive it, as well as any slots handed out.
 */
#pragma once
// Recording stand-ins for what scenes, scene objects and items call above
// the scene library: the game runtime, the game control and the compiled
// script run time. Each call is logged as a line; answers are fields the
// test sets. Install() puts them in place, the destructor takes them away.
#include <map>
#include <string>
#include <vector>

#include "lua/host/host_hooks.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/runtime_services.h"
#include "scene/scenes/scene_game_services.h"
#include "scene/support/entity_fakes.h"

namespace scenetest {

inline std::string N(const TKesObjRef& object) { return Utf8FromWide(object.GetName().ToWide()); }

// An animation that remembers which data object it plays.
class FakeRunningAnimation : public entitytest::FakeAnimation {
 public:
  FakeRunningAnimation(std::vector<std::string>* log, TKestraluneObject* data)
      : FakeAnimation(log, "running"), data(data) {}
  TKestraluneObject* data;
};

class FakeRuntime : public TSceneRuntimeServices {
 public:
  explicit FakeRuntime(std::vector<std::string>* log) : log_(log) {}
  // The suffix shows whether the entity still existed at the moment of the call, which lets a test
  // tell a release made before the entity was destroyed from one made after it.
  void ReleaseAnimationOwner(TDrawableAnimation* animation, TEntity entity) override {
    log_->push_back("release " + std::to_string(entity) + (GetEntityWorld().IsAlive(entity) ? " alive" : " dead"));
    (void)animation;
  }
  int32_t GetCharacterDirection(TEntity) override { return 0; }
  void UpdateAnimationPlacement(TEntity) override {}
  // The request is logged before the refusal check, so a refused animation still leaves its line.
  // The caller gets a plain pointer while the fake keeps ownership. Because the vector holds
  // unique_ptrs, adding more animations moves only the pointers, and those returned earlier stay
  // valid.
  TDrawableAnimation* AddAnimation(const TKesObjRef& animation, TEntity entity, bool, int32_t size,
                                   int32_t) override {
    log_->push_back("add animation " + N(animation) + " for " + std::to_string(entity) +
                    " size " + std::to_string(size));
    if (refuseAnimations) return nullptr;
    animations.push_back(std::make_unique<FakeRunningAnimation>(log_, animation.Get()));
    return animations.back().get();
  }
  // The downcast is unchecked, so pass only animations that are really FakeRunningAnimation, such
  // as those AddAnimation returned.
  TKestraluneObject* GetAnimationObject(TDrawableAnimation* animation) override {
    return static_cast<FakeRunningAnimation*>(animation)->data;
  }
  bool IsAnimationOpaqueAt(TDrawableAnimation*, const TPoint& p) override {
    log_->push_back("opaque? " + std::to_string(p.x) + "," + std::to_string(p.y));
    return opaque;
  }
  void AttachRunningAnimations(TEntity e) override { log_->push_back("attach " + std::to_string(e)); }
  void UpdateAnimations(int32_t ms) override { log_->push_back("update animations " + std::to_string(ms)); }
  void SuspendAnimationsForMenu() override { log_->push_back("suspend animations"); }
  void ResumeAnimationsAfterMenu() override { log_->push_back("resume animations"); }
  void StartAction(const TKesObjRef& action) override {
    log_->push_back("start action " + N(action));
  }
  void SuspendActionsForMenu() override { log_->push_back("suspend actions"); }
  void ContinueActionsAfterMenu() override { log_->push_back("continue actions"); }
  void SuspendTexts() override { log_->push_back("suspend texts"); }
  void ResumeTexts() override { log_->push_back("resume texts"); }
  void ResumeTalkingInScene(const TKesObjRef&) override { log_->push_back("resume talking"); }
  // Replaces whatever the caller's vector held. The order is that of the map's pointer keys, not
  // the order in which the test added the characters, so tests with several characters should not
  // rely on it.
  void GetCharacters(std::vector<TGCharacter*>& out) override {
    out.clear();
    for (auto& [character, data] : characters) out.push_back(character);
  }
  // Looking up a character the test did not register inserts a default entry, whose entity is
  // kNoEntity, and GetCharacters lists that character from then on. The same holds for
  // GetCharacterEntity and for the logging calls that go through Name.
  TKestraluneObject* GetCharacterObject(TGCharacter* c) override { return characters[c].object.Get(); }
  TEntity GetCharacterEntity(TGCharacter* c) override { return characters[c].entity; }
  void EnterScene(TGCharacter* c) override { log_->push_back("enter " + Name(c)); }
  void LeaveScene(TGCharacter* c) override { log_->push_back("leave " + Name(c)); }
  void StopWalking(TGCharacter* c) override { log_->push_back("stop " + Name(c)); }
  void PlaceCharacter(TGCharacter* c, const TKesObjRef& scene, const TPoint& p, int32_t direction) override {
    log_->push_back("place " + Name(c) + " on " + N(scene) + " at " + std::to_string(p.x) +
                    "," + std::to_string(p.y) + " dir " + std::to_string(direction));
  }
  void SwitchWaySystem(TGCharacter* c) override { log_->push_back("way system " + Name(c)); }

  struct TCharacter {
    TKesObjRef object;
    TEntity entity = kNoEntity;
  };
  std::map<TGCharacter*, TCharacter> characters;
  // Entries are only ever added: ReleaseAnimationOwner just logs, so an animation lives until the
  // fake is destroyed and a test can still inspect it after its release.
  std::vector<std::unique_ptr<FakeRunningAnimation>> animations;
  bool refuseAnimations = false;
  bool opaque = true;

 private:
  std::string Name(TGCharacter* c) { return N(characters[c].object); }
  std::vector<std::string>* log_;
};

// The active flag and the area are kept as fields to be read back, while the two draw calls are
// logged with the slot number, so slot 3 gives "screenshot 3" and "name 3".
class FakeSlot : public TSavegameSlot {
 public:
  FakeSlot(std::vector<std::string>* log, int32_t number) : log_(log), number_(number) {}
  int32_t GetNumber() const override { return number_; }
  void SetActive(bool on) override { active = on; }
  void SetArea(const TRect& r) override { area = r; }
  void DrawScreenshot(const TMatrix3&) override { log_->push_back("screenshot " + std::to_string(number_)); }
  void DrawName() override { log_->push_back("name " + std::to_string(number_)); }
  bool active = false;
  TRect area;

 private:
  std::vector<std::string>* log_;
  int32_t number_;
};

class FakeGame : public TSceneGameServices {
 public:
  explicit FakeGame(std::vector<std::string>* log) : log_(log) {}
  // Hands out the address of the fake's own field, so the test can prepare the view state
  // beforehand and see changes the scene code makes to it.
  TSceneViewState* GetSceneViewState() override { return &view; }
  TPoint GetResolution() override { return resolution; }
  TKesObjRef GetGame() override { return game; }
  void ScrollToCharacter() override { log_->push_back("scroll to character"); }
  void UpdateInterfaces() override { log_->push_back("interfaces"); }
  void ReattachObjectTexts() override { log_->push_back("reattach texts"); }
  void RefreshMousePosition() override { log_->push_back("refresh mouse"); }
  void ResetInteraction() override { log_->push_back("reset interaction"); }
  TKesObjRef GetDialogObject() override { return dialog; }
  void StartDialog(const TKesObjRef& d) override { log_->push_back("start dialog " + N(d)); }
  void EndDialog() override { log_->push_back("end dialog"); }
  void AddObjectText(const TKesObjRef& text, const TKesObjRef& owner, int32_t alignment, const TKesObjRef& font,
                     const TPoint& offset) override {
    log_->push_back("text " + N(text) + " of " + N(owner) +
                    " align " + std::to_string(alignment) + " font " + N(font) + " at " +
                    std::to_string(offset.x) + "," + std::to_string(offset.y));
  }
  void SelectCursor(bool, const TKesObjRef& source) override {
    log_->push_back("cursor " + N(source));
  }
  // As with ReleaseAnimationOwner, the alive or dead suffix records on which side of the entity's
  // destruction the call came.
  void ForgetObject(TEntity e) override {
    log_->push_back("forget " + std::to_string(e) + (GetEntityWorld().IsAlive(e) ? " alive" : " dead"));
  }
  void DropUsedItem() override { log_->push_back("drop item"); }
  void PlaceInterfaces(bool dragging, TGInterface*) override {
    log_->push_back(dragging ? "place interfaces dragging" : "place interfaces");
  }
  TString BuildActionText() override { return actionText; }
  TFontManager* GetFontManager() override { return fonts; }
  void ListSavegames(std::vector<int32_t>& numbers) override { numbers = savegames; }
  // Makes a new slot on each call and keeps no pointer to it, so deleting it is left to the
  // caller. The last two arguments are ignored.
  TSavegameSlot* CreateSavegameSlot(int32_t number, int32_t, int32_t) override { return new FakeSlot(log_, number); }
  // The numbers follow the path in the order volume, balance, fade: path "a" with 80, 0 and 500
  // logs "music a 80 0 500".
  void PlayMusic(const TString& path, int32_t volume, int32_t balance, int32_t fade) override {
    log_->push_back("music " + Utf8FromWide(path) + " " + std::to_string(volume) + " " + std::to_string(balance) + " " +
                    std::to_string(fade));
  }

  TSceneViewState view;
  TPoint resolution{640, 480};
  TKesObjRef game;
  TKesObjRef dialog;
  std::vector<int32_t> savegames;
  TString actionText;
  // Not owned by the fake; it stays null unless the test supplies a font manager.
  TFontManager* fonts = nullptr;

 private:
  std::vector<std::string>* log_;
};

// Installs both fakes for the life of the object.
class TInstalledFakes {
 public:
  // The addresses of the two members are registered, so the object must stay where it was built: a
  // copy or move would leave the registrations pointing at the original.
  explicit TInstalledFakes(std::vector<std::string>* log) : runtime(log), game(log) {
    SetSceneRuntimeServices(&runtime);
    SetSceneGameServices(&game);
  }
  // The body runs before the members are destroyed, so the registrations are cleared while both
  // fakes still exist. They become null rather than what they were before, so installers should
  // not be nested.
  ~TInstalledFakes() {
    SetSceneRuntimeServices(nullptr);
    SetSceneGameServices(nullptr);
  }
  FakeRuntime runtime;
  FakeGame game;
};

}  // namespace scenetest

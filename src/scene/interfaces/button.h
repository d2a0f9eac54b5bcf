#pragma once
// TButton: the runtime form of one button of an interface. It owns an entity
// under its interface's entity with the click area, the active and inactive
// pictures, the visibility, transform and the button's animation. Its active
// state follows the button's condition; the selected state (command buttons)
// chooses the picture. Main thread only.
#include <cstdint>
#include <vector>

#include "objectmodel/object_ref.h"
#include "pictures/picture_io.h"
#include "scene/entities/entity_world.h"

class TDrawableAnimation;
class TGInterface;

// ButtonType
enum : int32_t {
  eButtonPlaceholder = 0,
  eButtonScrollUp = 1,
  eButtonScrollDown = 2,
  eButtonCommand = 3,
  eButtonActionArea = 4,
  eButtonCommandGroup = 5,
  eButtonCommandInGroup = 6,
};

// ButtonCommandType
enum : int32_t {
  eButtonNormal = 0,
  eButtonCombined = 1,
  eButtonGive = 2,
};

class TButton : public EComponent, public TEventHandlerInterface {
 public:
  TButton(const TKesObjRef& button, TGInterface* owner);
  ~TButton() override;
  TButton(const TButton&) = delete;
  TButton& operator=(const TButton&) = delete;

  bool IsConditionTrue() const;
  void SetActive(bool active);
  void SetSelected(bool selected);
  void StopAnimations();
  void RestartAnimation();
  void OnFieldChanged(int32_t fieldId, TKestraluneObject* related) override;
  void OnAnimationStarted(TDrawableAnimation* animation);
  void OnAnimationStopped(TDrawableAnimation* animation);

  const TKesObjRef& GetButton() const { return button; }

  TKesObjRef button;
  TKesObjRefList ListenedObjects;
  TGInterface* Owner = nullptr;
  TPictureIO ActivePicture;
  TPictureIO InactivePicture;
  TDrawableAnimation* MainAnimation = nullptr;
  std::vector<TDrawableAnimation*> ExtraAnimations;

 private:
  void LoadPictures();
  void UpdateArea();
  void UpdateTransform();
  void UpdateAlpha();
  void ReleaseMain();

  // The objects listened to besides the button, so that a link change can
  // stop listening to the one before.
  TKesObjRef activeSprite_;
  TKesObjRef inactiveSprite_;
  TKesObjRef valueObject_;
};

#pragma once
// TItem: one carried item shown as a picture or animation, in an item slot
// of an interface or held by the cursor. It owns an entity that its owner
// parents, follows the item object's visibility and transform fields and
// plays the item's animation. Main thread only.
#include <cstdint>

#include "objectmodel/object_ref.h"
#include "pictures/picture_io.h"
#include "scene/entities/entity_world.h"

class TDrawableAnimation;

class TItem : public EComponent, public TEventHandlerInterface {
 public:
  TItem(const TKesObjRef& item, bool startAnimation);
  ~TItem() override;
  TItem(const TItem&) = delete;
  TItem& operator=(const TItem&) = delete;

  void SetActive(bool active, bool startAnimation);
  void RestartAnimation();
  // `centre` is where the middle of the shown picture goes.
  void SetPosition(const TPoint& centre);
  TPoint GetAnchor();
  void OnFieldChanged(int32_t fieldId, TKestraluneObject* related) override;
  void OnAnimationStarted(TDrawableAnimation* animation);
  void OnAnimationStopped(TDrawableAnimation* animation);

  const TKesObjRef& GetItem() const { return item_; }
  const TPoint& GetPosition() const { return position_; }
  TPictureIO& GetPicture() { return picture_; }
  TDrawableAnimation* GetMainAnimation() const { return mainAnimation_; }

 private:
  void UpdateTransform();

  TKesObjRef item_;
  TPoint position_{0, 0};
  TPictureIO picture_;
  TDrawableAnimation* mainAnimation_ = nullptr;
};

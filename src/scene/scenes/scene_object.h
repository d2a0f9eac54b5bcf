#pragma once
// TObject: the runtime form of one object of a scene's `SceneObjects`. It
// owns one entity (a child of the scene entity), fills its components from
// the object's fields, follows field changes of the object and of the
// objects its visibility depends on, tracks the animations started for its
// entity, and builds the extra components of its component description
// (transform, text, particles, physics, shader, script behaviours, movie).
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "objectmodel/object_ref.h"
#include "pictures/picture_io.h"
#include "scene/entities/entity_world.h"
#include "tavro/compiler/tavro_word.h"

class b2Body;
class b2Contact;
class TDrawableAnimation;
class TShader;

class TObject : public EComponent, public TEventHandlerInterface {
 public:
  explicit TObject(const TKesObjRef& object);
  ~TObject() override;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

  void SetActive(bool active);
  void OnFieldChanged(int32_t fieldId, TKestraluneObject* related) override;
  void OnAnimationStarted(TDrawableAnimation* animation);
  void OnAnimationStopped(TDrawableAnimation* animation);
  void OnPhysicsStep();
  void OnContactBegin(b2Contact* contact);
  void OnContactEnd(b2Contact* contact);

  const TKesObjRef& GetObject() const { return object_; }
  TDrawableAnimation* GetMainAnimation() const { return mainAnimation_; }
  const std::vector<TDrawableAnimation*>& GetExtraAnimations() const { return extraAnimations_; }
  const std::vector<TavroWord>& GetBehaviours() const { return behaviours_; }
  TShader* GetShader() const { return shader_.get(); }
  TPictureIO& GetPicture() { return picture_; }

 private:
  void BuildComponents();
  void AddTransform(const class TComponentData& data);
  void AddShader(const TKesObjRef& shaderObject, const class TComponentData& data);
  void AddBehaviour(const TKesObjRef& component);
  void AddMovie(const class TComponentData& data);
  void AddParticles(const TKesObjRef& container);
  void UpdateWalkPosition();
  void UpdateTransform();
  void UpdateScrollFactor();
  void TakeSprite();

  TKesObjRef object_;
  std::vector<TavroWord> behaviours_;
  std::unique_ptr<TShader> shader_;
  TKesObjRefList listenedObjects_;
  TPictureIO picture_;
  TDrawableAnimation* mainAnimation_ = nullptr;
  std::vector<TDrawableAnimation*> extraAnimations_;
  // The `ObjectSprite` and `ObjectValue` objects listened to.
  TKesObjRef spriteObject_;
  TKesObjRef valueObject_;
  // The transform component's position and rotation, for a later body.
  TPoint bodyPosition_{0, 0};
  double bodyRotation_ = 0;
};

// The body of the object's entity; null when none.
b2Body* GetObjectPhysicsBody(TEntity entityOfObject);

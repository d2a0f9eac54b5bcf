#pragma once
// The program's models by file name, shared by every animation that shows
// one, and the instances an animation holds on a model for one of its
// imported animations.
#include <cstdint>
#include <map>
#include <vector>

#include "effects/models/model.h"
#include "foundation/text/tstring.h"
#include "objectmodel/object_ref.h"

class TModelInstance {
 public:
  TModelInstance() = default;
  TModelInstance(const TModelInstance&) = delete;
  TModelInstance& operator=(const TModelInstance&) = delete;

  // Draws the model at elapsed milliseconds (0 without an animation of its
  // own); the frame reached becomes the current frame. A model that was
  // removed while this instance was held draws nothing.
  void Draw(int32_t elapsedMs, double ticksPerSecond, int32_t* frame);
  // The same with the current frame as the out value; previous and current
  // frame are both the frame reached afterwards.
  void DrawAndSync(int32_t elapsedMs, double ticksPerSecond);
  // speed when above 0, else the animation's own rate, else 15.
  double GetTicksPerSecond(double speed) const;
  // The duration in milliseconds, rounded; saturated to int.
  int32_t GetDurationMs(double speed) const;
  void ApplyViewAngle(int32_t angle);
  void SelectAnimation();
  bool IsAnimationSelected() const;
  TRect GetScreenRect(const TRect& rect);
  TPoint GetOriginPoint();
  bool IsTransparentAt(const TPoint& point, const TRect& rect) const;
  void AddReference() { ++references_; }
  int32_t ReleaseReference() { return --references_; }
  int32_t GetReferenceCount() const { return references_; }

  TPictureIO* GetPicture() const { return picture_; }
  void SetPicture(TPictureIO* picture) { picture_ = picture; }
  TFramebuffer* GetRenderTarget() const { return renderTarget_; }
  void SetRenderTarget(TFramebuffer* target) { renderTarget_ = target; }
  int32_t GetAnimationIndex() const { return animationIndex_; }
  void SetAnimationIndex(int32_t index) { animationIndex_ = index; }
  int32_t GetDurationTicks() const;
  void SetDurationTicks(double ticks) { duration_ = ticks; }
  double GetStoredTicksPerSecond() const { return ticksPerSecond_; }
  void SetTicksPerSecond(double rate) { ticksPerSecond_ = rate; }
  int32_t GetCurrentFrame() const { return currentFrame_; }
  int32_t GetPreviousFrame() const { return previousFrame_; }
  const TString& GetAnimationName() const { return animationName_; }
  void SetAnimationName(const TString& name) { animationName_ = name; }
  void SetModelName(const TString& name) { modelName_ = name; }
  TString GetModelName() const { return modelName_; }
  TModel* GetModel() const { return model_; }
  void SetModel(TModel* model) { model_ = model; }

 private:
  TPictureIO* picture_ = nullptr;
  TFramebuffer* renderTarget_ = nullptr;
  int32_t animationIndex_ = -1;
  double duration_ = 0;
  int32_t references_ = 0;
  int32_t currentFrame_ = 0;
  int32_t previousFrame_ = 0;
  double ticksPerSecond_ = 15.0;
  TString animationName_;
  TString modelName_;
  TModel* model_ = nullptr;
};

class TModelManager {
 public:
  // Made empty on the first call.
  static TModelManager* Instance();
  // Every model goes, those still held by instances included.
  static void Destroy();

  // The model of the name, imported now when it is new; null when the import
  // fails. `replace` removes a present model first.
  TModel* AddModel(const TString& name, const TKesObjRef& outfit, bool replace);
  bool HasModel(const TString& name) const { return models_.count(name) > 0; }
  // True when this call read the model; a failed read removes it.
  bool LoadModel(const TString& name);
  TModelInstance* CreateInstance(const TString& name, int32_t animationIndex);
  void ReleaseInstance(TModelInstance* instance);
  // The name is free at once. A model whose instances are still held lives
  // on, drawing nothing, until the last of them is released: the animations
  // that hold them keep their pointers.
  void RemoveModel(const TString& name);
  void AddModelReference(const TString& name);
  void ReleaseModel(const TString& name);
  void ReleaseAllModels();

  int32_t GetRetiredCount() const { return static_cast<int32_t>(retired_.size()); }

 private:
  TModelManager() = default;
  ~TModelManager();

  std::map<TString, TModel*> models_;
  std::vector<TModel*> retired_;
};

/*
 * Keeps the program's models in a map by name and hands out reference-counted instances, one for
 * each animation of a model that is in use. A call by name goes from the manager's map to the
 * model, which finds or makes the instance; the instance keeps a pointer back and forwards
 * drawing, hit tests and geometry to it. A model removed while instances are held moves from the
 * map to the retired list, and the release of its last instance deletes it. Instances therefore go
 * back through the manager, since only that path also frees a retired model.
 */
#include "effects/models/model_manager.h"

#include <assimp/scene.h>

#include <algorithm>

#include "effects/models/model_math.h"

namespace {
TModelManager* g_manager = nullptr;
}  // namespace

// ---- the model's side -----------------------------------------------------------

TModelInstance* TModel::CreateInstance(int32_t animationIndex) {
  // Holders of the same animation share one instance, so its current and previous frame are shared
  // too. Two calls with index 0 give the same pointer, two references and two uses.
  for (TModelInstance* instance : instances_) {
    if (instance->GetAnimationIndex() == animationIndex) {
      instance->AddReference();
      ++useCount_;
      return instance;
    }
  }
  auto* instance = new TModelInstance();
  const uint32_t count = scene_ && scene_->mAnimations ? scene_->mNumAnimations : 0;
  // The sign is tested before the cast, as -1 would turn into a huge unsigned number. An index
  // outside the scene leaves the instance at -1, without name, duration or render target.
  if (count > 0 && animationIndex >= 0 && uint32_t(animationIndex) < count) {
    const aiAnimation* animation = scene_->mAnimations[animationIndex];
    instance->SetAnimationIndex(animationIndex);
    if (animation) {
      instance->SetAnimationName(WideFromUtf8(animation->mName.C_Str()));
      instance->SetDurationTicks(animation->mDuration);
      instance->SetTicksPerSecond(animation->mTicksPerSecond);
    }
    instance->SetRenderTarget(mainTarget_);
  }
  instance->SetPicture(picture_);
  instance->SetModelName(name_);
  instance->SetModel(this);
  instances_.push_back(instance);
  // A new instance starts at 0 references, so this one belongs to the caller.
  instance->AddReference();
  ++useCount_;
  return instance;
}

int32_t TModel::ReleaseInstance(TModelInstance* instance) {
  if (instances_.empty()) return useCount_;
  // The pointer is looked up before it is dereferenced, so an instance this model doesn't hold
  // changes nothing. The use count falls with each reference given back, not just with the last.
  const auto it = std::find(instances_.begin(), instances_.end(), instance);
  if (it != instances_.end()) {
    if (instance->ReleaseReference() <= 0) {
      delete instance;
      instances_.erase(it);
    }
    --useCount_;
  }
  return useCount_;
}

// ---- instances ------------------------------------------------------------------

void TModelInstance::Draw(int32_t elapsedMs, double ticksPerSecond, int32_t* frame) {
  if (model_ && !model_->IsRetired()) model_->Draw(animationIndex_ >= 0 ? elapsedMs : 0, ticksPerSecond, frame);
  // With a null frame the current frame stays, and the previous one becomes equal to it.
  previousFrame_ = currentFrame_;
  if (frame) currentFrame_ = *frame;
}

void TModelInstance::DrawAndSync(int32_t elapsedMs, double ticksPerSecond) {
  int32_t frame = currentFrame_;
  Draw(elapsedMs, ticksPerSecond, &frame);
  previousFrame_ = currentFrame_ = frame;
}

double TModelInstance::GetTicksPerSecond(double speed) const {
  // A speed of 0 or less, or NaN, falls through to the stored rate, and a stored 0 to 15, so the
  // division in GetDurationMs never meets 0.
  if (speed > 0) return speed;
  return ticksPerSecond_ != 0 ? ticksPerSecond_ : 15.0;
}

int32_t TModelInstance::GetDurationMs(double speed) const {
  // Adding 0.5 before the truncation rounds: 50 ticks at 30 a second are 1666.67 ms, which gives
  // 1667.
  return SaturateToInt(duration_ / GetTicksPerSecond(speed) * 1000 + 0.5);
}

int32_t TModelInstance::GetDurationTicks() const { return SaturateToInt(duration_); }

void TModelInstance::ApplyViewAngle(int32_t angle) {
  // A removed model is never read again: nothing to turn, nothing to log.
  if (model_ && !model_->IsRetired()) model_->Update(angle);
}

void TModelInstance::SelectAnimation() {
  if (model_) model_->SetAnimation(animationIndex_);
}

bool TModelInstance::IsAnimationSelected() const { return model_ && model_->IsAnimationSelected(animationIndex_); }

TRect TModelInstance::GetScreenRect(const TRect& rect) { return model_ ? model_->GetScreenRect(rect) : rect; }

TPoint TModelInstance::GetOriginPoint() { return model_ ? model_->GetOriginPoint() : TPoint(0, 0); }

bool TModelInstance::IsTransparentAt(const TPoint& point, const TRect& rect) const {
  // A removed model draws nothing, so nothing of it can be clicked either.
  return !model_ || model_->IsRetired() || model_->IsTransparentAt(point, rect);
}

// ---- the manager ----------------------------------------------------------------

TModelManager* TModelManager::Instance() {
  if (!g_manager) g_manager = new TModelManager();
  return g_manager;
}

void TModelManager::Destroy() {
  delete g_manager;
  g_manager = nullptr;
}

TModelManager::~TModelManager() {
  // A model is in the map or in the retired list, never in both, so none is deleted twice.
  for (auto& [name, model] : models_) delete model;
  for (TModel* model : retired_) delete model;
}

TModel* TModelManager::AddModel(const TString& name, const TKesObjRef& outfit, bool replace) {
  // The old model gives up its name before the import, so a failed import leaves the name without
  // a model. Without replace, a present model is returned as it is and the outfit is ignored.
  if (replace) RemoveModel(name);
  const auto it = models_.find(name);
  if (it != models_.end()) return it->second;
  auto* model = new TModel();
  if (!model->Import(name, outfit)) {
    delete model;
    return nullptr;
  }
  models_[name] = model;
  return model;
}

bool TModelManager::LoadModel(const TString& name) {
  const auto it = models_.find(name);
  // False also stands for an unknown name or a model read earlier; HasModel tells afterwards
  // whether the name still exists.
  if (it == models_.end() || it->second->IsRead()) return false;
  if (it->second->Read()) return true;
  RemoveModel(name);
  return false;
}

TModelInstance* TModelManager::CreateInstance(const TString& name, int32_t animationIndex) {
  const auto it = models_.find(name);
  return it == models_.end() ? nullptr : it->second->CreateInstance(animationIndex);
}

void TModelManager::ReleaseInstance(TModelInstance* instance) {
  if (!instance || !instance->GetModel()) return;
  // Fetched first, because the model may delete the instance in the next call.
  TModel* model = instance->GetModel();
  model->ReleaseInstance(instance);
  if (model->IsRetired() && model->Instances().empty()) {
    retired_.erase(std::remove(retired_.begin(), retired_.end(), model), retired_.end());
    delete model;
  }
}

void TModelManager::RemoveModel(const TString& name) {
  const auto it = models_.find(name);
  if (it == models_.end()) return;
  TModel* model = it->second;
  // Erased before the model is deleted or retired, so the map never holds a pointer to either.
  models_.erase(it);
  if (model->Instances().empty()) {
    delete model;
  } else {
    model->Retire();
    retired_.push_back(model);
  }
}

void TModelManager::AddModelReference(const TString& name) {
  const auto it = models_.find(name);
  if (it != models_.end()) it->second->AddUse();
}

void TModelManager::ReleaseModel(const TString& name) {
  const auto it = models_.find(name);
  if (it != models_.end() && it->second->ReleaseUse() == 0) RemoveModel(name);
}

void TModelManager::ReleaseAllModels() {
  // The names are copied because ReleaseModel can erase entries, which would break a loop running
  // over the map itself. ReleaseUse runs once for each model, so one whose count doesn't reach 0
  // stays.
  std::vector<TString> names;
  for (const auto& entry : models_) names.push_back(entry.first);
  for (const TString& name : names)
    if (models_.count(name)) ReleaseModel(name);
}

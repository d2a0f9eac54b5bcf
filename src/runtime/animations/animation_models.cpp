/*
 * Adapts the model manager's instances to the TAnimationModel interface that animations play
 * through. Creation registers an outfit's model under its path on first use, then wraps the
 * instance the manager gives for the animation index; the wrapper forwards timing, posing, picture
 * and hit-test questions to it. The wrapper holds that instance by plain pointer and has no
 * destructor work, so it must come back through the release function, which returns the instance
 * to the manager and then deletes the wrapper.
 */
#include "runtime/animations/animation_models.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/models/model_manager.h"
#include "foundation/text/compact_string.h"
#include "objectmodel/field_value.h"
#include "schema/game_ids.h"

using namespace schema::id;

namespace {

class TManagedModel final : public TAnimationModel {
 public:
  explicit TManagedModel(TModelInstance* instance) : instance_(instance) {}

  // The speed the instance plays at: the stored one when it is above 0, else
  // the animation's own rate, rounded for the data object's int field.
  int32_t NormalizeSpeed(int32_t speed) override {
    // The clamp comes before the rounding so that the result fits an int32_t: 24.6 gives 25, a
    // negative rate gives 0, and a rate that is not finite gives 15.
    const double rate = instance_->GetTicksPerSecond(speed);
    if (!std::isfinite(rate)) return 15;
    return static_cast<int32_t>(std::llround(std::clamp(rate, 0.0, 2147483647.0)));
  }
  bool PlaysOwnAnimation() const override { return instance_->IsAnimationSelected(); }
  void SelectOwnAnimation() override { instance_->SelectAnimation(); }
  int32_t GetDurationMs(int32_t speed) const override { return instance_->GetDurationMs(speed); }
  // One frame per tick of the imported animation.
  int32_t GetFrameCount() const override { return instance_->GetDurationTicks(); }
  int32_t GetCurrentFrame() const override { return instance_->GetCurrentFrame(); }
  int32_t GetPreviousFrame() const override { return instance_->GetPreviousFrame(); }
  // The instance is asked with the rectangle at each question instead.
  void SetDrawRect(const TRect&) override {}
  int32_t Pose(int32_t ms, int32_t speed) override {
    // Seeds the in/out argument, so the caller gets the present frame back if Draw leaves it
    // untouched.
    int32_t frame = instance_->GetCurrentFrame();
    instance_->Draw(ms, instance_->GetTicksPerSecond(speed), &frame);
    return frame;
  }
  // A removed model's target holds nothing it drew: no picture then.
  TPictureIO* GetPicture() override {
    const TModel* model = instance_->GetModel();
    return model && !model->IsRetired() ? instance_->GetPicture() : nullptr;
  }
  TPoint GetCentre() const override { return instance_->GetOriginPoint(); }
  bool GetScreenRect(const TRect& frame, TRect& out) const override {
    out = instance_->GetScreenRect(frame);
    return true;
  }
  bool Load() override { return TModelManager::Instance()->LoadModel(instance_->GetModelName()); }
  void ApplyViewAngle(int32_t angle) override { instance_->ApplyViewAngle(angle); }
  bool IsTransparentAt(const TPoint& point, const TRect& rect) const override {
    return instance_->IsTransparentAt(point, rect);
  }

  // Not owned; public because the free functions below release it or hand it out.
  TModelInstance* instance_;
};

}  // namespace

TAnimationModel* CreateManagedModelInstance(const TKesObjRef& outfit, int32_t animationIndex) {
  const TString path = outfit.GetPath(OutfitModel);
  if (path.empty()) return nullptr;
  TModelManager* manager = TModelManager::Instance();
  // The texture list is set when the path is first registered; a later outfit with the same path
  // shares the model and its textures are not looked at.
  if (!manager->HasModel(path)) {
    TModel* model = manager->AddModel(path, outfit, false);
    if (!model) return nullptr;
    TStringList textures;
    outfit.GetPaths(OutfitModelTextures, textures);
    std::vector<TCompactString> files;
    for (const TCompactString& texture : textures) files.push_back(texture);
    model->SetTextureFiles(files);
  }
  TModelInstance* instance = manager->CreateInstance(path, animationIndex);
  return instance ? new TManagedModel(instance) : nullptr;
}

void ReleaseManagedModelInstance(TAnimationModel* model) {
  // Null and seams of another class fail the cast and are left alone.
  auto* managed = dynamic_cast<TManagedModel*>(model);
  if (!managed) return;
  TModelManager::Instance()->ReleaseInstance(managed->instance_);
  delete managed;
}

TModelInstance* ManagedModelInstance(TAnimationModel* model) {
  auto* managed = dynamic_cast<TManagedModel*>(model);
  return managed ? managed->instance_ : nullptr;
}

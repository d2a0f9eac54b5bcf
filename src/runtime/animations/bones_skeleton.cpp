/*
 * Lets animations play skeletons through BonesSystem players taken from the spine cache. Loading
 * chooses the files by the owner's table and wraps the player in a seam, which converts names to
 * UTF-8, remembers the handle last selected and draws that one with the stored transform. The seam
 * gives its player back to the cache when it is deleted, so releasing one is a plain delete.
 */
#include "runtime/animations/bones_skeleton.h"

#include <string>
#include <vector>

#include "effects/skeletons/bones_system.h"
#include "objectmodel/field_value.h"
#include "objectmodel/object_id.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

using namespace schema::id;

namespace {

class TBonesSkeleton : public TAnimationSkeleton {
 public:
  explicit TBonesSkeleton(BonesSystem* player) : player_(player) {}
  ~TBonesSkeleton() override { GetSpineCache().Release(player_); }

  int32_t SelectAnimation(const TString& name) override {
    // Kept as well as returned, because Draw takes no handle; while it is negative, Draw does
    // nothing.
    return handle_ = player_->PlayAnimation(Utf8FromWide(name), true);
  }
  int32_t SelectAnimationFromFile(const TString& file, const TString& name) override {
    // A copy, so the caller's name keeps its backslashes: a\b is asked for as a/b.
    TString bare = file;
    for (char16_t& c : bare)
      if (c == u'\\') c = u'/';
    return handle_ = player_->PlayFileAnimation(Utf8FromWide(bare), Utf8FromWide(name), true);
  }
  float GetDuration(int32_t handle) const override { return player_->GetPlayingDuration(handle); }
  float GetTrackTime(int32_t handle) const override { return player_->GetPlayTime(handle); }
  void SetTrackTime(int32_t handle, float seconds) override {
    // Setting the time of another handle also makes it the one that Draw shows.
    handle_ = handle;
    player_->SetAnimationTime(handle, seconds);
  }
  void MixAnimation(int32_t handle, float seconds) override { player_->MixAnimation(handle, seconds); }
  void SetTransform(const TMatrix3& transform) override { transform_ = transform; }
  void Draw(float x, float y, float scaleX, float scaleY, int32_t colour, float alpha) override {
    if (handle_ < 0) return;
    player_->SetPosition(handle_, x, y);
    player_->SetScale(handle_, scaleX, scaleY);
    // The low byte is passed first: 0x0080FF gives 1.0, 0.502 and 0. Bits above the third byte are
    // ignored, as alpha has its own parameter.
    player_->Draw(handle_, transform_, float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                  float((colour >> 16) & 0xFF) / 255.0f, alpha);
  }
  bool GetBounds(int32_t handle, TRect& out) const override {
    if (handle < 0) return false;
    out = player_->GetBounds(handle);
    return true;
  }
  void ReleaseHandle(int32_t handle) override { player_->ReleaseHandle(handle); }
  void SetAttachment(const TString& slot, const TString& attachment) override {
    player_->SetAttachment(Utf8FromWide(slot), Utf8FromWide(attachment));
  }

 private:
  BonesSystem* player_;
  int32_t handle_ = -1;
  TMatrix3 transform_;
};

}  // namespace

TAnimationSkeleton* LoadBonesSkeleton(const TKesObjRef& owner) {
  if (owner.IsEmpty()) return nullptr;
  BonesSystem* player = nullptr;
  if (owner.GetId().GetTableIndex() == schema::table::Outfits) {
    TStringList paths;
    owner.GetPaths(OutfitModelFiles, paths);
    std::vector<TString> files;
    files.reserve(paths.size());
    for (const TCompactString& path : paths) files.push_back(path.ToWide());
    player = GetSpineCache().LoadFiles(owner.GetId().GetObjectId(), files);
  } else {
    player = GetSpineCache().Load(owner.GetPath(ObjectModel));
  }
  return player ? new TBonesSkeleton(player) : nullptr;
}

void ReleaseBonesSkeleton(TAnimationSkeleton* skeleton) { delete skeleton; }

void InstallBonesSkeletons() {
  // Starts from the installed hooks, so entries other than the two set here keep their values.
  TRuntimeEffectsHooks hooks = RuntimeEffectsHooks();
  hooks.loadSkeleton = LoadBonesSkeleton;
  hooks.releaseSkeleton = ReleaseBonesSkeleton;
  SetRuntimeEffectsHooks(hooks);
}

/*
 * Keeps the single slot for held draws, supplies the shader pictures used until another factory is
 * installed, and turns raw numbers into valid blend and wrap values. HoldDraws fills the slot,
 * FlushHeldDraws empties it before calling the sender, and DropHeldDraws clears it without
 * sending. CreateShaderPicture goes through a factory pointer that SetShaderPictureFactory never
 * leaves null.
 */
#include "render/graphics_device.h"

#include "foundation/log.h"

SDL_Window* MainWindow = nullptr;

namespace held_draws {
THeldDrawSender sender = nullptr;
void* holder = nullptr;
}  // namespace held_draws

void HoldDraws(THeldDrawSender send, void* holder) {
  // A second holder taking the slot first sends what the earlier one held, so the order is kept;
  // the same holder may register again without a flush.
  if (held_draws::sender && held_draws::holder != holder) FlushHeldDraws();
  held_draws::sender = send;
  held_draws::holder = holder;
}

void DropHeldDraws(void* holder) {
  // A holder that no longer has the slot must not discard the draws of the one that does.
  if (held_draws::holder != holder) return;
  held_draws::sender = nullptr;
  held_draws::holder = nullptr;
}

TMatrix4 MakeOrthoMatrix(const TGraphicsSubSystem& device, float left, float right, float bottom, float top) {
  return MakeOrthoMatrix(left, right, bottom, top, device.halfPixelOffset, device.flipY);
}

namespace {

// Shows render targets only; picture files need the picture layer.
class TTargetPicture : public TShaderPicture {
 public:
  void ReleaseTexture() override { target_ = nullptr; }
  void AttachTexture(TFramebuffer* target) override { target_ = target; }
  bool Load(const char* path) override {
    target_ = nullptr;
    KES_LOG(kLogError, "cannot load picture %s for a shader: no picture loader", path ? path : "");
    return false;
  }
  TFramebuffer* GetTileTarget() override { return target_; }
  TTexture* GetTileTexture() override { return nullptr; }

 private:
  TFramebuffer* target_ = nullptr;
};

TShaderPicture* MakeTargetPicture() { return new TTargetPicture(); }

TShaderPictureFactory pictureFactory = MakeTargetPicture;

}  // namespace

void SetShaderPictureFactory(TShaderPictureFactory factory) { pictureFactory = factory ? factory : MakeTargetPicture; }

TShaderPicture* CreateShaderPicture() { return pictureFactory(); }

TBlendFactor NormalizeBlendFactor(int32_t factor) {
  if (factor < BlendZero || factor > BlendSrcAlphaSat) return BlendZero;
  return static_cast<TBlendFactor>(factor);
}

TWrapMode NormalizeWrapMode(int32_t mode) {
  if (mode == WrapBorder || mode == WrapRepeat) return static_cast<TWrapMode>(mode);
  return WrapClamp;
}

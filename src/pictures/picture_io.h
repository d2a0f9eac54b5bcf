#pragma once
// TPictureIO: the picture the rest of the system draws. It reads its file
// lazily at the first draw (or takes what a preloader worker decoded), holds
// one reference on an entry of the graphics manager's texture cache and
// draws it. Pictures of one file with equal keying, cropping and scale share
// a cached entry through the cache key.
//
// Everything runs on the main thread except the background-load steps
// (OpenForDecode, Decode, CloseReader, SetPreloader and SetMemoryBlock),
// which a worker calls while the picture is Decoding; the main thread then
// leaves those fields alone. The load state is read and written only under
// PictureLoadStateMutex(), which is always the last lock taken.
#include <atomic>
#include <cstdint>

#include "pictures/picture_mem.h"
#include "pictures/preload_queue.h"
#include "render/graphics_device.h"
#include "render/vector_math.h"

class TFile;
class TPictureFormat;
class TTextureEntry;
class TPicturePreloader;

struct TPictureDrawParams {
  const TMatrix3* transform = nullptr;
  float alpha = 1.0f;
  // 0x00BBGGRR; -1 for none.
  int32_t tint = -1;
  float scale = 1.0f;
  TShader* shader = nullptr;
};

// Guards every picture's load state; taken after any other lock.
TMutex& PictureLoadStateMutex();

class TPictureIO : public TPictureMEM, public TShaderPicture {
 public:
  TPictureIO();
  TPictureIO(const TSprite& sprite, bool wantClickMask);
  ~TPictureIO() override;
  TPictureIO(const TPictureIO&) = delete;
  TPictureIO& operator=(const TPictureIO&) = delete;

  // A different value unloads the picture first; an equal one changes nothing.
  void Assign(const TSprite& other) override;
  TPictureIO& operator=(const TSprite& other) {
    Assign(other);
    return *this;
  }

  // ---- loading
  // Mode 0 reuses a cached texture, otherwise reads the file and creates the
  // texture without keeping the pixels; mode 1 reads the file and creates a
  // new texture, keeping the pixels; any other mode only reads the pixels.
  bool Load(const TString& path, int32_t mode);
  // Makes sure the picture has a texture, waiting for a worker or loading
  // at once; true when it has one afterwards.
  bool WaitForTexture(int32_t mode);
  // Reads only the header when the size is not known yet.
  bool ReadSize();
  bool ReadSizeInto(TPictureIO& other);
  bool LoadFullSize(const TString& path);

  // ---- texture
  bool CreateTexture(bool keepPixels);
  bool UseCachedTexture();
  TString GetCacheKey() const;
  // Shows an external buffer (rows width x bytesPerPixel apart), creates the
  // texture keeping the pixels, then forgets the buffer: the caller frees it.
  bool CreateTextureFromPixels(uint8_t* buffer, int32_t width, int32_t height, int32_t bytesPerPixel);
  // Shows a render target through a one-tile entry of its own.
  void AttachTexture(TFramebuffer* target) override;
  bool CreateEmptyTexture(int32_t width, int32_t height, int32_t channels);
  // Out of the preloader, texture dropped, size and pixels cleared.
  void Unload() override;
  // The same as far as the texture; path, size and pixels stay.
  void ReleaseTexture() override;
  TTextureEntry* GetTextureEntry() const { return textureEntry_; }
  int32_t GetTextureMemorySize() const;

  // ---- drawing: each loads first (WaitForTexture(0)) and draws nothing
  // without a texture; false then.
  bool Draw(const TPictureDrawParams& params);
  // The whole picture stretched into the rectangle.
  bool DrawInRect(const TRect& rect, float alpha, int32_t tint);
  // A part of the picture at the picture's position in its own size.
  bool DrawPart(const TRect& source, float alpha, int32_t tint);

  // True where the click mask marks the 4 x 4 block transparent; false
  // without a texture or mask and outside the mask.
  bool IsTransparentAt(const TPoint& point) const;

  // ---- saving
  bool SaveToFile(const TString& path, bool asWebP);
  bool SaveWith(TPictureFormat* format, const TString& path);

  // ---- background-load steps (a worker thread, while Decoding)
  // The size, or (-1, -1) when the picture has failed, has no path or its
  // header cannot be read.
  TPoint OpenForDecode(const TString& path);
  bool Decode(int32_t lane);
  void CloseReader();
  TPicturePreloader* GetPreloader() const { return preloader_; }
  void SetPreloader(TPicturePreloader* preloader) { preloader_ = preloader; }
  TLoadState GetLoadState() const;
  void SetLoadState(TLoadState state);

  // ---- values
  float GetScale() const override { return scale_; }
  void SetScale(float scale) { scale_ = scale; }
  int32_t GetPriority() const { return priority_.load(std::memory_order_relaxed); }
  void SetPriority(int32_t priority) { priority_.store(priority, std::memory_order_relaxed); }
  bool GetBlend() const { return blend_; }
  void SetBlend(bool on) { blend_ = on; }
  bool GetKeepFullSize() const { return keepFullSize_; }
  void SetKeepFullSize(bool on) { keepFullSize_ = on; }
  bool GetWantClickMask() const { return wantClickMask_; }
  bool HasFailed() const { return loadFailed_.load(); }
  bool IsCancelRequested() const { return cancelRequested_.load(); }
  void RequestCancel() { cancelRequested_.store(true); }
  void ClearCancelRequest() { cancelRequested_.store(false); }

  // ---- the render-side picture interface (shader inputs, captures)
  bool Load(const char* path) override;
  TFramebuffer* GetTileTarget() override;
  TTexture* GetTileTexture() override;
  bool AttachCapture(uint8_t* pixels, int32_t width, int32_t height, TMemoryBlock* block) override;

  // ---- the module
  // The format by the first bytes, then by the first three letters of the
  // extension; false (and no format) when neither decides.
  static bool CreateFormat(TFile& file, TPictureFormat*& format, const TString& extension);
  // Every picture that tried a load may try again; Finished pictures go
  // back to Idle. Runs on whichever thread reads a container index.
  static void ResetAllPictures();
  static void SetCacheKeyTimeStamps(bool on);
  // Creates the textures of what the workers have decoded, in the order they
  // were decoded; the count. With a budget it stops once that many
  // milliseconds are spent (after one texture at least) and leaves the rest
  // for the next call; without one it creates them all. The frame loop calls
  // it once per frame with kFrameUploadBudgetMs, so that a scene's preloaded
  // pictures spread over frames instead of stalling one.
  static constexpr double kFrameUploadBudgetMs = 8.0;
  static int32_t UploadPreloadedPictures(double budgetMs = -1);
  // Whether the picture is in the registry of pictures that tried a load.
  bool IsRegistered() const;

  // The loader is done with the picture: state Finished, and pixels that
  // lie in a worker's staging block are let go together with the block.
  void FinishLoad();

 private:
  bool ReadHeader(TFile& file, TPictureFormat*& format);
  bool ReadFile();
  // Takes a picture the loader has finished with back to Idle.
  void TakeBackFromLoader();
  // Under the load-state mutex.
  void LeaveStagingLocked();
  void DropTexture();
  void Register();
  bool DrawEntry(TTextureEntry* entry, const TRect& source, const float* destination, float alpha, int32_t tint,
                 const TMatrix3* transform, TShader* shader, bool additive);

  TFile* file_ = nullptr;
  TPictureFormat* format_ = nullptr;
  TTextureEntry* textureEntry_ = nullptr;
  // Set on a worker and by an index read on any thread.
  std::atomic<bool> loadFailed_{false};
  bool wantClickMask_ = false;
  // Workers compare it while the main thread may still set it.
  std::atomic<int32_t> priority_{-1};
  TLoadState loadState_ = TLoadState::Idle;
  TPicturePreloader* preloader_ = nullptr;
  bool keepFullSize_ = false;
  std::atomic<bool> cancelRequested_{false};
  bool blend_ = false;
  float scale_ = 1.0f;
};

// Installs what the picture layer lends to the layers below: the kind of
// picture shader inputs and captures use, the preload queue the graphics
// manager starts (before the manager is made), and ResetPreloadRequests as
// the hook run when a missing container has been read.
void InstallPictureHooks();

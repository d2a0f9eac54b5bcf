/*
 * Takes a picture from its path to a texture that can be drawn. On the direct route Load uses a
 * cached texture or has ReadFile pick a decoder and fill the pixel buffer, which CreateTexture
 * uploads and caches. The background route splits this work: OpenForDecode and Decode prepare the
 * pixels, and UploadPreloadedPictures makes the textures later. The draw methods call
 * WaitForTexture first, which joins both routes. loadState_ is guarded by one mutex and the
 * registry of tried pictures by another, while loadFailed_ keeps a bad file from being read again
 * until it is cleared.
 */
#include "pictures/picture_io.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/container/composed_file.h"
#include "foundation/container/game_files.h"
#include "foundation/link/editor_link.h"
#include "foundation/io/file.h"
#include "foundation/io/file_name.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/platform/system_time.h"
#include "foundation/platform/thread_activity.h"
#include "pictures/picture_gif.h"
#include "pictures/picture_jpg.h"
#include "pictures/picture_pcx.h"
#include "pictures/picture_png.h"
#include "pictures/picture_svg.h"
#include "pictures/picture_webp.h"
#include "render/graphics_manager.h"
#include "render/preload_queue_hook.h"

namespace {

constexpr int32_t kLoadCategory = 1;

// ResetAllPictures takes the load-state mutex while holding this one, so code that holds the
// load-state mutex must not ask for this one, or two threads could block each other.
TMutex& RegistryMutex() {
  static TMutex mutex;
  return mutex;
}

// Every picture that tried a load from a file, each once.
std::vector<TPictureIO*>& Registry() {
  static std::vector<TPictureIO*> pictures;
  return pictures;
}

// Shared by all pictures. Switching it changes the keys of unscaled pictures, so textures cached
// under the other form are no longer found.
std::atomic<bool> cacheKeyTimeStamps{false};

// The manager's queue when it has workers: only then do pictures go through it.
TPreloadQueue* WorkingQueue() {
  // The global is read once, so that the test and the call see the same manager.
  TGraphicsManager* manager = GraphicsManager;
  TPreloadQueue* queue = manager ? manager->GetPreloadQueue() : nullptr;
  return queue && queue->HasWorkers() ? queue : nullptr;
}

// Unlike WorkingQueue this also returns a queue without workers; cancelling and uploading go
// through it.
TPreloadQueue* AnyQueue() {
  TGraphicsManager* manager = GraphicsManager;
  return manager ? manager->GetPreloadQueue() : nullptr;
}

// The text after the full name's last '.', or the whole name without one.
TString ExtensionOf(const TString& path) {
  const TString name = GetFullName(path);
  const size_t dot = name.rfind(u'.');
  return dot == TString::npos ? name : TString(name.substr(dot + 1));
}

// `letters` must be three capitals, since only the extension's own a to z are raised. Just the
// start is compared, so "webp" matches "WEB".
bool FirstThreeAre(const TString& extension, const char* letters) {
  if (extension.size() < 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    char16_t c = extension[i];
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    if (c != char16_t(letters[i])) return false;
  }
  return true;
}

std::string Utf8Path(const TSprite& sprite) { return sprite.GetPath().c_str(); }

// Ends the sample on whichever way the scope is left. Copying is forbidden because the copy would
// end the same sample a second time.
class TProfilerSample {
 public:
  TProfilerSample(const std::string& name, int32_t lane) : lane_(lane) {
    TEditorLink::BeginSample(kLoadCategory, name, lane);
  }
  ~TProfilerSample() { TEditorLink::EndSample(kLoadCategory, lane_); }
  TProfilerSample(const TProfilerSample&) = delete;
  TProfilerSample& operator=(const TProfilerSample&) = delete;

 private:
  int32_t lane_;
};

}  // namespace

// Never destroyed: a picture held by a static or an exit handler is
// unloaded after the statics made later than it are gone.
TMutex& PictureLoadStateMutex() {
  static TMutex* mutex = new TMutex;
  return *mutex;
}

// ---------------------------------------------------------------- value

TPictureIO::TPictureIO() = default;

TPictureIO::TPictureIO(const TSprite& sprite, bool wantClickMask) : wantClickMask_(wantClickMask) {
  if (!sprite.Equals(TSprite())) {
    Unload();
    TSprite::Assign(sprite);
  }
}

// The registry holds plain pointers, so the picture leaves it first and ResetAllPictures can no
// longer reach an object being torn down. Unload then cancels a queued load before CloseReader
// deletes the file and decoder that load works with.
TPictureIO::~TPictureIO() {
  {
    TMutexLocker lock(RegistryMutex());
    auto& registry = Registry();
    auto it = std::find(registry.begin(), registry.end(), this);
    if (it != registry.end()) registry.erase(it);
  }
  Unload();
  CloseReader();
}

// An equal sprite keeps the loaded texture. Any other drops texture, pixels and failure mark
// first, so nothing of the old file shows under the new path.
void TPictureIO::Assign(const TSprite& other) {
  if (Equals(other)) return;
  Unload();
  TSprite::Assign(other);
}

// ---------------------------------------------------------------- states

TLoadState TPictureIO::GetLoadState() const {
  TMutexLocker lock(PictureLoadStateMutex());
  return loadState_;
}

void TPictureIO::SetLoadState(TLoadState state) {
  TMutexLocker lock(PictureLoadStateMutex());
  loadState_ = state;
}

// The caller must hold PictureLoadStateMutex; nothing is locked here. A second call does nothing,
// because preloader_ is null by then.
void TPictureIO::LeaveStagingLocked() {
  // Pixels in a worker's staging block are only good until the worker
  // reuses the block; a picture the loader let go must not keep them, nor
  // reserve its next buffer there.
  if (preloader_) {
    if (GetMemoryBlock()) {
      ReleasePixels();
      SetMemoryBlock(nullptr);
    }
    preloader_ = nullptr;
  }
}

// Both steps happen under one lock, so a thread that reads Finished also finds the staging block
// given up.
void TPictureIO::FinishLoad() {
  TMutexLocker lock(PictureLoadStateMutex());
  loadState_ = TLoadState::Finished;
  LeaveStagingLocked();
}

// Only a Finished or Idle picture is taken back. In the other states the loader still works on it,
// and its pixels and staging block must stay where they are.
void TPictureIO::TakeBackFromLoader() {
  TMutexLocker lock(PictureLoadStateMutex());
  if (loadState_ == TLoadState::Finished) loadState_ = TLoadState::Idle;
  if (loadState_ == TLoadState::Idle) LeaveStagingLocked();
}

// The search keeps a picture from being entered twice, so the destructor need erase only one
// entry. The list does not own its pictures.
void TPictureIO::Register() {
  TMutexLocker lock(RegistryMutex());
  auto& registry = Registry();
  if (std::find(registry.begin(), registry.end(), this) == registry.end()) registry.push_back(this);
}

bool TPictureIO::IsRegistered() const {
  TMutexLocker lock(RegistryMutex());
  const auto& registry = Registry();
  return std::find(registry.begin(), registry.end(), this) != registry.end();
}

// ---------------------------------------------------------------- formats

bool TPictureIO::CreateFormat(TFile& file, TPictureFormat*& format, const TString& extension) {
  // The caller owns the new decoder. It stays null, and the result is false, when neither content
  // nor extension is known.
  format = nullptr;
  file.Seek(0, SEEK_SET);
  // Content outranks the name: a file called x.jpg that starts with RIFF goes to the WebP decoder.
  // Other formats are chosen by extension alone.
  if (file.GetSizeLimit() > 4) {
    uint8_t magic[4] = {};
    if (file.Read(magic, 4) == 4) {
      if (magic[0] == 'R' && magic[1] == 'I' && magic[2] == 'F' && magic[3] == 'F')
        format = new TPictureWebP();
      else if (magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G')
        format = new TPicturePNG();
    }
    // The decoders expect to start at the beginning, so the four probed bytes are given back.
    file.Seek(0, SEEK_SET);
  }
  if (format) return true;
  if (FirstThreeAre(extension, "PNG"))
    format = new TPicturePNG();
  else if (FirstThreeAre(extension, "WEB"))
    format = new TPictureWebP();
  else if (FirstThreeAre(extension, "JPG"))
    format = new TPictureJPG();
  else if (FirstThreeAre(extension, "GIF"))
    format = new TPictureGIF();
  else if (FirstThreeAre(extension, "PCX"))
    format = new TPicturePCX();
  else if (FirstThreeAre(extension, "SVG"))
    format = new TPictureSVG();
  return format != nullptr;
}

// On failure `format` may already hold a decoder, so callers must finish and delete it whatever
// the result. They must also pass it in as null, because it is not touched when the file cannot be
// opened.
bool TPictureIO::ReadHeader(TFile& file, TPictureFormat*& format) {
  const TString path = GetFilePath();
  if (!OpenFileInContainer(file, path)) return false;
  if (!CreateFormat(file, format, ExtensionOf(path))) return false;
  int32_t width = 0, height = 0;
  if (!format->ReadHeader(file, width, height)) return false;
  SetHasAlpha(true);
  // Only an undefined mode becomes alpha; a colour key set beforehand survives the read and
  // reaches the decoder.
  if (GetTransparency() == eTransparencyUndefined) SetTransparency(eTransparencyAlpha, 0);
  // An SVG is drawn at its scale, so the size is multiplied here: 100 by 50 at 1.5 gives 150 by
  // 75. Other formats keep the size in the file and are scaled when the texture is made.
  if (format->GetKind() == TPictureFormat::kSVG && scale_ != 1.0f) {
    // Truncated as the SVG decoder sizes its drawing.
    const double w = std::trunc(double(width) * double(scale_));
    const double h = std::trunc(double(height) * double(scale_));
    // The range is tested before the cast, since converting a double that does not fit an int32_t
    // is undefined. Such sizes become 0.
    width = std::isfinite(w) && w >= 0 && w < double(INT32_MAX) ? int32_t(w) : 0;
    height = std::isfinite(h) && h >= 0 && h < double(INT32_MAX) ? int32_t(h) : 0;
  }
  SetSize(width, height);
  return true;
}

// Header, buffer and pixels follow in that order, because the buffer is sized by the header and
// the decoder writes into it. The first failure skips the rest, and the decoder is finished and
// deleted either way.
bool TPictureIO::ReadFile() {
  const TString path = GetFilePath();
  if (!path.empty()) KES_LOG(kLogMax, u"loading image '%s'", ShownPath(path));
  // Named as the game names it, without a container entry's suffix.
  const std::string shown = Utf8Path(*this);
  // Without "#k#" the search gives npos and the whole name is kept. The view points into `shown`,
  // which is declared earlier and so outlives the activity.
  const TThreadActivity decoding("the decoding of the picture", std::string_view(shown).substr(0, shown.find("#k#")));
  TFile file;
  TPictureFormat* format = nullptr;
  bool ok = ReadHeader(file, format);
  if (!ok) {
    KES_LOG(kLogWarning, u"Error reading header from image %s", ShownFullName(path));
  } else if (!Reserve(true)) {
    ok = false;
  } else if (!format->Decode(file, *this)) {
    format->Finish();
    KES_LOG(kLogWarning, u"Error reading data from image %s", ShownFullName(path));
    ok = false;
  }
  if (format) {
    format->Finish();
    delete format;
  }
  file.Close();
  return ok;
}

// ---------------------------------------------------------------- loading

bool TPictureIO::Load(const TString& path, int32_t mode) {
  // Mode 0 makes a texture and drops the pixels, mode 1 makes one and keeps them, and other modes
  // only decode.
  TStopWatch watch;
  TakeBackFromLoader();
  SetPath(TCompactString{TString(TFileName(path))});
  // After a failure the file is not touched again until the mark is cleared, so drawing a missing
  // picture every frame costs no file access.
  if (loadFailed_.load() || path.empty()) return false;
  if (!GetMemoryBlock() && GraphicsManager) SetMemoryBlock(GraphicsManager->GetTextureMemoryBlock());
  // Only mode 0 may take the cached texture, because a cache hit brings no pixels and the other
  // modes promise them.
  if (mode == 0 && UseCachedTexture()) return true;

  bool result = false;
  int32_t readMs = 0;
  if (ReadFile()) {
    if (mode == 0 || mode == 1) {
      // The watch is restarted, so the log line shows the texture time first and the reading time
      // second. When no texture was tried, the first figure covers everything and the second is 0.
      readMs = watch.Time();
      watch.Restart();
      result = CreateTexture(mode == 1);
    } else {
      result = true;
    }
  } else {
    ReleasePixels();
  }
  KES_LOG(kLogMax, u"%dms for %s %dms to read", watch.Time(), GetFilePath(), readMs);
  loadFailed_.store(!result);
  // Failed loads are entered as well: ResetAllPictures finds them through the registry and lets
  // them try again.
  Register();
  return result;
}

// A null path becomes an empty one, which Load refuses.
bool TPictureIO::Load(const char* path) { return Load(TString::ConstructFromUtf8(path ? path : ""), 0); }

bool TPictureIO::LoadFullSize(const TString& path) {
  // Set before loading, since the flag is part of the cache key and is handed to the texture
  // creation.
  keepFullSize_ = true;
  return Load(path, 0);
}

// A width of 0 stands for a size not yet known. The result is true in any case; callers learn from
// the width whether a size was found.
bool TPictureIO::ReadSize() {
  if (GetWidth() == 0 && !IsEmpty() && !loadFailed_.load()) {
    TStopWatch watch;
    TFile file;
    TPictureFormat* format = nullptr;
    ReadHeader(file, format);
    if (format) {
      format->Finish();
      delete format;
    }
    if (GetWidth() == 0) loadFailed_.store(true);
    KES_LOG(kLogMax, u"size valid '%s', %dms", GetFilePath(), watch.Time());
  }
  return true;
}

bool TPictureIO::ReadSizeInto(TPictureIO& other) {
  TFile file;
  TPictureFormat* format = nullptr;
  const TCompactString own = GetPath();
  // The header is read through this picture with the other's path and scale.
  SetPath(other.GetPath());
  const float ownScale = scale_;
  scale_ = other.scale_;
  const int32_t ownMode = GetTransparency();
  const uint32_t ownColour = GetTranspColor();
  const int32_t ownWidth = GetWidth(), ownHeight = GetHeight();
  const bool ok = ReadHeader(file, format);
  if (format) {
    format->Finish();
    delete format;
  }
  if (ok) {
    if (other.GetTransparency() == eTransparencyUndefined) other.SetTransparency(GetTransparency(), GetTranspColor());
    other.SetSize(GetWidth(), GetHeight());
  }
  SetPath(own);
  scale_ = ownScale;
  SetTransparency(ownMode, ownColour);
  SetSize(ownWidth, ownHeight);
  return ok;
}

// Returns at once when there is a texture. Otherwise a picture still pending is pulled out of the
// queue and loaded here, one a worker holds is waited for, and one that comes back without a
// texture is loaded on this thread.
bool TPictureIO::WaitForTexture(int32_t mode) {
  if (textureEntry_) return true;
  TPreloadQueue* queue = WorkingQueue();
  if (queue && !IsEmpty()) {
    const TLoadState state = GetLoadState();
    if (state != TLoadState::Idle && !queue->RemovePending(this) && state != TLoadState::Finished) {
      // A worker has it: upload whatever is decoded until it is ours again.
      // It may come back as Idle too: a container index read on another
      // thread resets the finished pictures, this one maybe right after its
      // upload.
      TProfilerSample sample("wait for thread:" + Utf8Path(*this), -1);
      auto withLoader = [this] {
        const TLoadState now = GetLoadState();
        return now != TLoadState::Finished && now != TLoadState::Idle;
      };
      while (withLoader()) {
        // Sleeping alone would not do: a decoded picture needs an upload to get its texture, and
        // this thread may be the one that has to make it.
        UploadPreloadedPictures();
        // Asked again because the upload may just have finished this very picture; the sleep is
        // then saved.
        if (withLoader()) MilliSleep(5);
      }
      if (textureEntry_) return true;
    }
    // A picture the loader gave up (cancelled, say) loads at once.
  }
  if (!loadFailed_.load() && !IsEmpty()) {
    {
      TMutexLocker lock(PictureLoadStateMutex());
      // From here on the load is a direct one. With the state at Idle, CreateTexture does not
      // report the picture to the queue.
      loadState_ = TLoadState::Idle;
      LeaveStagingLocked();
    }
    TProfilerSample sample(Utf8Path(*this), -1);
    Load(GetFilePath(), mode);
  }
  return textureEntry_ != nullptr;
}

namespace {
// The main thread's last texture creation from a decoded picture, in
// milliseconds per pixel byte; it predicts the next one's time.
double uploadMsPerByte = 0;
}  // namespace

// A negative budget creates every decoded texture without looking at the time; WaitForTexture
// counts on that default call. The result is the number of pictures handled, including those whose
// texture could not be made.
int32_t TPictureIO::UploadPreloadedPictures(double budgetMs) {
  TPreloadQueue* queue = AnyQueue();
  if (!queue) return 0;
  const auto create = [](TPictureIO* picture) {
    // The name is built only for a profile that shows it.
    const bool profiled = IsFrameProfilingOn();
    if (profiled) TEditorLink::BeginSample(kLoadCategory, "create " + Utf8Path(*picture), -1);
    picture->CreateTexture(false);
    if (profiled) TEditorLink::EndSample(kLoadCategory, -1);
  };
  if (budgetMs < 0) {
    const std::vector<TPictureIO*> decoded = queue->TakeAllDecoded();
    for (TPictureIO* picture : decoded) create(picture);
    return int32_t(decoded.size());
  }
  // At least one texture a call, so that a budget smaller than one texture
  // still empties the queue; the rest wait for the next frame. A further
  // texture starts only when it is expected to end within the budget, at the
  // rate the last one took: a frame then overshoots the budget only by how
  // much slower a texture is than the one before it.
  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
  };
  const Clock::time_point start = Clock::now();
  int32_t created = 0;
  for (;;) {
    if (created > 0) {
      const double spent = since(start);
      if (spent >= budgetMs) break;
      // At 0.000001 ms per byte a picture of 4,000,000 bytes is expected to take 4 ms. With 3 ms
      // of a 5 ms budget spent, that would end at 7 ms, so it waits.
      if (spent + uploadMsPerByte * double(queue->NextDecodedBytes()) > budgetMs) break;
    }
    TPictureIO* picture = queue->TakeNextDecoded();
    if (!picture) break;
    // Taken before the creation, which releases the pixels.
    const int64_t bytes = picture->GetPixelBufferSize();
    const Clock::time_point pictureStart = Clock::now();
    create(picture);
    // An empty buffer says nothing about the rate and would divide by zero, so the last rate
    // stays.
    if (bytes > 0) uploadMsPerByte = since(pictureStart) / double(bytes);
    ++created;
  }
  return created;
}

// ---------------------------------------------------------------- textures

TString TPictureIO::GetCacheKey() const {
  // Path, transparency, full-size flag and scale all go into the key, so one file loaded in two
  // ways gets two textures. For mode m, colour c and scale 1.5 the suffix is "_0_m_c_0_1.50". The
  // colour counts only in colour-key mode, which lets the other modes share an entry.
  const int32_t mode = GetTransparency();
  const int32_t colour = mode == eTransparencyColorKey ? int32_t(GetTranspColor()) : 0;
  char suffix[96];
  if (cacheKeyTimeStamps.load() && scale_ == 1.0f) {
    // With the modification time in the key, a file changed on disk no longer finds its old
    // texture. Only the low 32 bits are printed.
    const int64_t time = GetFileModificationTime(GetFilePath());
    std::snprintf(suffix, sizeof suffix, "_%d_%d_%d_%d_%d_%.2f", 0, mode, colour, keepFullSize_ ? 1 : 0,
                  int32_t(uint32_t(uint64_t(time))), double(scale_));
  } else {
    std::snprintf(suffix, sizeof suffix, "_%d_%d_%d_%d_%.2f", 0, mode, colour, keepFullSize_ ? 1 : 0,
                  double(scale_));
  }
  return TString::ConstructFromUtf8(Utf8Path(*this) + suffix);
}

void TPictureIO::SetCacheKeyTimeStamps(bool on) { cacheKeyTimeStamps.store(on); }

bool TPictureIO::UseCachedTexture() {
  TGraphicsManager* manager = GraphicsManager;
  if (!manager) return false;
  TTextureEntry* entry = manager->FindCachedTexture(GetCacheKey());
  if (!entry) return false;
  // The reference is taken before the old texture is dropped. Both may be the same entry, and
  // dropping first could then free it.
  entry->AddRef();
  DropTexture();
  textureEntry_ = entry;
  loadFailed_.store(false);
  ReleasePixels();
  // The size now comes from the entry, as the file may not have been read at all.
  SetSize(entry->width, entry->height);
  return true;
}

// Works on the pixels already in the buffer. With keepPixels the cache is not searched, yet the
// new texture is still entered there. Without it the buffer is given up even when the creation
// failed.
bool TPictureIO::CreateTexture(bool keepPixels) {
  bool result = false;
  if (GetPixels()) {
    if (!keepPixels && UseCachedTexture()) {
      result = true;
    } else if (TGraphicsManager* manager = GraphicsManager) {
      // An SVG is already drawn at its scale.
      const bool scaled = scale_ != 1.0f && !TString(GetPath().ToWide()).EndsWith(u".svg");
      TTextureEntry* entry = nullptr;
      const bool created =
          scaled ? manager->CreateSupersampledTextureEntry(entry, GetPixels(), GetPixelWidth(), GetPixelHeight(),
                                                           GetBytesPerPixel(), GetStride(), scale_)
                 : manager->CreateTextureEntry(entry, GetPixels(), GetPixelWidth(), GetPixelHeight(),
                                               GetBytesPerPixel(), GetStride(), keepFullSize_);
      if (!created) {
        // The entry the manager hands out on failure has nothing to show.
        manager->FreeTextureEntry(entry);
      } else {
        // The old texture goes only once the new one exists, so a failed creation leaves the
        // picture with what it had.
        DropTexture();
        textureEntry_ = entry;
        const int32_t mode = GetTransparency();
        if (wantClickMask_ && (mode == eTransparencyColorKey || mode == eTransparencyAlpha)) {
          std::vector<uint8_t> mask;
          // The mask is built from the pixels, so this has to come before their release below.
          if (BuildClickMask(GetTranspColor(), mode, mask)) {
            entry->clickMask = std::make_unique<uint8_t[]>(mask.size());
            std::copy(mask.begin(), mask.end(), entry->clickMask.get());
            entry->clickMaskRowBytes = ClickMaskRowBytes(GetPixelWidth());
          }
        }
        manager->AddCachedTexture(GetCacheKey(), entry);
        result = true;
      }
    }
    if (!keepPixels) {
      ReleasePixels();
      SetMemoryBlock(nullptr);
    }
  }
  // Done last and on failure too, when the pixels are no longer needed. Idle means that no loader
  // is involved, so there is nothing to report.
  if (TPreloadQueue* queue = WorkingQueue())
    if (GetLoadState() != TLoadState::Idle) queue->FinishPicture(this);
  return result;
}

// Borrows the caller's buffer for the length of the call. Passing true to CreateTexture skips the
// cache search, so the texture is made from these pixels and not from an older entry under the
// same key.
bool TPictureIO::CreateTextureFromPixels(uint8_t* buffer, int32_t width, int32_t height, int32_t bytesPerPixel) {
  bool rgb = true, bottom = false;
  GetPixelLayout(rgb, bottom);
  // Remembered before the attach and set again at the end, so that the picture keeps the block it
  // had.
  TMemoryBlock* block = GetMemoryBlock();
  AttachPixels(buffer, width, height, bytesPerPixel == 4, rgb, bottom);
  const bool result = CreateTexture(true);
  // The buffer stays the caller's.
  ReleasePixels();
  SetMemoryBlock(block);
  return result;
}

// Wraps a render target in an entry with one tile that covers it whole. A null target just clears
// the texture and the pixels.
void TPictureIO::AttachTexture(TFramebuffer* target) {
  DropTexture();
  ReleasePixels();
  if (!target) return;
  auto* entry = new TTextureEntry();
  entry->width = target->width;
  entry->height = target->height;
  TTextureTile tile;
  tile.srcX0 = tile.srcY0 = 0;
  tile.srcX1 = target->width;
  tile.srcY1 = target->height;
  tile.pageX0 = tile.pageY0 = 0;
  tile.pageX1 = target->width;
  tile.pageY1 = target->height;
  // A negative index marks a tile that lies on no texture page; Draw, GetTileTarget and
  // GetTileTexture all test for it.
  tile.pageIndex = -1;
  tile.renderTarget = target;
  entry->AddTile(tile);
  textureEntry_ = entry;
  // Read before AttachPixels and set again after it, so the attach cannot change the transparency.
  const int32_t mode = GetTransparency();
  const uint32_t colour = GetTranspColor();
  bool rgb = true, bottom = false;
  GetPixelLayout(rgb, bottom);
  // Sizes and 4 bytes a pixel, with no pixels behind them.
  AttachPixels(nullptr, target->width, target->height, true, rgb, bottom);
  SetTransparency(mode, colour);
}

// Passes no pixels and a stride of 0. The entry is not added to the cache, and a failure leaves
// the present texture in place.
bool TPictureIO::CreateEmptyTexture(int32_t width, int32_t height, int32_t channels) {
  TGraphicsManager* manager = GraphicsManager;
  if (!manager) return false;
  TTextureEntry* entry = nullptr;
  if (!manager->CreateTextureEntry(entry, nullptr, width, height, channels, 0, true)) {
    manager->FreeTextureEntry(entry);
    return false;
  }
  DropTexture();
  textureEntry_ = entry;
  SetSize(width, height);
  return true;
}

void TPictureIO::DropTexture() {
  if (!textureEntry_) return;
  TTextureEntry* entry = textureEntry_;
  // Cleared first, so the member never points to a freed entry. An entry that other pictures still
  // refer to loses one reference and lives on.
  textureEntry_ = nullptr;
  // Without a manager the entries went with it.
  if (TGraphicsManager* manager = GraphicsManager) {
    entry->Release();
    if (entry->GetRefCount() <= 0) manager->FreeTextureEntry(entry);
  }
}

void TPictureIO::ReleaseTexture() {
  // The queue is asked to let go before the state is forced to Idle, and outside the load-state
  // lock taken below.
  if (TPreloadQueue* queue = AnyQueue()) queue->Cancel(this);
  DropTexture();
  TMutexLocker lock(PictureLoadStateMutex());
  loadState_ = TLoadState::Idle;
  LeaveStagingLocked();
}

// Brings the picture back to unloaded but keeps its path, so a later Load can try again even after
// a failure. The full-size wish is lost as well and must be set anew, as LoadFullSize does.
void TPictureIO::Unload() {
  ReleaseTexture();
  loadFailed_.store(false);
  keepFullSize_ = false;
  SetSize(0, 0);
  ReleasePixels();
}

int32_t TPictureIO::GetTextureMemorySize() const {
  TGraphicsManager* manager = GraphicsManager;
  return manager && textureEntry_ ? manager->GetEntryByteSize(textureEntry_) : 0;
}

// ---------------------------------------------------------------- drawing

bool TPictureIO::DrawEntry(TTextureEntry* entry, const TRect& source, const float* destination, float alpha,
                           int32_t tint, const TMatrix3* transform, TShader* shader, bool additive) {
  TGraphicsManager* manager = GraphicsManager;
  if (!manager) return false;
  const TMatrix3 identity;
  // A tint of -1 means none and is passed on as a null pointer.
  manager->DrawTextureEntry(entry, transform ? transform : &identity, &source, destination, alpha, IsMirrored(),
                            tint == -1 ? nullptr : &tint, shader, additive);
  return true;
}

bool TPictureIO::Draw(const TPictureDrawParams& params) {
  // May block: a picture not yet loaded is read or waited for here, on the drawing thread.
  if (!WaitForTexture(0)) return false;
  TGraphicsManager* manager = GraphicsManager;
  if (!manager) return false;
  TTextureEntry* entry = textureEntry_;
  const float x = float(GetPosition().x), y = float(GetPosition().y);
  const int32_t* tint = params.tint == -1 ? nullptr : &params.tint;
  // The scaled draw maps the whole texture of the first tile. That is the
  // picture only when the tile fills a texture of its own (supersampled
  // entries, render targets); tiles on shared pages, and pictures cut into
  // several tiles, are drawn tile by tile instead.
  bool ownTexture = false;
  // A tile with border flags is never treated as owning its texture, even when it is the only one.
  if (entry->tiles.size() == 1 && entry->tiles[0].borderFlags == 0) {
    const TTextureTile& tile = entry->tiles[0];
    if (tile.pageIndex < 0) {
      ownTexture = tile.renderTarget != nullptr;
    } else {
      const auto& pages = GetTexturePages();
      if (tile.pageIndex < int32_t(pages.size())) {
        const TTexturePage& page = *pages[size_t(tile.pageIndex)];
        // A tile from 0,0 to 256,256 on a 256 by 256 texture qualifies; the same tile on a 1024 by
        // 1024 page does not, as the scaled draw would show its neighbours too.
        ownTexture = tile.pageX0 == 0 && tile.pageY0 == 0 && float(tile.pageX1) == page.textureWidth &&
                     float(tile.pageY1) == page.textureHeight;
      }
    }
  }
  if (ownTexture || entry->tiles.empty()) {
    manager->DrawTextureEntryScaled(entry, params.transform, x, y, float(GetWidth()), params.scale, params.alpha,
                                    IsMirrored(), tint, params.shader, blend_);
    return true;
  }
  const TRect source(0, 0, entry->width, entry->height);
  // Position followed by size: an entry of 200 by 100 at scale 1.5 covers 300 by 150.
  const float destination[4] = {x, y, float(entry->width) * params.scale, float(entry->height) * params.scale};
  return DrawEntry(entry, source, destination, params.alpha, params.tint, params.transform, params.shader, blend_);
}

bool TPictureIO::DrawInRect(const TRect& rect, float alpha, int32_t tint) {
  if (!WaitForTexture(0)) return false;
  // The whole picture is stretched to the rectangle, whatever its proportions.
  const TRect source(0, 0, GetWidth(), GetHeight());
  const float destination[4] = {float(rect.x), float(rect.y), float(rect.width), float(rect.height)};
  return DrawEntry(textureEntry_, source, destination, alpha, tint, nullptr, nullptr, false);
}

bool TPictureIO::DrawPart(const TRect& source, float alpha, int32_t tint) {
  if (!WaitForTexture(0)) return false;
  // The destination takes the size of the source part, so the part is drawn unscaled at the
  // picture's position.
  const float destination[4] = {float(GetPosition().x), float(GetPosition().y), float(source.width),
                                float(source.height)};
  return DrawEntry(textureEntry_, source, destination, alpha, tint, nullptr, nullptr, false);
}

bool TPictureIO::IsTransparentAt(const TPoint& point) const {
  const TTextureEntry* entry = textureEntry_;
  // Without a mask no point counts as transparent, so the whole picture takes clicks.
  if (!entry || !entry->clickMask) return false;
  int32_t x = point.x;
  const int32_t y = point.y;
  if (IsMirrored()) x = entry->width - x;
  // Negative coordinates lie outside the mask, not in its first block.
  if (x < 0 || y < 0) return false;
  // One mask bit stands for a block of 4 by 4 pixels, lowest bit first. The point 37,9 falls in
  // column 9 and row 2, which is bit 1 of byte 1 in that row.
  const int32_t column = x / 4, row = y / 4;
  if (column / 8 >= entry->clickMaskRowBytes || row >= ClickMaskRows(entry->height)) return false;
  const uint8_t bits = entry->clickMask[size_t(row) * size_t(entry->clickMaskRowBytes) + size_t(column / 8)];
  return (bits & (1u << (column % 8))) != 0;
}

// ---------------------------------------------------------------- saving

bool TPictureIO::SaveWith(TPictureFormat* format, const TString& path) {
  // The pixel buffer is saved, not the texture, so the pixels must still be there; a load with
  // mode 0 has already released them.
  if (!format) return false;
  return format->Save(path, *this, GetPixelWidth(), GetPixelHeight(), GetBytesPerPixel(), HasAlpha());
}

bool TPictureIO::SaveToFile(const TString& path, bool asWebP) {
  std::unique_ptr<TPictureFormat> format;
  if (asWebP)
    format = std::make_unique<TPictureWebP>();
  else
    format = std::make_unique<TPicturePNG>();
  const bool result = SaveWith(format.get(), path);
  format->Finish();
  return result;
}

// ---------------------------------------------------------------- background steps

TPoint TPictureIO::OpenForDecode(const TString& path) {
  // The queue stored the path in this form, so nothing changes under a
  // reader on the main thread.
  const TCompactString wanted{TString(TFileName(path))};
  if (!(GetPath() == wanted)) SetPath(wanted);
  // A size of -1,-1 tells the caller that there is nothing to decode.
  if (loadFailed_.load() || IsEmpty()) return TPoint(-1, -1);
  // A second call while the file is open gives the known size and does not read the header again.
  if (file_) return TPoint(GetWidth(), GetHeight());
  const TString full = GetFilePath();
  if (!full.empty()) KES_LOG(kLogMax, u"loading image '%s'", ShownPath(full));
  // File and decoder stay in the members for Decode, which goes on from what the header read left
  // in them.
  file_ = new TFile();
  if (ReadHeader(*file_, format_)) return TPoint(GetWidth(), GetHeight());
  KES_LOG(kLogWarning, u"Error reading header from image %s", GetFullName(full));
  CloseReader();
  loadFailed_.store(true);
  // Registered so that ResetAllPictures can clear the failure mark.
  Register();
  return TPoint(-1, -1);
}

// Needs a successful OpenForDecode before it. The reader is closed on every path, so each opening
// serves one decode, and a repeated call returns false.
bool TPictureIO::Decode(int32_t lane) {
  TProfilerSample sample(Utf8Path(*this), lane);
  bool ok = false;
  if (format_ && file_ && Reserve(true)) {
    ok = format_->Decode(*file_, *this);
    if (!ok) {
      format_->Finish();
      KES_LOG(kLogWarning, u"Error reading data from image %s", ShownFullName(GetFilePath()));
    }
  }
  CloseReader();
  return ok;
}

// May be called with nothing open. The decoder is finished before the file is deleted, and both
// pointers are cleared so that a second call finds nothing.
void TPictureIO::CloseReader() {
  if (format_) {
    format_->Finish();
    delete format_;
    format_ = nullptr;
  }
  delete file_;
  file_ = nullptr;
}

// ---------------------------------------------------------------- render-side interface

TFramebuffer* TPictureIO::GetTileTarget() {
  if (!textureEntry_ || textureEntry_->tiles.empty()) return nullptr;
  const TTextureTile& tile = textureEntry_->tiles.front();
  // The sign of the page index decides between this method and GetTileTexture, so at most one of
  // the two gives a result.
  return tile.pageIndex < 0 ? tile.renderTarget : nullptr;
}

TTexture* TPictureIO::GetTileTexture() {
  TGraphicsManager* manager = GraphicsManager;
  if (!manager || !textureEntry_ || textureEntry_->tiles.empty()) return nullptr;
  return textureEntry_->tiles.front().pageIndex >= 0 ? manager->GetEntryTexture(textureEntry_) : nullptr;
}

bool TPictureIO::AttachCapture(uint8_t* pixels, int32_t width, int32_t height, TMemoryBlock* block) {
  if (!pixels) return false;
  // The flags say: no alpha, RGB order, and `bottom` set, unlike the 4-byte buffers that the file
  // decoders fill.
  AttachPixels(pixels, width, height, false, true, true);
  SetMemoryBlock(block);
  return true;
}

// ---------------------------------------------------------------- module

void TPictureIO::ResetAllPictures() {
  // Runs on whichever thread read the index, so the manager is looked at
  // once, and the queue only when it has workers.
  const bool withWorkers = WorkingQueue() != nullptr;
  // Held for the whole walk, so no picture can finish its destructor's removal and vanish while
  // its pointer is in use.
  TMutexLocker lock(RegistryMutex());
  for (TPictureIO* picture : Registry()) {
    picture->loadFailed_.store(false);
    if (withWorkers) {
      TMutexLocker state(PictureLoadStateMutex());
      // Pictures in other loader states are left alone, since a worker may be writing to their
      // pixels at this moment.
      if (picture->loadState_ == TLoadState::Finished) {
        picture->loadState_ = TLoadState::Idle;
        picture->LeaveStagingLocked();
        picture->SetMemoryBlock(nullptr);
      }
    }
  }
  // Each picture enters itself again at its next attempt, so the list holds only those tried since
  // the last reset.
  Registry().clear();
}

namespace {

TShaderPicture* MakeShaderPicture() { return new TPictureIO(); }

// The workers are already running when the queue is handed over. DeletePreloadQueue is its
// counterpart, so that creation and deletion both stay on this side.
TPreloadQueue* MakePreloadQueue(int32_t threads, int32_t stagingBytes) {
  auto* queue = new TPreloadQueue();
  queue->StartWorkers(threads, stagingBytes);
  return queue;
}

void DeletePreloadQueue(TPreloadQueue* queue) { delete queue; }

}  // namespace

// Hands the render side its means of making pictures and queues, so it has to run before the first
// of either is asked for.
void InstallPictureHooks() {
  SetShaderPictureFactory(MakeShaderPicture);
  SetPreloadQueueFactory(TPreloadQueueFactory{MakePreloadQueue, DeletePreloadQueue});
  ComposedFileRecoveredHook = ResetPreloadRequests;
}

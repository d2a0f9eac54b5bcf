#pragma once
// The one renderer: the graphics manager over the graphics device. It owns
// the device objects that 2D drawing shares (render targets, rotating vertex
// buffers, the shared index buffers, the built-in shaders), the memory blocks
// that pictures place their pixels in, the picture preload queue, and the
// texture cache with the layout and upload of entries on texture pages.
//
// Start-up makes the device, stores it in GraphicsDevice, constructs the
// manager (stored in GraphicsManager), calls Init once the window exists and
// SetRenderSize when the window's size changes; at shutdown it calls
// ClearTextureCache and deletes the manager, which deletes the device.
//
// graphics_manager.cpp defines the object, its device objects, the render
// size and the memory blocks; texture_cache.cpp the cache and the uploads;
// texture_layout.cpp the layout of entries on pages. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "foundation/platform/thread.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "render/graphics_device.h"
#include "render/memory_block.h"
#include "render/script_render_state.h"
#include "render/texture_pages.h"

class TPreloadQueue;
class TGraphicsManager;

// The device every renderer client uses; set by start-up, deleted by the
// graphics manager's destructor.
extern TGraphicsSubSystem* GraphicsDevice;
extern TGraphicsManager* GraphicsManager;
// Re-entrant. The frame loop holds it while it draws; the creation of
// entries and writes into glyph atlases hold it, so uploads never overlap
// the drawing of a frame.
extern TMutex RendererMutex;
// Off at start; the script function "unlockAspectRatio" sets it and
// "lockAspectRatio" clears it. While set, the render size follows the
// window's aspect ratio instead of being letterboxed into it.
extern bool AspectRatioUnlocked;

// Texture cache keys are ordered without regard to case.
struct TNoCaseLess {
  bool operator()(const TString& a, const TString& b) const { return a.CmpNoCase(b) < 0; }
};

// A video's frame texture or the result of its YUV conversion, and where it
// is drawn in render coordinates.
struct TVideoFrame {
  int32_t width = 0, height = 0;
  float destX0 = 0, destY0 = 0, destX1 = 0, destY1 = 0;
  float texU1 = 1, texV1 = 1;
  // The larger side, at most the device's texture limit.
  int32_t maxSide = 0;
  TTexture* texture = nullptr;
  TFramebuffer* renderTarget = nullptr;
  TTexture* uTexture = nullptr;
  TTexture* vTexture = nullptr;
  TTexture* yTexture = nullptr;
  // The plane textures hold a picture that renderTarget does not show yet.
  bool planesNewer = false;
  // Plane rows padded to whole texels, for widths that are not.
  std::vector<uint8_t> paddedRows;
};

// Collected batch vertices kept in a buffer of their own, to be drawn later.
struct TLineBatch {
  TBuffer* buffer = nullptr;
  int32_t count = 0;
  int32_t quads = 0;
};

// The Mitchell-Netravali cubic filter weight at distance x.
float CubicBCWeight(float x, float B, float C);

// Appends the number as "%i" writes it.
void AppendDecimal(TString& text, int32_t value);

struct TCachedTexture {
  TTextureEntry* entry = nullptr;
  // The entry's byte size when it was added, what cachedBytes counts.
  int64_t addedBytes = 0;
};

class TGraphicsManager {
 public:
  using TCacheIndex = std::map<TString, TCachedTexture, TNoCaseLess>;

  // Start-up passes "UseTextureForWidescreen" (ignored), the game fields
  // "GameNearestNeighborInterpolation", "GamePicBufferSize" (KB),
  // "GamePreloadPicThreads" and "GamePreloadedPicBufferSize" (KB), the
  // configuration keys "Fullscreen", "Resizeable" and
  // "UseTextureCompression", and the game resolution.
  TGraphicsManager(bool ignoredFlag, bool nearestNeighbour, int64_t textureMemoryKB, int32_t preloadThreads,
                   int64_t preloadBufferKB, bool fullscreen, bool resizeable, bool textureCompression,
                   int32_t gameWidth, int32_t gameHeight);
  ~TGraphicsManager();
  TGraphicsManager(const TGraphicsManager&) = delete;
  TGraphicsManager& operator=(const TGraphicsManager&) = delete;

  // Makes the device objects (once) and fits the render size; false when
  // the device cannot start (it has logged why).
  bool Init(const TPoint& surfaceSize, TPoint& renderSize, TRect& viewport);
  bool CreateDeviceObjects();
  // Called once by the destructor, in the order added and before any device
  // object goes, so that clients above the renderer can free what they made
  // on this manager's device.
  void AddReleaseCallback(std::function<void()> callback) { releaseCallbacks.push_back(std::move(callback)); }
  // Fits the render size into the surface: `viewport` receives the letterbox
  // rectangle; with AspectRatioUnlocked `renderSize` follows the surface.
  void SetRenderSize(const TPoint& surfaceSize, TPoint& renderSize, TRect& viewport);
  void ReleaseCaptureBuffers();

  TMemoryBlock* GetTextureMemoryBlock() { return textureMemoryBlock.get(); }
  // The current light-map block, first replaced by one of `size` bytes when
  // it is smaller.
  TMemoryBlock* GetLightMapBlock(int32_t size);
  void SwapLightMapBlocks() { std::swap(lightMapBlock, spareLightMapBlock); }
  void GetPixelLayout(bool& rgb, bool& bottom) const {
    rgb = rgbOrder;
    bottom = bottomUp;
  }
  TPreloadQueue* GetPreloadQueue() { return preloadQueue; }
  TGraphicsManager* GetTextureCache() { return this; }
  int32_t GetRenderWidth() const { return renderWidths[static_cast<size_t>(currentTarget)]; }
  int32_t GetRenderHeight() const { return renderHeights[static_cast<size_t>(currentTarget)]; }
  // The current drawing surface; it follows the window size.
  int32_t GetSurfaceWidth() const { return surfaceSizes[static_cast<size_t>(currentTarget)].x; }
  int32_t GetSurfaceHeight() const { return surfaceSizes[static_cast<size_t>(currentTarget)].y; }
  int32_t GetCurrentPoolSize() const { return surfaceSizes[static_cast<size_t>(currentTarget)].x; }
  int32_t GetCurrentPoolUsed() const { return surfaceSizes[static_cast<size_t>(currentTarget)].y; }
  TFramebuffer* GetCurrentFramebuffer() const { return framebuffers[static_cast<size_t>(currentTarget)]; }
  bool GetFullscreenSetting() const { return fullscreenSetting; }
  bool GetResizeableSetting() const { return resizeableSetting; }
  void SetTextureFilters(int32_t min, int32_t mag) {
    minFilterNearest = min;
    magFilterNearest = mag;
  }
  bool HasGraphicsError(int32_t) const { return false; }
  int32_t AddRenderTarget();
  // An index outside the list is ignored.
  void SetCurrentRenderTarget(int32_t index);
  void DeleteCurrentFramebuffer();

  // The one vertex buffer that unbatched draws and batches refill for each draw.
  TBuffer* StreamVertexBuffer();
  // Makes the shared quad index list cover `quads` quads and binds its buffer.
  void BindQuadIndexBuffer(int32_t quads);

  // ---- drawing (drawing.cpp). Colours are 0x00BBGGRR unless said otherwise.
  // A triangle strip of `triangles` written out as a list.
  void BindStripIndexBuffer(int32_t triangles);
  // While a batch runs, entries and lines collect their vertices and are
  // drawn with one call at the flush; a batch holds quads of one texture.
  void BeginBatch();
  void EndBatch();
  void FlushBatchInto(TLineBatch& batch);
  void DrawLineBatch(TLineBatch& batch);
  void SetUnclippedSource(bool on) { unclippedSource = on; }
  // The repeat switch of textured quads: a source larger than the picture
  // is not cut to its tiles, so a wrapping texture repeats it.
  void SetTextureRepeat(bool on) { unclippedSource = on; }
  void SetStippleMode(bool on, int32_t colour1, int32_t colour2) {
    stippleMode = on;
    stippleColour1 = colour1;
    stippleColour2 = colour2;
  }
  // Draws the `source` part of the picture (its pixels) into `destination`
  // (x, y, width, height in render coordinates before `transform`).
  void DrawTextureEntry(TTextureEntry* entry, const TMatrix3* transform, const TRect* source, const float* destination,
                        float alpha, bool flipX, const int32_t* tint, TShader* shader, bool additive);
  // The first tile at (x, y) scaled; `width` is the picture's for mirroring.
  void DrawTextureEntryScaled(TTextureEntry* entry, const TMatrix3* transform, float x, float y, float width,
                              float scale, float alpha, bool flipX, const int32_t* tint, TShader* shader,
                              bool additive);
  TTexture* GetEntryTexture(TTextureEntry* entry);
  void FillRect(const TRect* rect, int32_t colour, float alpha);
  // `colour` is 0xAABBGGRR.
  void FillRectF(float x, float y, float width, float height, int32_t colour, float alpha);
  void FillRectAreaF(float x, float y, float width, float height, int32_t colour, float alpha);
  void DrawGradientRect(const TRect* rect, int32_t topColour, int32_t bottomColour, float topAlpha, float bottomAlpha);
  void DrawRect(const TRect* rect, int32_t colour, float alpha);
  void DrawLine(const TPoint* a, const TPoint* b, int32_t colour, float alpha);
  void DrawLines(const std::vector<TPoint>& points, int32_t colour, float alpha);
  void FillTriangle(const TPoint* a, const TPoint* b, const TPoint* c, int32_t colour, float alpha);
  // The closed outline: the last point is joined to the first.
  void DrawPolygon(const std::vector<TPoint>& points, int32_t colour, float alpha);
  // A closed grey outline 5 pixels wide, for the developer tools.
  void DrawPolyline(const std::vector<TPoint>& points);
  // The shader of vertices that carry their own colour; null before the
  // device objects exist.
  TShader* GetVertexColourShader() const { return vertexColourShader; }
  TVideoFrame* CreateVideoFrame(int32_t width, int32_t height, bool fit);
  // One planar YUV 4:2:0 picture (Y, then U, then V) into the frame's target.
  void ConvertVideoFrameYUV(TVideoFrame* frame, const uint8_t* planes);
  // The picture's planes only: the next DrawVideoFrame converts them, drawn
  // straight where the frame is shown opaque at the render size one to one,
  // else into the frame's target first.
  void UploadVideoPlanes(TVideoFrame* frame, const uint8_t* planes);
  // `rgbPixels`: width x height x 3 bytes or null; x -1 takes the frame's
  // position, width -1 its own size and -2 its stored far corner;
  // `colour` is 0xAABBGGRR.
  void DrawVideoFrame(TVideoFrame* frame, const uint8_t* rgbPixels, float x, float y, float width, float height,
                      int32_t colour);
  void DestroyVideoFrame(TVideoFrame* frame);

  // ---- frames (frames.cpp)
  // Starts a frame: pass index 0 draws into the current framebuffer, 1..8
  // into that pass target.
  void BeginFrame(bool clearWithBackground, int32_t passIndex);
  // Composes the frame onto the back buffer, through the script render
  // passes with `compose`, and shows it with `present`.
  void EndFrame(bool present, bool compose);
  void Present();
  // The render size's projection (the surface's after SetScreenProjection)
  // moved by a scroll offset in pixels.
  void SetProjection(float scrollX, float scrollY);
  // The matrix SetProjection would set, without setting it.
  TMatrix4 ProjectionAt(float scrollX, float scrollY) const;
  void SetScreenProjection();
  // One step of a scene transition: 1 fade from black, 2 fade to black, 4
  // cross-fade, 5 and 6 shifts, 11 the script transition shader.
  void DrawTransition(int32_t kind, float value);
  void SetTransitionEffect(int32_t kind, float value, int32_t time) {
    effectKind = kind;
    effectValue = value;
    effectTime = time;
  }
  void SetClearColour(int32_t colour);
  void SetColourShaderMatrix();
  // Binds what the frame draws into: the current framebuffer, or the back
  // buffer while the frame is drawn straight into it.
  void BindFrameTarget();

  // ---- captures, window mode and statistics (captures.cpp)
  // The viewport read into the screenshot or the capture block, three bytes
  // a pixel, rows bottom-up; null when the block has no buffer.
  uint8_t* ReadViewportPixels(int32_t& width, int32_t& height, bool intoScreenshotBlock);
  // Replaces the held capture unless it is locked and `lock` is not set;
  // false when no capture could be attached.
  bool CaptureScreenshot(bool lock);
  void ReleaseScreenshot(bool force);
  TShaderPicture* GetScreenshotPicture() { return screenshot.get(); }
  bool CaptureScreenToPicture(TShaderPicture* picture);
  bool CaptureScreenToTextureEntry(TTextureEntry*& out);
  bool IsFullscreen() const;
  // Nothing while full screen; true either way.
  bool SetWindowSize(int32_t width, int32_t height);
  void ToggleFullscreen();
  void PrintTextures(std::vector<TString>& lines) const;
  void PrintCacheStatistics(std::vector<TString>& lines) const;
  // Draws page `pageIndex` with its tiles and free space at `position`,
  // describes it in `text` and moves `position` on.
  bool FormatTextureInfo(int32_t pageIndex, TPoint& position, int32_t backColour, float backAlpha, TString& text,
                         float zoom, TPoint mouse);

  // ---- texture cache (texture_cache.cpp)
  // Only a key equal with case finds its entry; no reference is taken.
  TTextureEntry* FindCachedTexture(const TString& key);
  // Takes a reference and counts the bytes when the key is new; a key that
  // is already there, with or without case, changes nothing.
  void AddCachedTexture(const TString& key, TTextureEntry* entry);
  // Finds the key without regard to case.
  bool RemoveCachedTexture(const TString& key);
  void RemoveCacheNode(TCacheIndex::iterator element);
  // Frees the oldest idle entries while their bytes exceed the limit.
  void TrimTextureCache();
  // Megabytes, 20..500.
  void SetTextureCacheSize(int32_t megabytes);
  int32_t GetCachedTextureCount() const { return static_cast<int32_t>(cacheIndex.size()); }
  int32_t GetIdleCacheBytes() const;
  int32_t GetUsedCacheBytes() const;
  // Shutdown only: frees every cached entry whatever its references.
  void ClearTextureCache();

  // ---- entries and uploads (texture_cache.cpp)
  void FreeTextureEntry(TTextureEntry* entry);
  // `out` receives the entry even when the pixels cannot be placed (it then
  // has no tiles). Null pixels give one blank tile. Rows are `rowBytes`
  // apart; 3 channels are widened to 4 with alpha 255.
  bool CreateTextureEntry(TTextureEntry*& out, const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                          int32_t rowBytes, bool keepFullSize);
  // An entry of a picture shown at `scale`: it gets its tile from
  // ProcessSupersampledUploads at the next frame.
  bool CreateSupersampledTextureEntry(TTextureEntry*& out, const uint8_t* pixels, int32_t width, int32_t height,
                                      int32_t channels, int32_t rowBytes, float scale);
  void ProcessSupersampledUploads();
  bool CreatePageTexture(int32_t width, int32_t height, int32_t channels, TTexturePage* page);
  // Frees the page's texture; the page becomes a free slot with an empty packer.
  void ReleasePageTexture(TTexturePage* page);
  void PreallocateTexturePages(int32_t count);
  void ClearTexturePagePackers();
  bool DeleteTextureEntry(TTextureEntry*& entry);
  int32_t GetEntryByteSize(const TTextureEntry* entry) const { return entry ? entry->GetByteSize() : 0; }
  int32_t GetPendingSupersampledCount() const { return static_cast<int32_t>(supersampled.size()); }

  // ---- layout on pages (texture_layout.cpp)
  // Appends the picture's tiles to `entry` and sets its byte size; `pixels`
  // (rows `rowBytes` apart, 0 for tightly packed) is read only to crop
  // transparent borders of 4-channel pictures.
  bool AllocatePictureTiles(int32_t width, int32_t height, int32_t channels, TTextureEntry* entry, bool keepFullSize,
                            const uint8_t* pixels, int32_t rowBytes = 0);
  // One tile over a new page texture of exactly that size; page index -1
  // when the texture cannot be made.
  TTextureTile AllocateBlankTile(int32_t width, int32_t height, int32_t channels);
  void FreeTile(const TTextureTile& tile);
  void DestroyTextureEntry(TTextureEntry* entry);
  // The bounding box of the texels whose alpha is not 0 in width x height
  // 4-channel texels; all transparent gives height 0.
  static void CropTransparentBorders(int32_t& x, int32_t& y, int32_t& width, int32_t& height, const uint8_t* pixels);
  // The same inside the rectangle at (columnOffset, rowOffset) of a buffer
  // whose rows are `rowLength` texels; x and y relative to the rectangle.
  static void CropTransparentRegion(int32_t& x, int32_t& y, int32_t& width, int32_t& height, int32_t rowLength,
                                    int32_t rowOffset, int32_t columnOffset, const uint8_t* buffer);

  // ---- state, public for the drawing and the statistics
  TCacheIndex cacheIndex;
  // Newest first.
  std::deque<TCacheIndex::iterator> ageList;
  int64_t cachedBytes = 0;
  int64_t cacheLimit = 41943040;
  int64_t cacheLowMark = 31457280;

  std::unique_ptr<TMemoryBlock> textureMemoryBlock;
  std::unique_ptr<TMemoryBlock> lightMapBlock, spareLightMapBlock;
  std::unique_ptr<TMemoryBlock> screenshotBlock, captureBlock;
  // The held capture, a picture of the kind the picture layer installs.
  std::unique_ptr<TShaderPicture> screenshot;
  bool screenshotLocked = false;
  // The held capture's pixels are in screenshotBlock, or in
  // heldScreenshotBlock after the blocks were made anew.
  bool screenshotAttached = false;
  std::unique_ptr<TMemoryBlock> heldScreenshotBlock;
  TPreloadQueue* preloadQueue = nullptr;
  int32_t minFilterNearest = 0, magFilterNearest = 0;

  // The render-target list, one element per target; element 0 always.
  std::vector<TFramebuffer*> framebuffers;
  std::vector<int32_t> renderWidths, renderHeights;
  std::vector<TRect> viewports;
  std::vector<TPoint> surfaceSizes;
  std::vector<int32_t> targetWidths, targetHeights;
  int32_t currentTarget = 0;

  int32_t windowWidth = 0, windowHeight = 0;
  bool textureCompression = false;
  bool rgbOrder = true;
  bool bottomUp = false;
  bool pagesPreallocated = false;
  bool nearestNeighbour = false;
  bool fullscreenSetting = false;
  bool resizeableSetting = false;
  bool initialised = false;
  int32_t maxTextureSize = 16384;
  std::vector<uint8_t> rowBuffer;
  float clearRed = 0, clearGreen = 0, clearBlue = 0;
  int32_t effectKind = 0, effectTime = 0;
  float effectValue = 0;
  bool passesComposed = false;
  bool frameBegun = false, drawingToPassTarget = false, screenProjection = false;
  // With this set, a frame whose framebuffer would be composed one to one
  // over the whole back buffer is drawn straight into the back buffer where
  // the device allows it (see BeginFrame). The frame is then not in the
  // framebuffer after EndFrame, so the player sets it, while tools and
  // tests that read the framebuffer afterwards leave it off.
  bool framesToBackBuffer = false;
  // The frame begun last is being drawn into the back buffer.
  bool drawingToBackBuffer = false;

  std::vector<uint32_t> quadIndices;
  TBuffer* quadIndexBuffer = nullptr;
  std::vector<uint32_t> stripIndices;
  TBuffer* stripIndexBuffer = nullptr;
  bool batching = false, batchNeedsSetup = false;
  int32_t batchIndexCount = 0;
  // 1 indexed triangles, 0 lines.
  int32_t batchPrimitive = 0;
  TBuffer* batchVertexBuffer = nullptr;
  std::vector<uint32_t> batchVertices;
  bool unclippedSource = false;
  bool stippleMode = false;
  int32_t stippleColour1 = 0, stippleColour2 = 0;
  TMatrix4 mvp;
  // The depth rectangles and lines pass to the colour shader.
  float currentDepth = 0;
  TFramebuffer* passTargets[8] = {};
  static constexpr int32_t kBufferBytes = 200000;
  // One buffer rather than a ring: llvmpipe made every draw from a ring of 2
  // to 500 buffers refilled in turn cost several times a draw from one buffer
  // refilled each time (1,000 sprites: 39.8 ms of processor time a frame
  // against 11.4 ms).
  TBuffer* vertexBuffer = nullptr;
  TShader* texturedShader = nullptr;
  TShader* colourShader = nullptr;
  TShader* vertexColourShader = nullptr;
  TShader* stippleShader = nullptr;
  TShader* particleShader = nullptr;
  TShader* textShader = nullptr;
  TShader* outlineShader = nullptr;
  TShader* commitShiftShader = nullptr;
  TShader* yuvShader = nullptr;
  // The textured program without the colour factor, for quads of white
  // opaque colour, where the factor changes no bit but costs llvmpipe a
  // quarter of its fill time. Made at first use; null where it cannot be.
  TShader* plainTexturedShader = nullptr;
  bool plainTexturedTried = false;
  TShader* PlainTexturedShader();
  // The two triangles of one quad: 0, 1, 2, 0, 2, 3.
  TBuffer* quadIndexBuffer6 = nullptr;
  // Entry quads held back to go out as one draw with the next ones of the
  // same shader, texture, blend, colour and projection, on devices that send
  // held draws before any other call. Nothing is drawn in between, so the
  // merged draw leaves the same pixels as the separate ones.
  struct THeldQuads {
    TShader* shader = nullptr;
    const void* texture = nullptr;  // the last run's page texture or render target
    bool additive = false;
    float colour[4] = {};
    float mvp[16] = {};
    std::vector<float> vertices;
    // Quads of another texture under the same state start a run: all runs go
    // up in one upload, each its own draw after its texture is bound. The
    // first run's texture is bound when the state is set up.
    struct TRun {
      TTexture* texture = nullptr;
      TFramebuffer* renderTarget = nullptr;
      int32_t firstQuad = 0;
    };
    std::vector<TRun> runs;
  };
  THeldQuads held;
  bool holding = false;
  // Draws the held quads; the state their first quad set up is still bound.
  void SendHeldQuads();
  // Adds the quad (16 floats) to the held ones, first sending those of
  // another state and setting this one's up; `colour` is 4 floats.
  void HoldQuad(TShader* used, TTexture* texture, TFramebuffer* renderTarget, const float* colour, bool additive,
                const float* vertices);

 private:
  struct TSupersampledUpload {
    TTextureEntry* entry = nullptr;
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    float scale = 1;
  };

  void UploadQuadIndexBuffer6();
  // Lays 4-channel (or other) pixels out on pages and uploads them, under
  // RendererMutex.
  bool FillTextureEntry(TTextureEntry* entry, const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                        int32_t rowBytes, bool keepFullSize);
  void UploadTile(const TTextureTile& tile, const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                  int32_t rowBytes);
  // False when the double-size pass cannot run; the caller then makes the
  // entry plainly.
  bool RunSupersampledUpload(TSupersampledUpload& upload);
  void DrawUnitQuad(TShader* shader);
  uint8_t* Staging(size_t bytes);
  // A page slot for `area` texels with a texture of that size; null when the
  // texture cannot be made (the slot stays free).
  TTexturePage* TakePageSlot(int64_t area, int32_t width, int32_t height, int32_t channels, int32_t& index);
  bool PlaceOnSharedPage(int32_t channels, bool keepFullSize, int32_t& tw, int32_t& th, bool& rightBorder,
                         bool& bottomBorder, TTextureTile& tile);
  void WarnPreallocatedFull() const;
  // Draws one textured quad of 16 floats, or hands it to the shader's script
  // callback.
  void DrawQuad(TShader* shader, const float* vertices, bool additive, float textureWidth, float textureHeight,
                TTexture* texture);
  bool RunDrawCallback(TShader* shader, const float* vertices, float textureWidth, float textureHeight,
                       TTexture* texture);
  void SetTexturedLayout(TShader* shader, const char* uvName = "uv");
  void SetColouredLayout(TShader* shader);
  void FlushBatch();
  void FitVideoFrame(TVideoFrame* frame);
  // The uploaded planes through the YUV shader over a quad of (x, y, u, v)
  // corners from the top left.
  void DrawVideoPlanes(TVideoFrame* frame, const TMatrix4& m, const float* vertices);
  // The uploaded planes through the YUV shader into the frame's target.
  void ConvertVideoPlanes(TVideoFrame* frame);
  // Whether a video frame drawn over (x0, y0)-(x1, y1) with `colour` maps
  // its pixels one to one onto the whole frame being drawn, opaque.
  bool VideoFillsFrameOneToOne(const TVideoFrame* frame, float x0, float y0, float x1, float y1, int32_t colour);
  void FillQuad(float x, float y, float width, float height, const float* colour, bool withDepth);
  // The four corners (x, y, u, v) from the top left, clockwise, into the
  // next vertex buffer, drawn with the static quad indices.
  void DrawFrameQuad(TShader* shader, float x0, float y0, float x1, float y1, float u1, float vTop, float vBottom);
  void CreateMissingPassTargets();
  bool FrameFitsBackBuffer() const;
  bool PassesAreDefault() const;
  // The back buffer's frame into the framebuffer, which the rest of the
  // frame then uses as usual.
  void MoveFrameToFramebuffer();
  // EndFrame of a frame drawn into the back buffer with the default pass.
  void EndBackBufferFrame(bool compose);

  std::vector<uint8_t> staging;
  std::deque<TSupersampledUpload> supersampled;
  std::vector<std::function<void()>> releaseCallbacks;
  bool warnedDrawCallback = false;
  TShader* revAAShader = nullptr;
  TShader* supersampleTexturedShader = nullptr;
};

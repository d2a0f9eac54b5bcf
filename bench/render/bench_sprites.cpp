// Frames of moving 32 x 32 alpha sprites drawn through the graphics manager
// on a live OpenGL device (run it under Xvfb, or with the offscreen video
// driver), each sprite its own draw call or all of them in one batch.
// Sprites draws frames as the player's manager does (straight into the
// back buffer where the frame covers it one to one), SpritesComposed through
// the framebuffer composed onto the back buffer; a count of 0 is the empty
// frame. Counters: "fps" the frames per second, "cpu_ms" the processor time
// of the process per frame (all of llvmpipe's work with LP_NUM_THREADS=0,
// and less disturbed by a busy machine than the wall time), "ratio" batched
// frames per second over unbatched ones of the same count in the same run,
// "vs_composed" frames per second over SpritesComposed's of the same row.
// BareSprites draws the same quads with plain GL calls of our own in the same
// window, "/0" one 4-vertex draw per sprite from one streamed buffer, "/1" one
// draw for all: llvmpipe's own cost, which every Sprites row gives its
// processor time against as "vs_bare" (unbatched against "/0", batched
// against "/1"). Its rows run first. SpritesAgainstBare alternates the two
// within one row, which a busy machine disturbs less. ScenePictures: see
// there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"

namespace {

constexpr int32_t kWidth = 1280, kHeight = 720;

// The sprite's position in frame `frame`, the same for every row.
void SpritePosition(int64_t frame, int32_t i, float& x, float& y) {
  float t = static_cast<float>(frame) * 0.01f + static_cast<float>(i) * 0.37f;
  x = (std::sin(t) * 0.5f + 0.5f) * (kWidth - 32);
  y = (std::cos(t * 1.3f) * 0.5f + 0.5f) * (kHeight - 32);
}

// The bare program: its own shader, texture, buffers and vertex array object,
// so that the manager's state (vertex array 0, its bindings) stays as it was.
struct TBareGL {
  GLuint program = 0, texture = 0, vertexArray = 0, stream = 0, all = 0, indices = 0;
  GLint position = -1, texcoord = -1, mvp = -1;
  bool ready = false;
  std::vector<float> vertices;
  int32_t indexedQuads = 0;

  static GLuint Compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok ? shader : 0;
  }

  explicit TBareGL(const std::vector<uint8_t>& pixels) {
    const char* vs =
        "#version 110\nuniform mat4 mvp;\nattribute vec2 position;\nattribute vec2 texcoord;\n"
        "varying vec2 uv;\nvoid main() { uv = texcoord; gl_Position = mvp * vec4(position, 0.0, 1.0); }\n";
    const char* fs =
        "#version 110\nuniform sampler2D texel;\nvarying vec2 uv;\n"
        "void main() { gl_FragColor = texture2D(texel, uv); }\n";
    GLuint v = Compile(GL_VERTEX_SHADER, vs), f = Compile(GL_FRAGMENT_SHADER, fs);
    if (!v || !f) return;
    program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    glLinkProgram(program);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) return;
    position = glGetAttribLocation(program, "position");
    texcoord = glGetAttribLocation(program, "texcoord");
    mvp = glGetUniformLocation(program, "mvp");
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &stream);
    glGenBuffers(1, &all);
    glGenBuffers(1, &indices);
    ready = position >= 0 && texcoord >= 0 && mvp >= 0;
  }
  ~TBareGL() {
    glDeleteBuffers(1, &stream);
    glDeleteBuffers(1, &all);
    glDeleteBuffers(1, &indices);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteTextures(1, &texture);
    if (!pictureTextures.empty())
      glDeleteTextures(static_cast<GLsizei>(pictureTextures.size()), pictureTextures.data());
    glDeleteProgram(program);
  }

  // One texture per picture of the scene, for the bare scene row.
  std::vector<GLuint> pictureTextures;
  void MakePictureTextures(const std::vector<uint8_t>& pixels, int32_t count) {
    pictureTextures.resize(static_cast<size_t>(count));
    glGenTextures(count, pictureTextures.data());
    for (GLuint name : pictureTextures) {
      glBindTexture(GL_TEXTURE_2D, name);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  // The quad of sprite i as four (x, y, u, v) corners, as the manager's.
  static void Quad(int64_t frame, int32_t i, float* out) {
    float x = 0, y = 0;
    SpritePosition(frame, i, x, y);
    const float q[16] = {x, y, 0, 0, x + 32, y, 1, 0, x + 32, y + 32, 1, 1, x, y + 32, 0, 1};
    std::memcpy(out, q, sizeof q);
  }

  void Pointers() {
    glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glVertexAttribPointer(static_cast<GLuint>(texcoord), 2, GL_FLOAT, GL_FALSE, 16,
                          reinterpret_cast<const void*>(static_cast<uintptr_t>(8)));
  }

  // With a target (a framebuffer object of the window's size) the frame is
  // drawn there and copied to the back buffer before the swap.
  GLuint target = 0, targetTexture = 0;
  void MakeTarget() {
    glGenTextures(1, &targetTexture);
    glBindTexture(GL_TEXTURE_2D, targetTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &target);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targetTexture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  void DropTarget() {
    glDeleteFramebuffers(1, &target);
    glDeleteTextures(1, &targetTexture);
    target = targetTexture = 0;
  }

  // With rangesPerTexture (and oneDraw) the frame's quads go up in one
  // buffer and each picture is drawn from its own range after its bind.
  void Frame(SDL_Window* window, int32_t count, int64_t frame, bool oneDraw, bool rangesPerTexture = false) {
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    // Render coordinates, y down, as the manager's frame.
    const float m[16] = {2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    glUniformMatrix4fv(mvp, 1, GL_FALSE, m);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(vertexArray);
    glEnableVertexAttribArray(static_cast<GLuint>(position));
    glEnableVertexAttribArray(static_cast<GLuint>(texcoord));
    if (!oneDraw) {
      glBindBuffer(GL_ARRAY_BUFFER, stream);
      Pointers();
      float quad[16];
      for (int32_t i = 0; i < count; ++i) {
        if (!pictureTextures.empty()) glBindTexture(GL_TEXTURE_2D, pictureTextures[static_cast<size_t>(i)]);
        Quad(frame, i, quad);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
      }
    } else if (count > 0) {
      if (indexedQuads < count) {
        std::vector<GLuint> list;
        for (int32_t k = 0; k < count; ++k)
          for (GLuint c : {0u, 1u, 2u, 0u, 2u, 3u}) list.push_back(static_cast<GLuint>(k) * 4 + c);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.size() * sizeof(GLuint)), list.data(),
                     GL_STATIC_DRAW);
        indexedQuads = count;
      }
      vertices.resize(static_cast<size_t>(count) * 16);
      for (int32_t i = 0; i < count; ++i) Quad(frame, i, &vertices[static_cast<size_t>(i) * 16]);
      glBindBuffer(GL_ARRAY_BUFFER, all);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                   GL_STREAM_DRAW);
      Pointers();
      if (!rangesPerTexture || pictureTextures.size() < static_cast<size_t>(count)) {
        glDrawElements(GL_TRIANGLES, count * 6, GL_UNSIGNED_INT, nullptr);
      } else {
        for (int32_t i = 0; i < count; ++i) {
          glBindTexture(GL_TEXTURE_2D, pictureTextures[static_cast<size_t>(i)]);
          glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT,
                         reinterpret_cast<const void*>(static_cast<uintptr_t>(i) * 6 * sizeof(GLuint)));
        }
      }
    }
    if (target) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, target);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    SDL_GL_SwapWindow(window);
  }

  // What the manager's device holds as known bindings, back to what it knows.
  void Restore(bool blend) {
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, GLBindCache.arrayBuffer);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, GLBindCache.unit0Texture);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(GLBindCache.activeUnit));
    glUseProgram(GLBindCache.currentProgram);
    if (!blend) glDisable(GL_BLEND);
    // Its blend factors are not the device's to know.
    std::fill(std::begin(GLBindCache.blend), std::end(GLBindCache.blend), -1);
  }
};

struct TScene {
  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
  TTextureEntry* sprite = nullptr;
  bool ready = false;

  TScene() {
    // The heap as a game leaves it after loading: having freed a block far
    // above glibc's first mapping threshold (a decoded picture of 1024 x 1024
    // here) raises the threshold and the free space glibc keeps at the heap's
    // top. Without it glibc gives the top back after every frame and the
    // driver's per-draw blocks are faulted in again each time, so a row's
    // figure would depend on whether an earlier row had freed such a block.
    {
      void* volatile block = std::malloc(4 << 20);
      std::free(block);
    }
    if (!context.Open(kWidth, kHeight)) return;
    // A mapped window that each frame is swapped to, as LOVE's is.
    SDL_ShowWindow(context.window);
    MainWindow = context.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager = std::make_unique<TGraphicsManager>(false, false, 0, 1, 0, false, false, false, kWidth, kHeight);
    TPoint render{kWidth, kHeight};
    TRect viewport;
    if (!manager->Init({kWidth, kHeight}, render, viewport)) return;
    // The device turns vsync on; frames are measured without it.
    SDL_GL_SetSwapInterval(0);
    std::vector<uint8_t> pixels(32 * 32 * 4);
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x) {
        float d = std::hypot(x - 15.5f, y - 15.5f) / 16.0f;
        uint8_t a = static_cast<uint8_t>(255 * std::max(0.0f, 1 - d));
        uint8_t* t = &pixels[(static_cast<size_t>(y) * 32 + x) * 4];
        t[0] = a;
        t[1] = static_cast<uint8_t>(a / 2);
        t[2] = static_cast<uint8_t>(a / 4);
        t[3] = a;
      }
    ready = manager->CreateTextureEntry(sprite, pixels.data(), 32, 32, 4, 128, true);
    // The scene's pictures, each its own entry.
    for (int32_t k = 0; k < kScenePictures && ready; ++k) {
      std::vector<uint8_t> own(pixels);
      for (size_t t = 0; t < own.size(); t += 4) own[t + 1] = static_cast<uint8_t>(own[t + 1] * k / kScenePictures);
      TTextureEntry* entry = nullptr;
      ready = manager->CreateTextureEntry(entry, own.data(), 32, 32, 4, 128, true);
      pictures.push_back(entry);
    }
    bare = std::make_unique<TBareGL>(pixels);
    spritePixels = pixels;
    // The first white quad's stall: the program without the colour factor
    // is made then (with Mesa's shader cache as it is).
    const auto compileStart = std::chrono::steady_clock::now();
    manager->PlainTexturedShader();
    plainCompileMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - compileStart).count();
  }
  std::unique_ptr<TBareGL> bare;
  static constexpr int32_t kScenePictures = 100;
  std::vector<uint8_t> spritePixels;
  double plainCompileMs = 0;
  std::vector<TTextureEntry*> pictures;
  ~TScene() {
    bare.reset();
    if (manager) {
      for (TTextureEntry* entry : pictures) manager->FreeTextureEntry(entry);
      manager->FreeTextureEntry(sprite);
      manager.reset();
    }
    MainWindow = nullptr;
  }

  void Frame(int32_t count, int64_t frame, bool batched, bool renderPasses = false) {
    manager->BeginFrame(false, 0);
    const TRect source(0, 0, 32, 32);
    if (batched) manager->BeginBatch();
    for (int32_t i = 0; i < count; ++i) {
      float x = 0, y = 0;
      SpritePosition(frame, i, x, y);
      const float destination[4] = {x, y, 32, 32};
      manager->DrawTextureEntry(sprite, nullptr, &source, destination, 1.0f, false, nullptr, nullptr, false);
    }
    if (batched) manager->EndBatch();
    manager->EndFrame(true, renderPasses);
  }

  // The scene's pictures, one call each, as a scene draws them.
  void PicturesFrame(int64_t frame, bool batched) {
    manager->BeginFrame(false, 0);
    const TRect source(0, 0, 32, 32);
    if (batched) manager->BeginBatch();
    for (int32_t i = 0; i < kScenePictures; ++i) {
      float x = 0, y = 0;
      SpritePosition(frame, i, x, y);
      const float destination[4] = {x, y, 32, 32};
      // A batch holds quads of one texture: its row draws the first picture
      // at every place.
      manager->DrawTextureEntry(pictures[batched ? 0 : static_cast<size_t>(i)], nullptr, &source, destination, 1.0f,
                                false, nullptr, nullptr, false);
    }
    if (batched) manager->EndBatch();
    manager->EndFrame(true, false);
  }
};

TScene& Scene() {
  static TScene scene;
  return scene;
}

std::map<int64_t, double> unbatchedFps;
// BareSprites' processor ms per frame by (count, one draw).
std::map<std::pair<int64_t, int64_t>, double> bareCpuMs;
std::map<std::pair<int64_t, int64_t>, double> composedFps;

// The scene with the bare program ready, or null with the row skipped.
TScene* SceneWithBare(benchmark::State& state) {
  TScene& scene = Scene();
  if (scene.ready && scene.bare && scene.bare->ready) return &scene;
  state.SkipWithError("no OpenGL context");
  return nullptr;
}

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Measure(benchmark::State& state, bool toBackBuffer) {
  TScene& scene = Scene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  scene.manager->framesToBackBuffer = toBackBuffer;
  const int32_t count = static_cast<int32_t>(state.range(0));
  const bool batched = state.range(1) != 0;
  int64_t frame = 0;
  const double cpuStart = ProcessSeconds();
  auto start = std::chrono::steady_clock::now();
  // Each frame ends in the swap, which waits for its drawing.
  for (auto _ : state) scene.Frame(count, frame++, batched);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = ProcessSeconds() - cpuStart;
  double fps = seconds > 0 ? static_cast<double>(frame) / seconds : 0;
  state.counters["fps"] = fps;
  if (frame > 0) state.counters["cpu_ms"] = 1000 * cpu / static_cast<double>(frame);
  const auto row = std::make_pair(static_cast<int64_t>(count), static_cast<int64_t>(batched));
  if (frame > 0 && bareCpuMs.count(row) && bareCpuMs[row] > 0)
    state.counters["vs_bare"] = 1000 * cpu / static_cast<double>(frame) / bareCpuMs[row];
  if (!toBackBuffer) {
    composedFps[row] = fps;
    return;
  }
  if (composedFps.count(row) && composedFps[row] > 0) state.counters["vs_composed"] = fps / composedFps[row];
  if (!batched)
    unbatchedFps[count] = fps;
  else if (unbatchedFps.count(count) && unbatchedFps[count] > 0)
    state.counters["ratio"] = fps / unbatchedFps[count];
}

void BareSprites(benchmark::State& state) {
  TScene* ready = SceneWithBare(state);
  if (!ready) return;
  TScene& scene = *ready;
  const int32_t count = static_cast<int32_t>(state.range(0));
  const bool oneDraw = state.range(1) != 0;
  const bool blend = glIsEnabled(GL_BLEND) == GL_TRUE;
  int64_t frame = 0;
  const double cpuStart = ProcessSeconds();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) scene.bare->Frame(scene.context.window, count, frame++, oneDraw);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = ProcessSeconds() - cpuStart;
  scene.bare->Restore(blend);
  state.counters["fps"] = seconds > 0 ? static_cast<double>(frame) / seconds : 0;
  if (frame > 0) {
    state.counters["cpu_ms"] = 1000 * cpu / static_cast<double>(frame);
    bareCpuMs[{count, static_cast<int64_t>(oneDraw)}] = 1000 * cpu / static_cast<double>(frame);
  }
}
BENCHMARK(BareSprites)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

// The same quads as the manager's frames and as the bare program's, the two
// frames alternating so that both see the same machine: "ours_ms" and
// "bare_ms" their processor times, "vs_bare" the first over the second. "/0"
// puts unbatched calls against one bare draw per sprite, "/1" a batch
// against one bare draw for all.
void SpritesAgainstBare(benchmark::State& state) {
  TScene* ready = SceneWithBare(state);
  if (!ready) return;
  TScene& scene = *ready;
  scene.manager->framesToBackBuffer = true;
  const int32_t count = static_cast<int32_t>(state.range(0));
  const bool batched = state.range(1) != 0;
  const bool blend = glIsEnabled(GL_BLEND) == GL_TRUE;
  int64_t frame = 0;
  double ours = 0, bare = 0;
  for (auto _ : state) {
    const double start = ProcessSeconds();
    scene.bare->Frame(scene.context.window, count, frame, batched);
    scene.bare->Restore(blend);
    const double middle = ProcessSeconds();
    scene.Frame(count, frame++, batched);
    ours += ProcessSeconds() - middle;
    bare += middle - start;
  }
  if (frame == 0 || bare <= 0) return;
  const double n = static_cast<double>(frame);
  state.counters["ours_ms"] = 1000 * ours / n;
  state.counters["bare_ms"] = 1000 * bare / n;
  state.counters["vs_bare"] = ours / bare;
}
BENCHMARK(SpritesAgainstBare)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

// The empty frame as the game loop ends it, through the render passes (the
// default one clears to the background): "/0" through the framebuffer, "/1"
// straight into the back buffer.
void EmptyFrameWithPasses(benchmark::State& state) {
  TScene& scene = Scene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  scene.manager->framesToBackBuffer = state.range(0) != 0;
  int64_t frames = 0;
  const double cpuStart = ProcessSeconds();
  for (auto _ : state) scene.Frame(0, frames++, false, true);
  if (frames > 0) state.counters["cpu_ms"] = 1000 * (ProcessSeconds() - cpuStart) / static_cast<double>(frames);
}
BENCHMARK(EmptyFrameWithPasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The pictures of a scene, 100 entries, each on a texture of its own as
// pictures smaller than a page are laid out, one call each as a scene draws
// them, against the same quads of one picture in one batch, and against the
// bare program drawing the same quads with the same kind of texture per
// picture (all quads in one upload, each drawn from its range after its
// bind). The three kinds of frame alternate, so that all see the same
// machine: "unbatched_ms", "batched_ms" and "bare_ms" their processor times,
// "vs_batched" and "vs_bare_textures" the first over the others, "draws" the
// draw calls of an unbatched frame.
void ScenePictures(benchmark::State& state) {
  TScene* ready = SceneWithBare(state);
  if (!ready) return;
  TScene& scene = *ready;
  scene.manager->framesToBackBuffer = true;
  TBareGL& bareGL = *scene.bare;
  if (bareGL.pictureTextures.empty()) bareGL.MakePictureTextures(scene.spritePixels, TScene::kScenePictures);
  const bool blend = glIsEnabled(GL_BLEND) == GL_TRUE;
  auto* device = static_cast<TGraphicsSubSystemGL*>(GraphicsDevice);
  int64_t frame = 0, draws = 0;
  double unbatched = 0, batched = 0, bare = 0;
  for (auto _ : state) {
    const double start = ProcessSeconds();
    bareGL.Frame(scene.context.window, TScene::kScenePictures, frame, true, true);
    bareGL.Restore(blend);
    const int64_t drawsBefore = device->drawCalls;
    const double first = ProcessSeconds();
    scene.PicturesFrame(frame, false);
    const double second = ProcessSeconds();
    draws += device->drawCalls - drawsBefore;
    scene.PicturesFrame(frame++, true);
    batched += ProcessSeconds() - second;
    unbatched += second - first;
    bare += first - start;
  }
  std::vector<GLuint> keep;
  keep.swap(bareGL.pictureTextures);
  glDeleteTextures(static_cast<GLsizei>(keep.size()), keep.data());
  if (frame == 0 || batched <= 0 || bare <= 0) return;
  const double n = static_cast<double>(frame);
  state.counters["unbatched_ms"] = 1000 * unbatched / n;
  state.counters["batched_ms"] = 1000 * batched / n;
  state.counters["bare_ms"] = 1000 * bare / n;
  state.counters["vs_batched"] = unbatched / batched;
  state.counters["vs_bare_textures"] = unbatched / bare;
  state.counters["draws"] = static_cast<double>(draws) / n;
}

// The bare program drawing the scene's quads one draw each, each picture's
// texture bound before its draw: llvmpipe's own cost of a texture per
// picture.
// "/0" draws into the back buffer as the player's frames do; "/1" into a
// framebuffer object copied to the back buffer at the end, as frames that
// cannot go straight to the back buffer are ("vs_back_buffer" its processor
// time over "/0"'s); "/2" into the back buffer with the frame's quads in one
// buffer uploaded once, each picture drawn from its range after its bind
// ("vs_upload_per_draw" its processor time over "/0"'s: below 1 by what the
// upload of each picture's quad costs).
double bareScenePicturesCpuMs = 0;
void BareScenePictures(benchmark::State& state) {
  TScene* ready = SceneWithBare(state);
  if (!ready) return;
  TScene& scene = *ready;
  TBareGL& bare = *scene.bare;
  if (bare.pictureTextures.empty()) bare.MakePictureTextures(scene.spritePixels, TScene::kScenePictures);
  const bool intoTarget = state.range(0) == 1, oneUpload = state.range(0) == 2;
  if (intoTarget) bare.MakeTarget();
  const bool blend = glIsEnabled(GL_BLEND) == GL_TRUE;
  int64_t frame = 0;
  const double cpuStart = ProcessSeconds();
  for (auto _ : state) bare.Frame(scene.context.window, TScene::kScenePictures, frame++, oneUpload, oneUpload);
  const double cpu = ProcessSeconds() - cpuStart;
  std::vector<GLuint> keep;
  keep.swap(bare.pictureTextures);
  glDeleteTextures(static_cast<GLsizei>(keep.size()), keep.data());
  if (intoTarget) bare.DropTarget();
  bare.Restore(blend);
  if (frame == 0) return;
  const double ms = 1000 * cpu / static_cast<double>(frame);
  state.counters["cpu_ms"] = ms;
  if (intoTarget || oneUpload) {
    if (bareScenePicturesCpuMs > 0)
      state.counters[intoTarget ? "vs_back_buffer" : "vs_upload_per_draw"] = ms / bareScenePicturesCpuMs;
    return;
  }
  bareScenePicturesCpuMs = ms;
  state.counters["plain_compile_ms"] = scene.plainCompileMs;
}
BENCHMARK(BareScenePictures)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ScenePictures)->Unit(benchmark::kMillisecond);

// What a frame pays the first time it draws with a built-in program, now
// that each compiles when first used: the compile and link of each pack in
// turn ("max_ms" the worst, "mean_ms" their mean; a frame's budget is 16 ms).
// Mesa's shader cache serves repeats; MESA_SHADER_CACHE_DISABLE=true gives
// the cold figure.
void BuiltInProgramFirstUse(benchmark::State& state) {
  TScene& scene = Scene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const char* const packs[] = {"textured.bin",  "color.bin", "stipple.bin", "color2.bin",
                               "particles.bin", "text.bin",  "outline.bin"};
  double worst = 0, total = 0;
  int64_t compiles = 0;
  for (auto _ : state) {
    for (const char* pack : packs) {
      std::unique_ptr<TShader> shader(GraphicsDevice->CreateShader());
      shader->LoadWhenUsed(pack);
      const auto start = std::chrono::steady_clock::now();
      shader->Use();
      glFinish();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!shader->IsValid()) state.SkipWithError(pack);
      worst = std::max(worst, ms);
      total += ms;
      ++compiles;
    }
  }
  state.counters["max_ms"] = worst;
  if (compiles > 0) state.counters["mean_ms"] = total / static_cast<double>(compiles);
}
BENCHMARK(BuiltInProgramFirstUse)->Iterations(3)->Unit(benchmark::kMillisecond);

void SpritesComposed(benchmark::State& state) { Measure(state, false); }
void Sprites(benchmark::State& state) { Measure(state, true); }

// Each composed row runs right before its default row.
BENCHMARK(SpritesComposed)->Args({0, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(Sprites)->Args({0, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(SpritesComposed)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(Sprites)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(SpritesComposed)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(Sprites)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

// Frames on the recording device: the frame sequence, pass targets, the
// default pass and script passes, transitions and projections.
#include <cstring>
#include <string>

#include "foundation/platform/process_statistics.h"
#include "render/easing.h"
#include "render/support/manager_fixture.h"
#include "support/log_capture.h"

namespace frames_test {

namespace {

// Extends the manager fixture with a letterboxed setup, script shaders and a decoder for the last
// quad. Tests write the shader list, the pass lists and the count of pass targets in use directly,
// so each test relies on the tear-down to put them back.
class Frames : public ManagerTest {
 public:
  // The shader list holds plain pointers, so clear() alone would free nothing. The shaders are
  // deleted and the pass settings return to none before the base tear-down runs.
  void TearDown() override {
    for (TShader* shader : scriptShaders) delete shader;
    scriptShaders.clear();
    renderPassLists.clear();
    transitionShader = -1;
    SetPassTargetsInUse(0);
    ManagerTest::TearDown();
  }
  // A letterboxed frame: render 320 x 200 in a 640 x 480 window.
  void MakeLetterboxed() {
    // The scale is the smaller of 640 / 320 = 2 and 480 / 200 = 2.4, so the picture covers 640 x
    // 400 and leaves a bar of 40 rows above and below.
    ManagerTest::TOptions options;
    options.surface = {640, 480};
    options.render = {320, 200};
    Make(options);
  }
  // Decodes the bound vertex buffer as four vertices of x, y, u, v, so vertex n starts at element
  // 4 * n. With no buffer, or one that is not 64 bytes long, the result is sixteen zeros.
  std::vector<float> LastQuad() {
    auto* buffer = static_cast<TRecordingBuffer*>(device->vertexBuffer);
    std::vector<float> v(16);
    if (buffer && buffer->bytes.size() == 64) std::memcpy(v.data(), buffer->bytes.data(), 64);
    return v;
  }
  // Pass targets are numbered from 1, as in a pass's source and target, while the array starts at
  // 0. The number must therefore be at least 1.
  int PassTargetId(int number) { return static_cast<TRecordingFramebuffer*>(manager->passTargets[number - 1])->id; }
  // Appends the shader whether or not it is loaded, because a pass picks its shader by position in
  // the list. Without a pack it stays invalid but still takes up a position.
  TRecordingShader* AddScriptShader(bool valid) {
    auto* shader = static_cast<TRecordingShader*>(device->CreateShader());
    if (valid) {
      EXPECT_TRUE(shader->Load("textured.bin"));
    }
    scriptShaders.push_back(shader);
    return shader;
  }
};

TEST_F(Frames, DefaultPassDrawsIntoTheViewportWithStraightAlpha) {
  MakeLetterboxed();
  EXPECT_EQ(viewport, TRect(0, 40, 640, 400));
  manager->BeginFrame(false, 0);
  // Drops the calls made by BeginFrame, so the counts below cover EndFrame alone.
  device->calls.clear();
  manager->EndFrame(true, false);
  EXPECT_EQ(device->Count("Clear"), 0) << "the default pass does not clear without compose";
  EXPECT_EQ(device->Count("BindBackBuffer"), 1);
  EXPECT_EQ(device->Count("SetBlendFunc 5 6 0 0"), 1);
  EXPECT_EQ(device->Count("DrawIndexedTriangles 0 6"), 1);
  EXPECT_EQ(device->Count("Present"), 1);
  // Vertex 0 is the top left corner and vertex 2 the bottom right: x runs from 0 to 640 and y from
  // 40 to 40 + 400 = 440, while v falls from 1 to 0.
  std::vector<float> q = LastQuad();
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[1], 40);
  EXPECT_EQ(q[8], 640);
  EXPECT_EQ(q[9], 440);
  EXPECT_EQ(q[3], 1) << "v from 1 at the top";
  EXPECT_EQ(q[11], 0);
  EXPECT_EQ(q[6], 1) << "the whole framebuffer across";
  EXPECT_FALSE(manager->frameBegun);
}

TEST_F(Frames, APassBetweenPassTargetsCoversTheRenderSize) {
  MakeLetterboxed();
  TRenderPass pass;
  pass.source = 1;
  pass.target = 2;
  pass.clear = 1;
  renderPassLists = {{pass}};
  SetPassTargetsInUse(2);
  manager->BeginFrame(false, 0);
  device->calls.clear();
  manager->EndFrame(false, true);
  EXPECT_EQ(device->Count("BindAsTarget " + std::to_string(PassTargetId(2))), 1);
  EXPECT_EQ(device->Count("BindColour " + std::to_string(PassTargetId(1)) + " 0"), 1);
  EXPECT_EQ(device->Count("Clear"), 1);
  // Between pass targets the quad spans the render size from the origin, without the viewport's
  // offset of 40 rows or its doubling.
  std::vector<float> q = LastQuad();
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[1], 0);
  EXPECT_EQ(q[8], 320);
  EXPECT_EQ(q[9], 200);
  EXPECT_TRUE(manager->passesComposed);
}

TEST_F(Frames, OutOfRangePassAndShaderIndices) {
  struct Case {
    const char* name;
    uint32_t source, target, shader;
    bool toBackBuffer, fromFramebuffer, scriptShader;
  };
  // Two targets are in use and two shaders are listed, the second invalid. Shader numbers count
  // from 1, and 0 selects none. Target 3 falls back to the back buffer, source 5 to the current
  // framebuffer, and shaders 2 and 3 leave the script shader unused; the quad is still drawn once
  // in each case.
  const Case cases[] = {
      {"in range", 1, 2, 1, false, false, true},
      {"target beyond the targets in use", 1, 3, 1, true, false, true},
      {"target 9", 1, 9, 0, true, false, false},
      {"source beyond the targets in use", 5, 1, 0, false, true, false},
      {"shader beyond the list", 1, 2, 3, false, false, false},
      {"shader that is not valid", 1, 2, 2, false, false, false},
  };
  for (const Case& c : cases) {
    MakeLetterboxed();
    TRecordingShader* valid = AddScriptShader(true);
    AddScriptShader(false);
    TRenderPass pass;
    pass.source = c.source;
    pass.target = c.target;
    pass.shader = c.shader;
    renderPassLists = {{pass}};
    SetPassTargetsInUse(2);
    manager->BeginFrame(false, 0);
    device->calls.clear();
    manager->EndFrame(false, true);
    EXPECT_EQ(device->Count("BindBackBuffer"), c.toBackBuffer ? 1 : 0) << c.name;
    auto* framebuffer = static_cast<TRecordingFramebuffer*>(manager->GetCurrentFramebuffer());
    EXPECT_EQ(device->Count("BindColour " + std::to_string(framebuffer->id) + " 0"), c.fromFramebuffer ? 1 : 0)
        << c.name;
    EXPECT_EQ(device->Count("SetInt " + std::to_string(valid->id) + " renderpass 0"), c.scriptShader ? 1 : 0) << c.name;
    EXPECT_EQ(device->Count("DrawIndexedTriangles 0 6"), 1) << c.name;
    // Shader numbers count from the start of the list, so shaders left over from this case would
    // shift those of the next. Emptying the list also keeps TearDown from deleting them twice.
    for (TShader* shader : scriptShaders) delete shader;
    scriptShaders.clear();
  }
  // A pass index outside the eight targets draws into the framebuffer.
  MakeLetterboxed();
  SetPassTargetsInUse(0);
  // Each index logs one warning, and the count of targets in use stays 0 instead of growing to 9.
  // EndFrame closes the frame before the next index is tried.
  for (int32_t index : {9, -1}) {
    TLogCapture log(kLogWarning);
    device->calls.clear();
    manager->BeginFrame(false, index);
    EXPECT_EQ(log.lines.size(), 1u) << log.Joined();
    auto* framebuffer = static_cast<TRecordingFramebuffer*>(manager->GetCurrentFramebuffer());
    EXPECT_EQ(device->Count("BindAsTarget " + std::to_string(framebuffer->id)), 1) << index;
    EXPECT_FALSE(manager->drawingToPassTarget);
    EXPECT_EQ(passTargetsInUse, 0);
    manager->EndFrame(true, false);
  }
}

TEST_F(Frames, BeginFrameMakesThePassTargetsItNeeds) {
  MakeLetterboxed();
  ResetProcessStatistics();
  // The timer starts at 700 and BeginFrame reads 716, so column 3 of row 0 ends as 716 - 700 = 16.
  // Row 1 holds the raw start time, 716, while its frame is still running.
  SetStatisticsClock([]() -> uint32_t { return 700; });
  StartFrameTimer(3);
  SetStatisticsClock([]() -> uint32_t { return 716; });
  device->calls.clear();
  manager->BeginFrame(true, 3);
  SetStatisticsClock(nullptr);
  EXPECT_EQ(passTargetsInUse, 3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(manager->passTargets[i - 1]->IsValid()) << i;
    EXPECT_EQ(manager->passTargets[i - 1]->width, 320);
  }
  EXPECT_FALSE(manager->passTargets[3]->IsValid());
  EXPECT_TRUE(manager->drawingToPassTarget);
  EXPECT_EQ(device->Count("BindAsTarget " + std::to_string(PassTargetId(3))), 1);
  EXPECT_EQ(device->Count("BeginFrame"), 1);
  // 2 is BlendOne and 6 is BlendInvSrcAlpha, so colours drawn into the target count as already
  // multiplied by their alpha.
  EXPECT_EQ(device->Count("SetBlendFunc 2 6 2 2"), 1);
  // The frame's start completes the row of the frame before and starts the next.
  EXPECT_EQ(GetFrameTimeRow(), 1);
  EXPECT_EQ(GetFrameTimeTable()[0][3], 16);
  EXPECT_EQ(GetFrameTimeTable()[1][3], 716);
  ResetProcessStatistics();
  // A second BeginFrame in the frame does not begin the device frame again.
  manager->BeginFrame(false, 0);
  EXPECT_EQ(device->Count("BeginFrame"), 1);
}

TEST_F(Frames, Transitions) {
  MakeLetterboxed();
  manager->BeginFrame(false, 0);
  auto* colour = static_cast<TRecordingShader*>(manager->colourShader);
  struct Fill {
    int32_t kind;
    float value, alpha;
  };
  // Kind 1 gives alpha 1 - value and kind 2 gives the value itself, limited to the range up to 1.
  // So 1.7 gives 0 and 1, and 0.25 with kind 1 gives 0.75.
  for (const Fill& f : {Fill{1, 1.7f, 0}, Fill{2, 1.7f, 1}, Fill{1, 0.25f, 0.75f}, Fill{2, 0.5f, 0.5f}}) {
    manager->DrawTransition(f.kind, f.value);
    ASSERT_EQ(colour->uniforms["color"].size(), 4u);
    EXPECT_FLOAT_EQ(colour->uniforms["color"][3], f.alpha) << f.kind << " at " << f.value;
  }
  device->calls.clear();
  manager->DrawTransition(3, 0.5f);
  EXPECT_TRUE(device->calls.empty()) << "kind 3 does nothing";
  // The easing is quadratic at both ends: 0.25 gives 2 * 0.25 * 0.25 = 0.125, and 0.75 gives 1 - 2
  // * 0.25 * 0.25 = 0.875. Both are exact in binary, so plain equality works. A value of -2 ends
  // as 0.
  manager->DrawTransition(5, 0.25f);
  EXPECT_EQ(manager->effectValue, 0.125f);
  EXPECT_EQ(manager->effectKind, 5);
  manager->DrawTransition(6, 0.75f);
  EXPECT_EQ(manager->effectValue, 0.875f);
  manager->DrawTransition(4, -2.0f);
  EXPECT_EQ(manager->effectValue, 0.0f);
  EXPECT_EQ(EaseInOutQuad(0.5f), 0.5f);

  // Effect 6 runs the shift backwards: progress 1 - 0.875.
  manager->BeginFrame(false, 1);
  manager->DrawTransition(6, 0.75f);
  auto* shift = static_cast<TRecordingShader*>(manager->commitShiftShader);
  EXPECT_TRUE(shift->IsValid());
  EXPECT_FLOAT_EQ(shift->uniforms["progress"][0], 0.125f);
}

TEST_F(Frames, PassesAreComposedOncePerFrame) {
  MakeLetterboxed();
  TRenderPass pass;
  pass.clear = 0;
  renderPassLists = {{pass, pass}};
  manager->BeginFrame(false, 0);
  device->calls.clear();
  manager->EndFrame(false, true);
  EXPECT_EQ(device->Count("DrawIndexedTriangles 0 6"), 2) << "both script passes";
  device->calls.clear();
  manager->DrawTransition(2, 0.5f);
  // The fill, then one default pass: the script passes are not composed again.
  EXPECT_EQ(device->Count("DrawIndexedTriangles 0 6"), 2);
  manager->Present();
  EXPECT_FALSE(manager->passesComposed);
  manager->BeginFrame(false, 0);
  device->calls.clear();
  manager->DrawTransition(2, 0.5f);
  // Present has reset passesComposed, so the transition draws both script passes besides its own
  // fill: 2 + 1 = 3.
  EXPECT_EQ(device->Count("DrawIndexedTriangles 0 6"), 3) << "a new frame composes its passes";
}

TEST_F(Frames, Projections) {
  ManagerTest::TOptions options;
  options.surface = {1024, 768};
  options.render = {1024, 768};
  Make(options);
  manager->SetProjection(0, 0);
  const float base = manager->mvp.m[12];
  const float baseY = manager->mvp.m[13];
  manager->SetProjection(10, 0);
  // An offset in pixels becomes 2 * offset / size in clip space, here 2 * 10 / 1024. The y offset
  // is negative because rows count downwards while clip space counts upwards.
  EXPECT_FLOAT_EQ(manager->mvp.m[12] - base, 0.01953125f);
  manager->SetProjection(0, 12);
  EXPECT_FLOAT_EQ(manager->mvp.m[13] - baseY, -2 * 12.0f / 768);
  auto* textured = static_cast<TRecordingShader*>(manager->texturedShader);
  EXPECT_FLOAT_EQ(textured->uniforms["mvp_mat"][13], manager->mvp.m[13]);
  auto* particles = static_cast<TRecordingShader*>(manager->particleShader);
  EXPECT_FLOAT_EQ(particles->uniforms["p_mat"][13], manager->mvp.m[13]);
  device->flipY = true;
  manager->SetProjection(0, 12);
  // With flipY the same offset of 12 rows adds 24 / 768 = 0.03125 instead of subtracting it.
  EXPECT_NEAR(manager->mvp.m[13], MakeOrthoMatrix(*device, 0, 1024, 768, 0).m[13] + 2 * 12.0f / 768, 1e-6);
  device->flipY = false;

  // The screen projection covers the surface, and not the stipple shader.
  TPoint render{512, 384};
  TRect fitted;
  // 512 x 384 has the surface's 4:3 shape, so it is kept as given. The projection takes it up at
  // BeginFrame; until then SetProjection goes on using the 1024 x 768 surface.
  manager->SetRenderSize({1024, 768}, render, fitted);
  manager->SetScreenProjection();
  EXPECT_EQ(manager->mvp, MakeOrthoMatrix(*device, 0, 1024, 768, 0));
  manager->SetProjection(0, 0);
  EXPECT_EQ(manager->mvp, MakeOrthoMatrix(*device, 0, 1024, 768, 0)) << "the surface until the next frame";
  manager->BeginFrame(false, 0);
  EXPECT_EQ(manager->mvp, MakeOrthoMatrix(*device, 0, 512, 384, 0));

  // The lowest byte is red and the highest of the three is blue, so 0x336699 has red 0x99 and blue
  // 0x33.
  manager->SetClearColour(0x336699);
  EXPECT_FLOAT_EQ(manager->clearRed, 0x99 / 255.0f);
  EXPECT_FLOAT_EQ(manager->clearBlue, 0x33 / 255.0f);
  TMatrix3 shift;
  SetTranslation(shift, 5, 0);
  ScriptTransforms = {shift};
  manager->SetColourShaderMatrix();
  ScriptTransforms.clear();
  auto* colour = static_cast<TRecordingShader*>(manager->colourShader);
  // The script transform applies before the projection, so its 5 pixels are scaled by m[0]. At a
  // width of 512 that adds 5 * 2 / 512 = 0.01953125.
  EXPECT_FLOAT_EQ(colour->uniforms["mvp_mat"][12], manager->mvp.m[12] + 5 * manager->mvp.m[0]);
}

}  // namespace

}  // namespace frames_test

// The drawing primitives on the recording device: index lists, batching,
// the vertices of entries (seams, mirroring, unclipped sources), lines and
// outlines, video frame placement, empty draws and the draw-callback hook.
#include <cstring>
#include <string>

#include "render/support/manager_fixture.h"
#include "support/log_capture.h"

namespace drawing_test {

namespace {

using Drawing = ManagerTest;

// The floats of the last upload into a vertex buffer that was then bound.
std::vector<float> LastVertices(TRecordingDevice& device) {
  // The cast holds because the recording device works with recording buffers. With no buffer bound
  // the result is an empty list, not a crash.
  auto* buffer = static_cast<TRecordingBuffer*>(device.vertexBuffer);
  if (!buffer) return {};
  std::vector<float> out(buffer->bytes.size() / 4);
  // Copying the bytes reinterprets them as floats without breaking the aliasing rules.
  std::memcpy(out.data(), buffer->bytes.data(), out.size() * 4);
  return out;
}

// The same bytes as LastVertices but as integers, for vertices that carry a packed colour: as a
// float such a colour may be a NaN, which never compares equal.
std::vector<uint32_t> LastWords(TRecordingDevice& device) {
  auto* buffer = static_cast<TRecordingBuffer*>(device.vertexBuffer);
  if (!buffer) return {};
  std::vector<uint32_t> out(buffer->bytes.size() / 4);
  std::memcpy(out.data(), buffer->bytes.data(), out.size() * 4);
  return out;
}

// The shared lists grow on demand. A request that fits binds the buffer as it is; a larger one
// extends the list and uploads it again.
TEST_F(Drawing, SharedIndexLists) {
  Make();
  auto* quads = static_cast<TRecordingBuffer*>(manager->quadIndexBuffer);
  // Drops the calls made during start-up, so that the counts below cover just what follows.
  device->calls.clear();
  manager->BindQuadIndexBuffer(10);
  EXPECT_EQ(device->Count("UploadBuffer"), 0);
  EXPECT_EQ(device->indexBuffer, quads);
  manager->BindQuadIndexBuffer(9001);
  // Six indices a quad give 9001 * 6 = 54006, and at four bytes each an upload of 216024 bytes.
  EXPECT_EQ(manager->quadIndices.size(), 54006u);
  EXPECT_EQ(device->Count("UploadBuffer " + std::to_string(quads->id) + " 216024"), 1);
  // Index 54000 is the first one of quad 9000, whose vertices begin at 9000 * 4 = 36000.
  EXPECT_EQ(manager->quadIndices[54000], 36000u);

  // The count is in triangles. Triangle i takes the vertices i, i + 1 and i + 2, so two triangles
  // share an edge and need 6 indices, or 24 bytes.
  manager->BindStripIndexBuffer(2);
  const std::vector<uint32_t> strip = {0, 1, 2, 1, 2, 3};
  EXPECT_EQ(manager->stripIndices, strip);
  auto* strips = static_cast<TRecordingBuffer*>(manager->stripIndexBuffer);
  ASSERT_NE(strips, nullptr);
  EXPECT_EQ(strips->bytes.size(), 24u);
  EXPECT_EQ(device->indexBuffer, strips);
  manager->BindStripIndexBuffer(1);
  EXPECT_EQ(manager->stripIndices.size(), 6u) << "the lists only grow";
}

// Draws between BeginBatch and EndBatch gather their vertices and reach the device as one call, as
// long as they share texture and state.
TEST_F(Drawing, ABatchOfOneTextureIsOneDrawCall) {
  Make();
  std::vector<uint8_t> picture = MakePicture(16, 16, 4);
  TTextureEntry* entry = nullptr;
  ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), 16, 16, 4, 64, false));
  const TRect source(0, 0, 16, 16);
  device->calls.clear();
  manager->BeginBatch();
  for (int i = 0; i < 1000; ++i) {
    // Forty quads to a row, 16 pixels apart. The last, i = 999, lands in column 39 and row 24, at
    // (624, 384).
    const float destination[4] = {static_cast<float>(i % 40) * 16, static_cast<float>(i / 40) * 16, 16, 16};
    manager->DrawTextureEntry(entry, nullptr, &source, destination, 1.0f, false, nullptr, nullptr, false);
  }
  EXPECT_EQ(device->Count("DrawIndexedTriangles"), 0);
  manager->EndBatch();
  EXPECT_EQ(device->Count("DrawIndexedTriangles"), 1);
  // 1000 quads of 6 indices. The check above rules out further draws; this one shows that the
  // single draw holds the whole batch.
  EXPECT_EQ(device->Count("DrawIndexedTriangles 0 6000"), 1);
  std::vector<float> vertices = LastVertices(*device);
  // A quad is 4 vertices of 4 floats (x, y, u, v), so quad i starts at float i * 16.
  ASSERT_EQ(vertices.size(), 16000u);
  EXPECT_EQ(vertices[999 * 16], 39 * 16.0f);
  EXPECT_EQ(vertices[999 * 16 + 1], 24 * 16.0f);
  EXPECT_FALSE(manager->batching);
  // Lines in a batch.
  device->calls.clear();
  manager->BeginBatch();
  TPoint a(0, 0), b(10, 0);
  // Five lines of two vertices each make the 10 vertices of the single draw.
  for (int i = 0; i < 5; ++i) manager->DrawLine(&a, &b, 0xFF, 1.0f);
  manager->EndBatch();
  EXPECT_EQ(device->Count("DrawLines 0 10"), 1);
  EXPECT_EQ(device->Count("DrawLines"), 1);
  manager->FreeTextureEntry(entry);
}

// The picture is wider than the 2048 texture limit, so it is split into two tiles that overlap by
// two texels: the first covers 0 to 2046 and the second 2044 to 3000, 956 wide. The table gives
// the edges each tile must be drawn with.
TEST_F(Drawing, EntryVerticesSeamsMirroringAndUnclippedSources) {
  Make();
  const int32_t w = 3000, h = 100;
  std::vector<uint8_t> picture = MakePicture(w, h, 4);
  TTextureEntry* entry = nullptr;
  ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), w, h, 4, w * 4, false));
  ASSERT_EQ(entry->tiles.size(), 2u);
  const TRect source(0, 0, w, h);
  const float destination[4] = {0, 0, static_cast<float>(w), static_cast<float>(h)};
  struct Case {
    const char* name;
    bool flipX, unclipped;
    // x0, x1 and uLeft, uRight of each tile
    float tiles[2][4];
  };
  const Case cases[] = {
      // The seam texel 2044/2045 is drawn once: the first tile ends at 2045,
      // the second begins there, one texel into its texture.
      {"plain", false, false, {{0, 2045, 0, 2045.0f / 2046}, {2045, 3000, 1.0f / 956, 1}}},
      {"mirrored", true, false, {{3000, 3000 - 2045.0f, 0, 2045.0f / 2046}, {3000 - 2045.0f, 0, 1.0f / 956, 1}}},
      // Every tile with the whole source, less its borders.
      {"unclipped",
       false,
       true,
       {{0, 2999, 0, 2999.0f / 2046}, {1, 3000, (1.0f - 2044) / 956, (3000.0f - 2044) / 956}}},
  };
  for (const Case& c : cases) {
    // This setting stays on the manager from draw to draw, so it is set in each case and switched
    // off after the loop.
    manager->SetUnclippedSource(c.unclipped);
    device->calls.clear();
    auto* buffer = static_cast<TRecordingBuffer*>(manager->vertexBuffer);
    // Both tiles go through the same buffer, whose bytes show the last upload alone. Keeping the
    // uploads makes the first tile visible too.
    buffer->keepUploads = true;
    buffer->uploads.clear();
    manager->DrawTextureEntry(entry, nullptr, &source, destination, 1.0f, c.flipX, nullptr, nullptr, false);
    // The tiles lie in different textures, so each needs a draw of its own, one quad of 6 indices.
    EXPECT_EQ(device->Count("DrawIndexedTriangles 0 6"), 2) << c.name;
    // Each tile refilled the one vertex buffer before its draw.
    ASSERT_EQ(buffer->uploads.size(), 2u) << c.name;
    for (int tile = 0; tile < 2; ++tile) {
      const std::vector<uint8_t>& bytes = buffer->uploads[static_cast<size_t>(tile)];
      // Four vertices of 16 bytes. Vertex 0 is a left corner and vertex 1 a right one, so v[0] and
      // v[4] are the two x values and v[2] and v[6] the matching u values. In the plain case the
      // second tile starts at x 2045 with u (2045 - 2044) / 956.
      ASSERT_EQ(bytes.size(), 64u) << c.name;
      float v[16];
      std::memcpy(v, bytes.data(), 64);
      EXPECT_FLOAT_EQ(v[0], c.tiles[tile][0]) << c.name << " tile " << tile;
      EXPECT_FLOAT_EQ(v[4], c.tiles[tile][1]) << c.name << " tile " << tile;
      EXPECT_FLOAT_EQ(v[2], c.tiles[tile][2]) << c.name << " tile " << tile;
      EXPECT_FLOAT_EQ(v[6], c.tiles[tile][3]) << c.name << " tile " << tile;
    }
    // Ends at 2000, before the seam at 2045, so a clipped draw touches just the first tile. Its
    // right edge must stay at 2000 and not lose a texel to the border.
    const TRect firstOnly(0, 0, 2000, h);
    const float firstDestination[4] = {0, 0, 2000, static_cast<float>(h)};
    manager->DrawTextureEntry(entry, nullptr, &firstOnly, firstDestination, 1.0f, false, nullptr, nullptr, false);
    std::vector<float> first = LastVertices(*device);
    if (!c.unclipped) {
      // A source that ends inside the bordered tile keeps its last column.
      EXPECT_FLOAT_EQ(first[0], 0) << c.name;
      EXPECT_FLOAT_EQ(first[4], 2000) << c.name;
      EXPECT_FLOAT_EQ(first[6], 2000.0f / 2046) << c.name;
    }
  }
  manager->SetUnclippedSource(false);
  // A source that meets no tile draws nothing.
  device->calls.clear();
  // Starts at 5000, beyond the picture's 3000 columns.
  const TRect outside(5000, 0, 10, 10);
  manager->DrawTextureEntry(entry, nullptr, &outside, destination, 1.0f, false, nullptr, nullptr, false);
  EXPECT_EQ(device->Count("DrawIndexedTriangles"), 0);
  manager->FreeTextureEntry(entry);
}

// Draws with nothing to show must end before they reach the device: an entry whose tile has no
// texture, a null entry, and a source of zero width.
TEST_F(Drawing, EmptyDrawsDrawNothing) {
  Make();
  // Lives on the stack and is never handed to FreeTextureEntry, unlike the entry that the manager
  // creates below.
  TTextureEntry entry;  // no tiles at first
  TTextureTile nowhere;
  nowhere.srcX0 = nowhere.srcY0 = 0;
  nowhere.srcX1 = nowhere.srcY1 = 8;
  nowhere.pageX1 = nowhere.pageY1 = 8;
  nowhere.pageIndex = -1;  // neither page nor render target
  entry.AddTile(nowhere);
  const TRect source(0, 0, 8, 8), empty(0, 0, 0, 8);
  const float destination[4] = {0, 0, 8, 8};
  device->calls.clear();
  manager->DrawTextureEntry(&entry, nullptr, &source, destination, 1.0f, false, nullptr, nullptr, false);
  manager->DrawTextureEntryScaled(&entry, nullptr, 0, 0, 8, 1.0f, 1.0f, false, nullptr, nullptr, false);
  manager->DrawTextureEntry(nullptr, nullptr, &source, destination, 1.0f, false, nullptr, nullptr, false);
  std::vector<uint8_t> picture = MakePicture(8, 8, 4);
  TTextureEntry* real = nullptr;
  ASSERT_TRUE(manager->CreateTextureEntry(real, picture.data(), 8, 8, 4, 32, false));
  manager->DrawTextureEntry(real, nullptr, &empty, destination, 1.0f, false, nullptr, nullptr, false);
  // The names of the device's draw calls begin with this word, so triangles and lines are both
  // covered.
  EXPECT_EQ(device->Count("Draw"), 0);
  EXPECT_EQ(device->Count("BindTexture "), 0) << "a null texture was bound";
  EXPECT_EQ(manager->GetEntryTexture(&entry), nullptr);
  // It is the first entry of a new manager, so it sits on page 0.
  EXPECT_EQ(manager->GetEntryTexture(real), GetTexturePages()[0]->texture->texture);
  manager->FreeTextureEntry(real);
}

// The callback reports to the test through these two variables.
bool callbackRan = false;
std::vector<float> callbackVertices;
bool RecordCallback(const std::string& name, const float* vertices, float w, float h, TTexture* texture) {
  callbackRan = name == "myDraw" && w == 8 && h == 8 && texture;
  // Copies the four vertices during the call, so the test does not depend on how long the
  // manager's array lives.
  callbackVertices.assign(vertices, vertices + 16);
  // True tells the manager that the quad has been dealt with, and it then leaves out its own draw.
  return true;
}

// A shader that names a callback hands its quads to the hook. Without a hook the quad is drawn as
// usual, and the warning appears once however many draws follow.
TEST_F(Drawing, ShaderDrawCallbacks) {
  Make();
  std::vector<uint8_t> picture = MakePicture(8, 8, 4);
  TTextureEntry* entry = nullptr;
  ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), 8, 8, 4, 32, false));
  manager->texturedShader->drawCallbackName = "myDraw";
  const TRect source(0, 0, 8, 8);
  const float destination[4] = {4, 6, 8, 8};
  {
    TLogCapture log(kLogWarning);
    device->calls.clear();
    for (int i = 0; i < 3; ++i)
      manager->DrawTextureEntry(entry, nullptr, &source, destination, 1.0f, false, nullptr, nullptr, false);
    EXPECT_EQ(device->Count("DrawIndexedTriangles"), 3) << "drawn normally without a script host";
    EXPECT_EQ(log.lines.size(), 1u) << log.Joined();
  }
  SetShaderDrawCallback(RecordCallback);
  device->calls.clear();
  manager->DrawTextureEntry(entry, nullptr, &source, destination, 1.0f, false, nullptr, nullptr, false);
  // Unhooked before the checks, since a failing ASSERT leaves the test early and the hook would
  // stay set for later tests.
  SetShaderDrawCallback(nullptr);
  EXPECT_EQ(device->Count("DrawIndexedTriangles"), 0);
  EXPECT_TRUE(callbackRan);
  ASSERT_EQ(callbackVertices.size(), 16u);
  EXPECT_EQ(callbackVertices[0], 4);
  // Element 9 is the y of vertex 2, the far corner: 6 + 8 = 14.
  EXPECT_EQ(callbackVertices[9], 14);
  manager->texturedShader->drawCallbackName.clear();
  manager->FreeTextureEntry(entry);
}

TEST_F(Drawing, LinesOutlinesAndGradients) {
  Make();
  TPoint a(1, 2), b(30, 40);
  manager->DrawLine(&a, &b, 0x0000FF, 0.5f);
  std::vector<uint32_t> words = LastWords(*device);
  // Two vertices of three words: x, y and the packed colour.
  ASSERT_EQ(words.size(), 6u);
  // The alpha is 0.5 * 255 = 127.5, cut down to 127, and the colour is scaled by it as well.
  EXPECT_EQ(words[2], 0x7F00007Fu) << "red at alpha 0.5 is 127, 0, 0, 127";
  EXPECT_EQ(words[5], words[2]);

  const TRect rect(10, 20, 5, 3);
  manager->DrawRect(&rect, 0x00FF00, 1.0f);
  std::vector<float> lines = LastVertices(*device);
  // Lines run through pixel centres and the far edge is inclusive: x goes from 10.5 to 10 + 5 - 1
  // + 0.5 = 14.5 and y from 20.5 to 20 + 3 - 1 + 0.5 = 22.5. The four sides are separate lines,
  // which makes 8 vertices.
  const std::vector<float> want = {10.5f, 20.5f, 14.5f, 20.5f, 14.5f, 20.5f, 14.5f, 22.5f,
                                   14.5f, 22.5f, 10.5f, 22.5f, 10.5f, 22.5f, 10.5f, 20.5f};
  EXPECT_EQ(lines, want);
  EXPECT_EQ(device->calls.back(), "DrawLines 0 8");

  manager->DrawGradientRect(&rect, 0x112233, 0x445566, 1.0f, 0.5f);
  words = LastWords(*device);
  ASSERT_EQ(words.size(), 12u);
  // Unlike in DrawLine, the colour is not scaled by the alpha, which just fills the top byte.
  // Vertex 0 has the first colour and vertex 2 the second, with alpha 127 from 0.5.
  EXPECT_EQ(words[2], 0xFF112233u);
  EXPECT_EQ(words[8], 0x7F445566u);

  std::vector<TPoint> points = {{0, 0}, {5, 0}, {5, 5}, {0, 5}};
  device->calls.clear();
  manager->DrawLines(points, 0xFFFFFF, 1.0f);
  // Four points give three lines: the path is not closed.
  EXPECT_EQ(device->Count("DrawLines 0 2"), 3);
  // At 0 the weight is 1 - B / 3, here 1 - 1/9 = 8/9. Between 1 and 2 it may be negative, and from
  // 2 on it is exactly zero.
  EXPECT_NEAR(CubicBCWeight(0, 1.0f / 3, 1.0f / 3), 8.0f / 9, 1e-6);
  EXPECT_NEAR(CubicBCWeight(1.5f, 0, 0.5f), -0.0625f, 1e-6);
  EXPECT_EQ(CubicBCWeight(2.5f, 0, 0.5f), 0);
}

TEST_F(Drawing, VideoFramePlacement) {
  ManagerTest::TOptions options;
  options.surface = {1280, 720};
  options.render = {1280, 720};
  Make(options);
  // Fitting scales by the smaller of 1280 / 640 = 2 and 720 / 480 = 1.5. The frame becomes 960 x
  // 720, with (1280 - 960) / 2 = 160 columns free on either side.
  TVideoFrame* fitted = manager->CreateVideoFrame(640, 480, true);
  EXPECT_EQ(fitted->destX0, 160);
  EXPECT_EQ(fitted->destY0, 0);
  EXPECT_EQ(fitted->destX1, 1120);
  EXPECT_EQ(fitted->destY1, 720);
  EXPECT_EQ(fitted->maxSide, 640);
  // Without fitting the frame keeps its size and is centred on (640, 360). Odd sizes are halved
  // with integer division, 101 / 2 = 50, so the far edge is the near edge plus the full width.
  TVideoFrame* centred = manager->CreateVideoFrame(101, 51, false);
  EXPECT_EQ(centred->destX0, 640 - 50);
  EXPECT_EQ(centred->destY0, 360 - 25);
  EXPECT_EQ(centred->destX1, 640 - 50 + 101);

  std::vector<uint8_t> rgb(640 * 480 * 3, 9);
  // The first -1 selects the stored left edge, 160, in place of a given x.
  manager->DrawVideoFrame(fitted, rgb.data(), -1, 0, -1, 0, static_cast<int32_t>(0xFFFFFFFF));
  std::vector<float> v = LastVertices(*device);
  ASSERT_EQ(v.size(), 16u);
  EXPECT_EQ(v[0], 160);
  EXPECT_EQ(v[8], 160 + 640) << "width -1 is the frame's own size";
  EXPECT_EQ(v[9], 480);
  // Null pixels show the picture that is already in the texture; the single UpdateRect counted
  // below proves that no second upload took place.
  manager->DrawVideoFrame(fitted, nullptr, -1, 0, -2, 0, static_cast<int32_t>(0xFFFFFFFF));
  v = LastVertices(*device);
  EXPECT_EQ(v[8], 1120) << "width -2 is the stored far corner";
  EXPECT_EQ(v[9], 720);
  auto* texture = static_cast<TRecordingTexture*>(fitted->texture);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->channels, 3);
  EXPECT_EQ(texture->height, 480);
  EXPECT_EQ(device->Count("UpdateRect " + std::to_string(texture->id) + " 0 0 640 480"), 1);
  // Nothing to show: nothing drawn.
  device->calls.clear();
  // This frame was never given pixels, so there is no earlier picture to fall back on.
  manager->DrawVideoFrame(centred, nullptr, 0, 0, 10, 10, 0);
  EXPECT_EQ(device->Count("Draw"), 0);
  manager->DestroyVideoFrame(fitted);
  manager->DestroyVideoFrame(centred);
  manager->DestroyVideoFrame(nullptr);
}

TEST_F(Drawing, YuvPlanesOfAnyWidthAreReadWithinThemselves) {
  Make();
  // 6 x 4: plane rows are not whole texels of four bytes.
  const int32_t w = 6, h = 4;
  // The luma plane takes 6 * 4 = 24 bytes, and the two chroma planes 3 * 2 = 6 each, 36 in all.
  std::vector<uint8_t> planes(static_cast<size_t>(w) * h * 3 / 2);
  // Values start at 1, so a zero in a texture can only be padding and never plane data.
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(i + 1);
  TVideoFrame* frame = manager->CreateVideoFrame(w, h, true);
  manager->ConvertVideoFrameYUV(frame, planes.data());
  auto* y = static_cast<TRecordingTexture*>(frame->yTexture);
  auto* v = static_cast<TRecordingTexture*>(frame->vTexture);
  // Four plane bytes are packed into one texel and the width is rounded up: 6 bytes need 2 texels,
  // the 3 of a chroma row need 1.
  ASSERT_EQ(y->width, 2);
  ASSERT_EQ(v->width, 1);
  ASSERT_EQ(v->height, 2);
  // Row 1 of the luma texture starts with the plane's row 1.
  EXPECT_EQ(y->pixels[8], planes[6]);
  EXPECT_EQ(y->pixels[6], 0) << "padding after the row's six bytes";
  // The second chroma row of V starts at its plane's byte 3.
  EXPECT_EQ(v->pixels[4], planes[24 + 6 + 3]);
  EXPECT_EQ(device->Count("DrawIndexedTriangles 0 6"), 1);
  manager->DestroyVideoFrame(frame);
}

// Counts are held within 0 to 8, and a warning is logged exactly when the value had to be changed:
// 9 becomes 8 and -1 becomes 0, while both limits pass silently.
TEST_F(Drawing, PassTargetCountsAreClamped) {
  struct Case {
    int32_t asked, kept;
    bool warns;
  };
  const Case cases[] = {{0, 0, false}, {8, 8, false}, {9, 8, true}, {-1, 0, true}, {3, 3, false}};
  for (const Case& c : cases) {
    // A new capture for each case, so that the line count belongs to this call alone.
    TLogCapture log(kLogWarning);
    SetPassTargetsInUse(c.asked);
    EXPECT_EQ(passTargetsInUse, c.kept) << c.asked;
    EXPECT_EQ(log.lines.size(), c.warns ? 1u : 0u) << log.Joined();
  }
  // The count is global, so it is set back to 0 for the tests that follow.
  SetPassTargetsInUse(0);
}

}  // namespace

}  // namespace drawing_test

// Stroke vertex arrays drawn through the graphics manager on the recording
// device, and the manager's polyline outline.
#include <cmath>
#include <cstring>
#include <string>

#include "render/stroke_polyline.h"
#include "render/support/manager_fixture.h"

namespace stroke_draw_test {

namespace {

using StrokeDraw = ManagerTest;

// Reads the vertex buffer the device holds at the moment of the call as 32-bit words, so it has to
// follow the draw under test before another upload. No buffer gives an empty vector; bytes beyond
// the last whole word are dropped.
std::vector<uint32_t> LastWords(TRecordingDevice& device) {
  auto* buffer = static_cast<TRecordingBuffer*>(device.vertexBuffer);
  if (!buffer) return {};
  std::vector<uint32_t> out(buffer->bytes.size() / 4);
  std::memcpy(out.data(), buffer->bytes.data(), out.size() * 4);
  return out;
}

const TStrokeColour kGrey{0.7f, 0.7f, 0.7f, 1};

TEST_F(StrokeDraw, EmptyArraysIssueNoDeviceCall) {
  Make();
  // Make sets up the device and may leave calls in the log; clearing them makes the log speak for
  // the draws below alone.
  device->calls.clear();
  TStrokeVertexArray list, strip(TStrokeVertexArray::kTriangleStrip);
  list.Draw();
  strip.Draw();
  strip.Push({1, 1}, kGrey, false);
  strip.Push({2, 1}, kGrey, false);
  strip.Draw();  // two strip vertices make no triangle
  manager->DrawPolyline({});
  EXPECT_TRUE(device->calls.empty());
}

TEST_F(StrokeDraw, ListsAndStripsUploadTheirWords) {
  Make();
  TStrokeVertexArray list;
  list.PushTriangle({0, 0}, {10, 0}, {0, 10}, kGrey, kGrey, kGrey, false, false, true);
  list.PushTriangle({5, 5}, {15, 5}, {5, 15}, kGrey, kGrey, kGrey, false, true, false);
  device->calls.clear();
  list.Draw();
  EXPECT_EQ(device->Count("SetBlendFunc 5 6 0 0"), 1);
  EXPECT_EQ(device->Count("UnbindTexture 0"), 1);
  EXPECT_EQ(device->Count("DrawTriangles 0 6"), 1);
  EXPECT_EQ(device->Count("DrawIndexed"), 0);
  EXPECT_EQ(LastWords(*device), list.GetWords());
  EXPECT_EQ(list.GetCount(), 6) << "drawing leaves the array alone";

  TStrokeVertexArray strip(TStrokeVertexArray::kTriangleStrip);
  for (int i = 0; i < 5; ++i) strip.Push({double(i), double(i % 2)}, kGrey, false);
  device->calls.clear();
  strip.Draw();
  // Five strip vertices make 5 - 2 = 3 triangles, hence 9 indices; the buffer still holds just the
  // five vertices.
  EXPECT_EQ(device->Count("DrawIndexedTriangles 0 9"), 1);
  EXPECT_EQ(device->Count("DrawTriangles"), 0);
  EXPECT_GE(manager->stripIndices.size(), 9u);
  EXPECT_EQ(LastWords(*device), strip.GetWords());
}

TEST_F(StrokeDraw, PolylineOutlineIsOneGreyDraw) {
  Make();
  device->calls.clear();
  manager->DrawPolyline({TPoint(100, 100), TPoint(200, 100), TPoint(200, 200), TPoint(100, 200)});
  EXPECT_EQ(device->Count("DrawTriangles"), 1);
  const std::vector<uint32_t> words = LastWords(*device);
  ASSERT_FALSE(words.empty());
  ASSERT_EQ(words.size() % 9, 0u) << "whole triangles of three-word vertices";
  TStrokeVertexArray grey;
  grey.Push({0, 0}, kGrey, false);
  // A vertex pushed with the same grey supplies the packed colour, so the test needs no knowledge
  // of the packing beyond the mask. The top eight bits are left out because alpha falls off in the
  // fringe.
  const uint32_t rgb = grey.GetWords()[2] & 0xFFFFFF;
  for (size_t i = 0; i < words.size(); i += 3) {
    float x, y;
    std::memcpy(&x, &words[i], 4);
    std::memcpy(&y, &words[i + 1], 4);
    // Width 5 with bevels: within t + R (2.98) and the bevel's reach of the
    // square's sides.
    EXPECT_TRUE(x > 95 && x < 205 && y > 95 && y < 205) << x << "," << y;
    // This tells an outline from a filled square: (150, 150) passes the bounds above but is 50
    // away from each side.
    const bool nearSide =
        std::fabs(x - 100) < 5 || std::fabs(x - 200) < 5 || std::fabs(y - 100) < 5 || std::fabs(y - 200) < 5;
    EXPECT_TRUE(nearSide) << x << "," << y;
    EXPECT_EQ(words[i + 2] & 0xFFFFFF, rgb);
  }
}

TEST_F(StrokeDraw, OutlinesDrawEveryTriangleAtOnce) {
  Make();
  TStrokeVertexArray target;
  TStrokeOutput output;
  output.keep = true;
  output.target = &target;
  output.outlineTriangles = true;
  TStrokeOptions options;
  options.output = &output;
  device->calls.clear();
  StrokeLineOneColourOneWidth({10, 10}, {60, 30}, kGrey, 4, &options);
  // The line lands in the target; each of its triangles is outlined by a
  // drawn stroke that never joins it.
  ASSERT_GT(target.GetCount(), 0);
  // Three list vertices make a triangle and each triangle costs one draw, so equality shows that
  // the kept line itself caused none.
  EXPECT_EQ(device->Count("DrawTriangles"), target.GetCount() / 3);
  const int32_t kept = target.GetCount();
  device->calls.clear();
  TStrokeVertexArray strip(TStrokeVertexArray::kTriangleStrip);
  for (int i = 0; i < 5; ++i) strip.Push({10.0 * i, 10.0 * (i % 2)}, kGrey, false);
  // Five strip vertices again give three triangles at one draw each, and the target of the earlier
  // stroke must not grow.
  strip.DrawTriangleOutlines();
  EXPECT_EQ(device->Count("DrawTriangles"), 3);
  EXPECT_EQ(target.GetCount(), kept);
}

}  // namespace

}  // namespace stroke_draw_test

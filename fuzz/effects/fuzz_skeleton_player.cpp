// Bytes as a container entry of a skeleton (JSON, byte 1, atlas) loaded
// through LoadFromMemory; then every animation is played, seeked twice,
// mixed over another, drawn into the recording device and measured, and
// handles are released and reused. Nothing may crash, leak or run away.
#include <cstdint>
#include <cstring>
#include <memory>

#include "effects/skeletons/bones_system.h"
#include "foundation/log.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"

namespace {

// The overridden calls leave no record; the others may still add to calls, which is why the entry
// point clears it after each animation.
class TQuietDevice : public TRecordingDevice {
 public:
  void SetVertexLayout(TVertexAttribute, TVertexAttribute) override {}
  void SetBlendFunc(TBlendFactor, TBlendFactor, TBlendFactor, TBlendFactor) override {}
  void DrawIndexedTriangles(int32_t, int32_t) override {}
};

// Runs once per process. The device and the static manager stay alive behind the global pointers
// for every later input, and a false result makes each input return at once.
bool SetUp() {
  LogLevel = -1;
  GraphicsDevice = new TQuietDevice();
  static TGraphicsManager manager(false, false, 1024, 0, 1024, false, false, false, 320, 240);
  GraphicsManager = &manager;
  TPoint render{320, 240};
  TRect viewport;
  return manager.Init(TPoint(320, 240), render, viewport);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUp();
  // The size limit also keeps the int32_t conversions below exact.
  if (!ready || size > 1 << 20) return 0;
  const void* one = std::memchr(data, 1, size);
  // The first byte of value 1 splits the input: in 10 bytes with the 1 at index 6, the JSON is 6
  // bytes and the atlas the last 10 - 6 - 1 = 3. Without a 1 all of it is JSON and the atlas is
  // null.
  const int32_t jsonSize = one ? int32_t(static_cast<const uint8_t*>(one) - data) : int32_t(size);
  const uint8_t* atlas = one ? data + jsonSize + 1 : nullptr;
  const int32_t atlasSize = one ? int32_t(size) - jsonSize - 1 : 0;
  BonesSystem_Spine player;
  player.LoadFromMemory(u"fuzz.json", u"fuzz", data, jsonSize, atlas, atlasSize);
  auto* device = static_cast<TRecordingDevice*>(GraphicsDevice);
  int32_t previous = -1;
  for (const TSkeletonAnimationInfo& info : player.GetAnimations()) {
    // The number is split into two arguments: 2005 gives 2 and 5, and being odd, false.
    const int32_t handle = player.StartAnimation(info.number / 1000, info.number % 1000, info.number % 2 == 0);
    if (handle < 0) continue;
    const float length = player.GetPlayingDuration(handle);
    player.SeekAnimation(handle, length * 0.5f, false);
    player.SeekAnimation(handle, length * 1.5f, true);
    // On the first pass previous is still -1, so mixing from no animation is tried as well.
    player.MixAnimation(previous, length * 0.25f);
    player.SetAnimationTime(handle, length);
    player.SetPosition(handle, 10, 20);
    player.SetScale(handle, -1, 1);
    player.Draw(handle, TMatrix3(), 1, 0.5f, 1, 0.5f);
    player.GetBounds(handle);
    device->calls.clear();
    // Releasing on numbers divisible by 3 lets a later StartAnimation meet a freed handle. The
    // released one is not used again here, since previous is overwritten next.
    if (previous >= 0 && info.number % 3 == 0) player.ReleaseHandle(previous);
    previous = handle;
  }
  // Neither 1000 nor -2 comes from StartAnimation; both calls must cope with such handles.
  player.Draw(1000, TMatrix3(), 1, 1, 1, 1);
  player.GetBounds(-2);
  device->calls.clear();
  return 0;
}

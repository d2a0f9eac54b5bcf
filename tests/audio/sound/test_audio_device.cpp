// The process's audio device on OpenAL Soft's null driver: opened once with
// four sends, the listener set up, the HRTF lines on standard output; the
// OpenAL error lines and the listener gain.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/openal.h"
#include "audio/sound/audio_device.h"
#include "audio/support/openal_driver_environment.h"
#include "support/capture_stdout.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

audiotest::TOpenALDriverEnvironment* const g_device = audiotest::AddOpenALDriverEnvironment("null");

std::string OpenAndCapture() {
  CaptureStdout capture;
  EXPECT_TRUE(EnsureAudioDevice());
  return capture.Text();
}

}  // namespace

// Every test opens the device first: whichever runs first sees the lines.
TEST(AudioDevice, OpensOnceAndPrintsTheHrtfLines) {
  const bool first = !AudioDeviceHasContext();
  const std::string text = OpenAndCapture();
  ASSERT_TRUE(AudioDeviceHasContext());
  if (!first) GTEST_SKIP() << "the device was opened by an earlier test of this run";
  const bool none = text.find("No HRTFs found\n") != std::string::npos;
  if (!none) {
    EXPECT_EQ(text.rfind("Available HRTFs:\n    0: ", 0), 0u) << text;
    EXPECT_NE(text.find("Selecting HRTF 0...\n"), std::string::npos) << text;
  }
  // The tests' configuration switches HRTF off.
  EXPECT_NE(text.find("HRTF not enabled!\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Failed to reset device"), std::string::npos) << text;
  // Later calls open nothing and print nothing.
  EXPECT_EQ(OpenAndCapture(), "");
}

// Where the configuration leaves the HRTF to the program, the context comes
// up with the first one and the four sends, and the lines say so: 0 when all
// holds. Run in a process of its own: OpenAL Soft reads its configuration
// once.
namespace {
int OpenWithTheHrtfAllowed() {
  const std::string conf = g_device->Tree()->At("hrtf-allowed.conf");
  std::ofstream(conf) << "drivers = null\nchannels = stereo\nfrequency = 44100\nsends = 4\n";
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  CaptureStdout capture;
  const bool opened = EnsureAudioDevice();
  const std::string text = capture.Text();
  ALCint hrtf = ALC_FALSE;
  ALCint sends = 0;
  if (opened) {
    ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
    alcGetIntegerv(device, ALC_HRTF_SOFT, 1, &hrtf);
    alcGetIntegerv(device, ALC_MAX_AUXILIARY_SENDS, 1, &sends);
  }
  const bool told = text.rfind("Available HRTFs:\n    0: ", 0) == 0 &&
                    text.find("Selecting HRTF 0...\n") != std::string::npos &&
                    text.find("HRTF enabled, using ") != std::string::npos &&
                    text.find("Failed to reset device") == std::string::npos;
  std::fprintf(stderr, "hrtf %d, sends %d, lines:\n%s", int(hrtf), int(sends), text.c_str());
  return opened && hrtf == ALC_TRUE && sends == 4 && told ? 0 : 1;
}
}  // namespace

TEST(AudioDevice, ChoosesTheFirstHrtfWhereTheConfigurationAllowsOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(OpenWithTheHrtfAllowed()), testing::ExitedWithCode(0), "");
}

TEST(AudioDevice, ContextHasFourSendsAndAListenerAtTheOrigin) {
  OpenAndCapture();
  ALCcontext* context = alcGetCurrentContext();
  ASSERT_NE(context, nullptr);
  ALCint sends = 0;
  alcGetIntegerv(alcGetContextsDevice(context), ALC_MAX_AUXILIARY_SENDS, 1, &sends);
  EXPECT_EQ(sends, 4);
  ALfloat gain = -1, x = -1, y = -1, z = -1;
  alGetListenerf(AL_GAIN, &gain);
  alGetListener3f(AL_POSITION, &x, &y, &z);
  EXPECT_EQ(gain, 1.0f);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(z, 0.0f);
  ALfloat orientation[6] = {9, 9, 9, 9, 9, 9};
  alGetListenerfv(AL_ORIENTATION, orientation);
  const ALfloat expected[6] = {0, 0, -1, 0, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(orientation[i], expected[i]) << i;

  SetListenerGain(40);
  alGetListenerf(AL_GAIN, &gain);
  EXPECT_NEAR(gain, 0.4f, 1e-6f);
  EXPECT_EQ(GetListenerGain(), 40);
  SetListenerGain(100);
}

TEST(AudioDevice, OpenALErrorsByName) {
  struct Case {
    int32_t code;
    const char* name;
    const char* description;
  };
  const Case cases[] = {
      {0xA001, "AL_INVALID_NAME", "an unacceptable name has been specified"},
      {0xA002, "AL_INVALID_ENUM", "an unacceptable value has been specified for an enumerated argument"},
      {0xA003, "AL_INVALID_VALUE", "a numeric argument is out of range"},
      {0xA004, "AL_INVALID_OPERATION", "the specified operation is not allowed in the current state"},
      {0xA005, "AL_OUT_OF_MEMORY", "there is not enough memory left to execute the command"},
      {0, "", ""},
      {0xA006, "", ""},
      {-1, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(ALErrorName(c.code), c.name) << c.code;
    EXPECT_STREQ(ALErrorDescription(c.code), c.description) << c.code;
  }

  OpenAndCapture();
  alGetError();
  {
    TLogCapture log(kLogError);
    CheckALError("nothing", 1);
    EXPECT_TRUE(log.lines.empty());
  }
  ALuint source = 0;
  alGenSources(1, &source);
  struct Fault {
    std::function<void()> call;
    std::string line;
  };
  const Fault faults[] = {
      {[] { alSourcePlay(0x7FFFFFF0); }, "An internal OpenAL call failed in play (10) AL_INVALID_NAME , an unacceptable name has been specified"},
      {[source] { alSourcei(source, 0x7777, 1); }, "An internal OpenAL call failed in play (10) AL_INVALID_ENUM , an unacceptable value has been specified for an enumerated argument"},
      {[source] { alSourcef(source, AL_GAIN, -1.0f); }, "An internal OpenAL call failed in play (10) AL_INVALID_VALUE , a numeric argument is out of range"},
  };
  for (const Fault& f : faults) {
    TLogCapture log(kLogError);
    f.call();
    CheckALError("play", 10);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], f.line);
    // The error was read: a second check says nothing.
    CheckALError("play", 11);
    EXPECT_EQ(log.lines.size(), 1u);
  }
  alDeleteSources(1, &source);
}

// The player begins opening the device on a thread of its own while SDL
// starts. Each case runs in a process of its own, where nothing has opened
// the device yet.
namespace {
// The first EnsureAudioDevice after the start waits for that opening: the
// context is there and current for the caller's thread, the HRTF lines were
// printed once, and another start opens nothing more.
int EnsureAfterAnEarlyStart() {
  CaptureStdout capture;
  StartOpeningAudioDevice();
  const bool opened = EnsureAudioDevice();
  const bool current = alcGetCurrentContext() != nullptr;
  StartOpeningAudioDevice();
  const bool again = EnsureAudioDevice();
  const std::string text = capture.Text();
  size_t lines = 0;
  for (size_t at = text.find("HRTF not enabled!\n"); at != std::string::npos; at = text.find("HRTF not enabled!\n", at + 1))
    ++lines;
  std::fprintf(stderr, "opened %d, current %d, again %d, lines:\n%s", int(opened), int(current), int(again),
               text.c_str());
  return opened && current && again && lines == 1 ? 0 : 1;
}
}  // namespace

TEST(AudioDevice, AnEarlyStartIsWaitedForByTheFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(EnsureAfterAnEarlyStart()), testing::ExitedWithCode(0), "");
}

// A start that fails before anything uses the device (no SDL, no game) still
// ends with its own status while the opening may be under way.
TEST(AudioDevice, AProcessEndingRightAfterAnEarlyStartEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartOpeningAudioDevice();
        std::exit(3);
      },
      testing::ExitedWithCode(3), "");
}

// The exit handler that closes the device first stops every thread that
// registered as its user, the latest first, while the device is still open;
// a user taken off the list is not stopped. A handler registered before the
// device was opened runs after that one and reports what it saw.
namespace {
std::vector<int32_t> g_stopped;
bool g_openWhileStopping = true;
int32_t g_users[3] = {1, 2, 3};

void ReportAfterTheDeviceClosed() {
  const bool closed = !AudioDeviceHasContext() && alcGetCurrentContext() == nullptr;
  const bool order = g_stopped == std::vector<int32_t>{2, 1};
  std::fprintf(stderr, "closed %d, order %d, open while stopping %d\n", int(closed), int(order),
               int(g_openWhileStopping));
  std::_Exit(closed && order && g_openWhileStopping ? 0 : 1);
}
}  // namespace

TEST(AudioDevice, TheExitHandlerStopsEveryUserBeforeItClosesTheDevice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(ReportAfterTheDeviceClosed);
        if (!EnsureAudioDevice()) std::_Exit(2);
        const TAudioDeviceUserStop stop = [](void* user) {
          g_openWhileStopping = g_openWhileStopping && AudioDeviceHasContext() && alcGetCurrentContext() != nullptr;
          g_stopped.push_back(*static_cast<int32_t*>(user));
        };
        for (int32_t& user : g_users) AddAudioDeviceUser(&user, stop);
        RemoveAudioDeviceUser(&g_users[2]);
        std::exit(5);
      },
      testing::ExitedWithCode(0), "");
}

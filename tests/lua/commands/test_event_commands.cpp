// registerEventHandler, unregisterEventHandler and registerHookFunction:
// where registrations go, and the refusals with their log lines.
#include <gtest/gtest.h>

#include "player_commands_fixture.h"
#include "runtime/animations/running_animations.h"
#include "runtime/texts/text_presentation.h"

namespace commandtest {
namespace {

using EventCommands = PlayerCommands;

// Sends each registration to the fixture's recording services and compares the one call they noted
// as text. The text holds the operation, the event's number and the handler's name, and the list
// of codes when a mouse handler is added: f registered for mouseEvent with {3} is noted as "add 5
// f [3]". Unregistering a mouse handler carries no list, and the hook has a wording of its own.
TEST_F(EventCommands, RegistrationsReachTheirLists) {
  struct Case {
    const char* code;
    const char* call;
  };
  const Case cases[] = {
      {"registerEventHandler('mainLoop', 'f')", "add 4 f"},
      {"registerEventHandler('mouseEvent', 'f', {3})", "add 5 f [3]"},
      // Without a list every mouse code, eEvtMouseMove .. eEvtTouchMove.
      {"registerEventHandler('mouseEvent', 'g')", "add 5 g [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18]"},
      // The list is kept as given, whatever it holds.
      {"registerEventHandler('mouseEvent', 'h', {99, -1})", "add 5 h [99,-1]"},
      {"registerEventHandler('keyEvent', 'k')", "add 6 k"},
      {"registerEventHandler('engineEvent', 'e')", "add 7 e"},
      {"registerEventHandler('actionArea', 'a')", "add 8 a"},
      {"unregisterEventHandler('mainLoop', 'f')", "remove 4 f"},
      {"unregisterEventHandler('mouseEvent', 'f')", "remove 5 f"},
      {"unregisterEventHandler('keyEvent', 'k')", "remove 6 k"},
      {"unregisterEventHandler('engineEvent', 'e')", "remove 7 e"},
      {"unregisterEventHandler('actionArea', 'a')", "remove 8 a"},
      {"registerHookFunction('getActionText', 't')", "action text hook t"},
  };
  for (const Case& c : cases) {
    // The calls pile up in the recorder, so without this the count of one would fail from the
    // second row on.
    services.calls.clear();
    // The count "0" shows two things at once: the command returned no value, and it did not raise,
    // since an error would come back as text.
    EXPECT_EQ(Eval(std::string("return select('#', ") + c.code + ")"), "0") << c.code;
    ASSERT_EQ(services.calls.size(), 1u) << c.code;
    EXPECT_EQ(services.calls[0], c.call);
  }
}

TEST_F(EventCommands, SingleNameEventsAreReplacedAndSwitchedOffByAnEmptyName) {
  Eval("registerEventHandler('animationStarted', 'a1')");
  Eval("registerEventHandler('animationStarted', 'a2')");
  // The second registration took the place of the first; a1 is gone.
  EXPECT_EQ(GetAnimationStartedHandler(), u"a2");
  Eval("registerEventHandler('animationStopped', 'b')");
  EXPECT_EQ(GetAnimationStoppedHandler(), u"b");
  Eval("registerEventHandler('textStarted', 'c')");
  Eval("registerEventHandler('textStopped', 'd')");
  EXPECT_EQ(GetTextStartedHandler(), u"c");
  EXPECT_EQ(GetTextStoppedHandler(), u"d");
  Eval("registerEventHandler('textStarted', '')");
  EXPECT_EQ(GetTextStartedHandler(), u"");
  // These names are kept by the animation and text runtime, so the services see none of these
  // registrations.
  EXPECT_TRUE(services.calls.empty());
  // The names are not held by the fixture, so the three still set are switched off before the next
  // test. textStarted was already emptied above.
  for (const char* name : {"animationStarted", "animationStopped", "textStopped"})
    Eval(std::string("registerEventHandler('") + name + "', '')");
}

TEST_F(EventCommands, RefusalsLogOneWarningAndFailTheCommand) {
  // Event names are case-sensitive, so MainLoop is refused where mainLoop is accepted. textStarted
  // and animationStopped can be registered but not unregistered; their handler is switched off by
  // registering an empty name.
  struct Case {
    const char* command;
    const char* code;
    const char* line;
  };
  const Case cases[] = {
      {"registerEventHandler", "registerEventHandler('textStarted', 'f', {1})",
       "The parameter \"eventFlags\" cannot be specified for the event 'textStarted'."},
      {"registerEventHandler", "registerEventHandler('MainLoop', 'f')", "Unsupported event 'MainLoop'."},
      {"unregisterEventHandler", "unregisterEventHandler('textStarted', 'f')", "Unsupported event 'textStarted'."},
      {"unregisterEventHandler", "unregisterEventHandler('animationStopped', 'f')",
       "Unsupported event 'animationStopped'."},
      {"registerHookFunction", "registerHookFunction('getWalkAnimationIndex', 'f')",
       "Unsupported hook 'getWalkAnimationIndex'."},
      {"createEvent", "createEvent('eEvtMouseMove')", "Unsupported event 'eEvtMouseMove'."},
  };
  for (const Case& c : cases) {
    std::string result;
    const std::vector<std::string> lines = Logged(c.code, &result);
    // The Lua error names only the command; the reason is found in the log line alone.
    EXPECT_EQ(result, Failed(c.command)) << c.code;
    ASSERT_EQ(lines.size(), 1u) << c.code;
    EXPECT_EQ(lines[0], c.line);
  }
  // Checked once after the loop: none of the refused calls got as far as the services.
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(EventCommands, WithoutServicesTheListEventsFailWithOneLine) {
  // The event name and arguments below are valid, so the missing services are the only reason left
  // for the failure.
  InstallScriptGameServices(nullptr);
  std::string result;
  const auto lines = Logged("registerEventHandler('mainLoop', 'f')", &result);
  EXPECT_EQ(result, Failed("registerEventHandler"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "registerEventHandler: no script game services installed");
}

}  // namespace
}  // namespace commandtest

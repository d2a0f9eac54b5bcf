#pragma once
// The haptic commands: the five createHapticEffect... commands,
// startHapticEffect, stopHapticEffect, startHapticRumble and
// stopHapticRumble, over the game controllers of the player.
#include <cstdint>

#include "lua/commands/command_class.h"

// The values of a created effect in the order of its syntax; -1 stands
// for "not given" (0 in the effect), the directions default to 0.
struct THapticEffectArguments {
  int32_t kind = -1;
  int32_t directionKind = 0;
  int32_t values[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t direction[3] = {0, 0, 0};
};

KES_DECLARE_COMMAND(CmdCreateHapticEffectCondition, "createHapticEffectCondition", THapticEffectArguments effect_;)
KES_DECLARE_COMMAND(CmdCreateHapticEffectConstant, "createHapticEffectConstant", THapticEffectArguments effect_;)
KES_DECLARE_COMMAND(CmdCreateHapticEffectLeftRight, "createHapticEffectLeftRight", THapticEffectArguments effect_;)
KES_DECLARE_COMMAND(CmdCreateHapticEffectPeriodic, "createHapticEffectPeriodic", THapticEffectArguments effect_;)
KES_DECLARE_COMMAND(CmdCreateHapticEffectRamp, "createHapticEffectRamp", THapticEffectArguments effect_;)
KES_DECLARE_COMMAND(CmdStartHapticEffect, "startHapticEffect", int32_t id_ = -1;)
KES_DECLARE_COMMAND(CmdStopHapticEffect, "stopHapticEffect", int32_t id_ = -1;)
KES_DECLARE_COMMAND(CmdStartHapticRumble, "startHapticRumble", int32_t strength_ = -1; int32_t smallStrength_ = -1;
                    int32_t length_ = 0;)
KES_DECLARE_COMMAND(CmdStopHapticRumble, "stopHapticRumble")

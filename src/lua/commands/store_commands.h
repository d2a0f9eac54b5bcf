#pragma once
// The game client commands: achievements and integer stats of the Steam
// and GOG Galaxy clients, their reset, and Galaxy's initialisation, through
// the store-client hooks.
#include <cstdint>

#include "lua/commands/command_class.h"

KES_DECLARE_COMMAND(CmdGetGameClientAchievement, "getGameClientAchievement", TString apiName_;)
KES_DECLARE_COMMAND(CmdGetGameClientStat, "getGameClientStat", TString apiName_;)
KES_DECLARE_COMMAND(CmdSetGameClientAchievement, "setGameClientAchievement", TString apiName_; bool clear_ = false;)
KES_DECLARE_COMMAND(CmdSetGameClientStat, "setGameClientStat", TString apiName_; int32_t value_ = 0;)
KES_DECLARE_COMMAND(CmdResetGameClientStats, "resetGameClientStats", bool resetAchievements_ = false;)
KES_DECLARE_COMMAND(CmdInitGameClient, "initGameClient", TString clientId_; TString clientSecret_;
                    void WipeSecret();)

#pragma once
// The script system over the fixture game with recording script services
// installed, for the player commands that reach the game control.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "command_session.h"
#include "foundation/platform/store_hooks.h"
#include "lua/support/recording_script_services.h"
#include "objectmodel/project_reader.h"
#include "schema/game_database.h"
#include "support/log_capture.h"
#include "support/test_paths.h"

namespace commandtest {

class PlayerCommands : public ::testing::Test {
 protected:
  PlayerCommands() {
    const std::string path = std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml";
    db.Load(TString::ConstructFromUtf8(path), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr);
    session = std::make_unique<TCommandSession>(&db);
    InstallScriptGameServices(&services);
  }
  ~PlayerCommands() override {
    session.reset();
    SetStoreClientHooks(TStoreClientHooks());
    InstallScriptGameServices(nullptr);
  }
  std::string Eval(const std::string& code) { return session->Eval(code); }
  // The command's failure as the Lua entry raises it.
  static std::string Failed(const std::string& command) {
    return "error: test:1: Failed to execute command " + command;
  }
  // Runs `code` and gives the warning and error lines it logged.
  std::vector<std::string> Logged(const std::string& code, std::string* result = nullptr) {
    TLogCapture log(kLogWarning);
    const std::string out = Eval(code);
    if (result) *result = out;
    return log.lines;
  }

  TKestraluneGame db;
  luatest::TRecordingScriptServices services;
  std::unique_ptr<TCommandSession> session;
};

}  // namespace commandtest

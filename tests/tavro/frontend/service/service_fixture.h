#pragma once
// The built-ins, the test run time and a headless editor with its service;
// every script compiled or loaded is forgotten after each test.
#include <gtest/gtest.h>

#include <string>

#include "foundation/log.h"
#include "support/log_capture.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/frontend/service/tavro_lang_interface.h"
#include "tavro/support/builtins_fixture.h"
#include "tavro/support/test_runtime.h"

class ServiceTest : public ::testing::Test {
 protected:
  TavroBuiltins builtins;
  TestRuntime runtime;
  ServiceEditor editor;
  std::unique_ptr<TavroLangInterface> service;
  int32_t savedLevel = 0;

  void SetUp() override {
    ClearVarNodeIndex();
    savedLevel = LogLevel;
    SetLogLevel(kLogInfo);
    service.reset(CreateTavroLangInterface(&editor));
    editor.language = service.get();
  }
  void TearDown() override {
    service.reset();
    for (ClassDef* c : loadedScriptClasses)
      if (c->staticDestructor != nullptr && c->staticDestructor->code != 0)
        RunGuardedScript([&] { Interpret(c->staticDestructor->code); });
    ForgetLoadedScripts();
    ClearVarNodeIndex();
    SetLogLevel(savedLevel);
  }
  void Analyse(const std::string& text) {
    editor.text = text;
    service->Analyse();
  }
  // The style of the span that starts at the first occurrence of `word`.
  std::string StyleAt(const std::string& word, size_t from = 0) const {
    const size_t at = editor.text.find(word, from);
    for (const StyleSpan& s : editor.styleSpans)
      if (s.start == static_cast<int32_t>(at) && s.end == static_cast<int32_t>(at + word.size())) return s.style;
    return "<no span>";
  }
  int32_t At(const std::string& word, size_t from = 0) const {
    return static_cast<int32_t>(editor.text.find(word, from));
  }
};

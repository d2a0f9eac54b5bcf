#pragma once
// The built-ins, the test run time and a script editor without a window,
// on a root of its own, with its service; every script compiled or loaded
// is forgotten after each test. The skin gives each style a colour of its
// own, so the editor's colour runs and indicators name their styles.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/log.h"
#include "gui/base_container.h"
#include "gui/gui_skin.h"
#include "gui/script_editor.h"
#include "pictures/fonts/freetype_font.h"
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
  static constexpr const char* kStyles[] = {"foreground", "keyword", "knownglobal", "field", "comment",
                                            "string",     "error",   "warning",     "scope"};
  TavroBuiltins builtins;
  TestRuntime runtime;
  std::unique_ptr<GuiSkin> skin;
  TFreetypeFont font;
  std::unique_ptr<BaseContainer> root;
  ScriptEditor* editor = nullptr;  // the root's child
  std::unique_ptr<TavroLangInterface> service;
  int32_t savedLevel = 0;

  void SetUp() override {
    ClearVarNodeIndex();
    savedLevel = LogLevel;
    SetLogLevel(kLogInfo);
    skin = std::make_unique<GuiSkin>();
    for (int32_t i = 0; i < int32_t(std::size(kStyles)); ++i) skin->SetScriptColor(kStyles[i], 0x10 + i);
    ASSERT_TRUE(font.Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 14, 0xFFFFFF, false, 0, 0, false,
                          TPoint(0, 0)));
    root = std::make_unique<BaseContainer>();
    root->SetSize(1600, 1200);
    editor = new ScriptEditor(false, nullptr);
    root->AddChild(editor);
    editor->SetTextFont(&font);
    editor->SetRect(20, 30, 1500, 1100);
    service.reset(CreateTavroLangInterface(editor));
    editor->SetLangInterface(service.get());
  }
  void TearDown() override {
    if (editor != nullptr) editor->SetLangInterface(nullptr);
    service.reset();
    root.reset();
    for (ClassDef* c : loadedScriptClasses)
      if (c->staticDestructor != nullptr && c->staticDestructor->code != 0)
        RunGuardedScript([&] { Interpret(c->staticDestructor->code); });
    ForgetLoadedScripts();
    ClearVarNodeIndex();
    SetLogLevel(savedLevel);
  }

  const std::string& Text() const { return editor->GetText(); }
  // The editor's whole text replaced, as its owner does: the service is
  // reset, then the new text restyled.
  void Analyse(const std::string& text) { editor->SetSource(text); }
  static std::string StyleName(int32_t colour) {
    for (int32_t i = 0; i < int32_t(std::size(kStyles)); ++i)
      if (colour == 0x10 + i) return kStyles[i];
    return "<colour " + std::to_string(colour) + ">";
  }
  // The style of the run that covers exactly the first occurrence of `word`.
  std::string StyleAt(const std::string& word, size_t from = 0) const {
    const size_t at = Text().find(word, from);
    for (const ColourRun& r : editor->GetColourRuns())
      if (r.start == static_cast<int32_t>(at) && r.end == static_cast<int32_t>(at + word.size()))
        return StyleName(r.colour);
    return "<no run>";
  }
  int32_t At(const std::string& word, size_t from = 0) const { return static_cast<int32_t>(Text().find(word, from)); }
  int32_t CountIndicators(const char* style) const {
    int32_t n = 0;
    for (const Indicator& i : editor->GetIndicators()) n += StyleName(i.colour) == style;
    return n;
  }
  void Send(Event event) { editor->HandleEvent(&event); }
  void Key(int32_t type, int32_t key) { Send(MakeKeyEvent(type, key, false, false, false, false)); }
  void PressAndRelease(int32_t key) {
    Key(EventType::KeyDown, key);
    Key(EventType::KeyUp, key);
  }
};

#pragma once
// The in-game debug console: one command line with completion, a page of
// output from the last command, the texture-page and running-animation
// views, and the switch of the performance overlay. The editor's remote
// console opens it and feeds it keys; the game control hands it every key
// first and draws it above everything else.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "devtools/console/command_language.h"
#include "foundation/platform/system_time.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"

class TOverlayCanvas;
class TDevToolsServices;

// Kinds: 1 key down, 2 key up, 3 text, 4-6 controller buttons and axes,
// 7-9 controller device changes.
struct ConsoleInputEvent {
  int32_t kind = 0;
  TString text;
  int32_t key = 0;
  int32_t modifiers = 0;
};

// The argument under the caret (LocateArgument).
struct TArgumentLocation {
  int32_t index = 0;
  int32_t wordStart = 0;  // where an accepted candidate goes
  int32_t wordEnd = 0;    // the end of what it replaces
  bool inWord = false;
  TString word;
};

TArgumentLocation LocateArgument(const TString& text, int32_t cursor);

// The line that closes both animation listings.
std::string FormatAnimationMemoryTotal(int64_t bytes);

// Where the texture view's line of figures goes: where the page's layout
// puts it (`at`), moved left and up as far as needed to lie inside a
// width x height window, never left of the margin or above the top.
TPoint TextureInfoPosition(TPoint at, int32_t textWidth, int32_t lineHeight, int32_t width, int32_t height,
                           int32_t margin);

class TDebugConsole {
 public:
  TDebugConsole();
  // The history position points into the console's own list.
  TDebugConsole(const TDebugConsole&) = delete;
  TDebugConsole& operator=(const TDebugConsole&) = delete;

  void Reset();
  bool HandleInput(const ConsoleInputEvent& event);
  // Through the installed services and the graphics manager.
  void Draw();
  void Draw(TDevToolsServices* services, TOverlayCanvas& canvas, int32_t surfaceWidth, int32_t surfaceHeight);
  void ExecuteCommand();
  void SetVisible(bool visible);
  void SetPerformanceOverlay(bool on) { performanceOverlayVisible_ = on; }
  // The loaded game's window width picks the margins.
  void UpdateMargins();
  void UpdateCandidateRows();

  // ---- completion
  void BuildCompletionPlan();
  void BuildCandidates(int32_t category);
  void FilterCandidates(const TString& word);
  void AcceptCandidate();

  // ---- state the tests and the editor link read
  bool IsVisible() const { return visible_; }
  bool IsPerformanceOverlayVisible() const { return performanceOverlayVisible_; }
  const TString& GetCommandText() const { return command_.commandText; }
  void SetCommandText(const TString& text, int32_t cursor);
  int32_t GetCursor() const { return cursor_; }
  const std::vector<TString>& GetOutputLines() const { return outputLines_; }
  const std::list<TString>& GetHistory() const { return history_; }
  const std::vector<TString>& GetCandidates() const { return candidates_; }
  int32_t GetCandidateCount() const { return candidateCount_; }
  int32_t GetFirstCandidate() const { return firstCandidate_; }
  int32_t GetSelectedCandidate() const { return selectedCandidate_; }
  int32_t GetMaxCandidateRows() const { return maxCandidateRows_; }
  // The shown candidates, in order.
  std::vector<std::string> ShownCandidates() const;
  int32_t GetMarginX() const { return marginX_; }
  int32_t GetMarginY() const { return marginY_; }
  int32_t GetViewMode() const { return viewMode_; }
  int32_t GetViewIndex() const { return viewIndex_; }
  int32_t GetOutputPage() const { return outputPage_; }
  int32_t GetViewOffsetX() const { return viewOffsetX_; }
  int32_t GetViewOffsetY() const { return viewOffsetY_; }
  float GetViewScale() const { return viewScale_; }
  float GetConsoleAlpha() const { return consoleAlpha_; }
  float GetBackgroundAlpha() const { return backgroundAlpha_; }
  float GetCommandBackgroundAlpha() const { return commandBackgroundAlpha_; }
  int32_t GetBackgroundColor() const { return backgroundColor_; }
  int32_t GetCommandBackgroundColor() const { return commandBackgroundColor_; }
  int32_t GetFontIndex() const { return fontIndex_; }
  bool GetTextWrap() const { return textWrap_; }
  bool IsCaretOn() const { return caretOn_; }
  const console::TCommand& GetCommand() const { return command_; }
  void ParseCommandLine() { console::ParseCommandLine(command_); }

 private:
  enum TCompletionAsk { kAskNone, kAskAccept, kAskRefilter, kAskRebuild };

  void Out(const char* line) { outputLines_.push_back(TString::ConstructFromUtf8(line)); }
  void ReportObjectNotFound(const TString& name);
  void Dispatch();
  void HistoryStep(bool up);
  void ClearCandidates();
  void CompletionUpdate(TCompletionAsk ask, bool insertedOneSpace);
  void ExecuteLine();

  // commands
  void ChangeCurrentCharacter();
  void ChangeScene();
  void SetCondition();
  void SetValue();
  void SetCharacterToObject();
  void SetCharacterToScene();
  void SetCharacterToSceneObject();
  void SetOutfit();
  void SetTrace();
  void ClearTrace();
  void ClearLog();
  void AddItem();
  void RemoveItem();
  void RemoveAction();
  void RemoveAnimation();
  void ShowScene();
  void ShowCharacter();
  void ShowCharacterAnimation();
  void ShowObjectAnimation();
  void SetAlpha(float& alpha, int64_t low);
  void SetColour(int32_t& colour);
  void SetConsoleFont();
  void SetViewMode(int32_t mode);
  void ExecLua();
  void LoadOrSave(bool load);
  // listings
  void PrintAnimations(bool preloadedOnly);
  void PrintLog();

  std::list<TString> history_;
  std::list<TString>::iterator historyPosition_;
  int32_t outputPage_ = 0;
  std::vector<TString> outputLines_;
  bool visible_ = false;
  bool performanceOverlayVisible_ = false;
  int32_t viewOffsetX_ = 0, viewOffsetY_ = 0;
  float viewScale_ = 2.5f;
  console::TCommand command_;
  int32_t cursor_ = 0;
  int32_t scrollX_ = 0;
  TStopWatch caretTimer_;
  bool caretOn_ = true;
  bool textWrap_ = true;
  int32_t fontIndex_ = 0;
  float consoleAlpha_ = 1.0f;
  float backgroundAlpha_ = 0.6f;
  float commandBackgroundAlpha_ = 0.7f;
  int32_t backgroundColor_ = 0xFF0000;
  int32_t commandBackgroundColor_ = 0xA00000;
  int32_t marginX_ = 10, marginY_ = 10;
  int32_t viewMode_ = 0;
  int32_t viewIndex_ = 0;
  int32_t completionArgument_ = 0;
  int32_t completionSceneArgument_ = -1;
  std::vector<int32_t> completionPlan_{0};
  std::vector<TString> candidates_;
  int32_t candidateCount_ = 0;
  int32_t firstCandidate_ = 0;
  int32_t candidateBoxX_ = 0;
  bool candidateBoxXPending_ = true;
  int32_t selectedCandidate_ = 0;
  int32_t maxCandidateRows_ = 1;
  int32_t candidateBoxColor_ = 0x000000;
  int32_t selectionColor_ = 0x0000D0;
  int32_t candidateBorderColor_ = 0xA0A0A0;
  float candidateBoxAlpha_ = 0.7f;
  float selectionAlpha_ = 0.9f;
};

// The analysis on the service's own thread: typing and painting never wait
// for it, the newest finished analysis colours the text, an edit while one
// runs gives exactly one more, and the service goes cleanly while one runs.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tavro/compiler/name_map.h"
#include "tavro/frontend/service/service_fixture.h"

namespace {

using namespace std::chrono_literals;

// Holds the analysis thread before its analyses once closed, and tells when
// an analysis is waiting at it.
class Gate {
 public:
  void Close() {
    std::lock_guard<std::mutex> locked(lock_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> locked(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> locked(lock_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(locked, [&] { return open_; });
  }
  // True once `n` analyses in all have reached the gate.
  bool WaitArrived(int n) {
    std::unique_lock<std::mutex> locked(lock_);
    return changed_.wait_for(locked, 20s, [&] { return arrived_ >= n; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = true;
  int arrived_ = 0;
};

class AnalysisThreadTest : public ServiceTest {
 protected:
  Gate gate;

  void SetUp() override {
    ServiceTest::SetUp();
    service->beforeAnalysis = [this] { gate.Pass(); };
    service->StartAnalysisThread();
  }
  // One frame of the editor as the GUI draws it.
  void Frame() { editor->Paint(); }
  // Frames until every analysis asked for is applied.
  bool FramesUntilIdle() {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      Frame();
      if (service->AnalysisIdle()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // One text-input event per character at `position`, as the tool window
  // sends them.
  void TypeAt(int32_t position, const std::string& typed) {
    editor->GetCaret() = TextCursor{position, position, position, 0};
    for (char c : typed) {
      Event e(EventType::Char);
      e.key = static_cast<unsigned char>(c);
      Send(e);
    }
  }
};

constexpr const char* kSource =
    "class P {\n"
    "  static int Twice(int a) { return a * 2; }\n"
    "}\n";

TEST_F(AnalysisThreadTest, ColouringFollowsTheTextAfterEdits) {
  Analyse(kSource);
  ASSERT_TRUE(FramesUntilIdle());
  EXPECT_EQ(StyleAt("class"), "keyword");
  EXPECT_EQ(StyleAt("return"), "keyword");
  EXPECT_EQ(CountIndicators("error"), 0);

  // A comment typed before the class, then a statement that does not check.
  TypeAt(0, "/* note */ ");
  ASSERT_EQ(Text().rfind("/* note */ class P", 0), 0u) << Text();
  ASSERT_TRUE(FramesUntilIdle());
  EXPECT_EQ(StyleAt("/* note */"), "comment");
  EXPECT_EQ(StyleAt("class"), "keyword");
  EXPECT_EQ(StyleAt("return"), "keyword");

  const int32_t body = At("return a * 2;");
  TypeAt(body, "string s = 5; ");
  ASSERT_TRUE(FramesUntilIdle());
  EXPECT_EQ(CountIndicators("error"), 1);
  EXPECT_EQ(StyleAt("return"), "keyword");
  EXPECT_EQ(StyleAt("string"), "keyword");
  // The applied analysis is the one of the text as it stands.
  EXPECT_EQ(service->Checks().ErrorCount(), 1);
}

TEST_F(AnalysisThreadTest, AnEditDuringAnAnalysisGivesExactlyOneMore) {
  Analyse(kSource);
  ASSERT_TRUE(FramesUntilIdle());
  ASSERT_EQ(service->AnalysesRun(), 1);
  ASSERT_TRUE(gate.WaitArrived(1));

  gate.Close();
  // Typed in front of the space before "return", so that the runs after it move.
  const int32_t at = At("return a * 2;") - 1;
  TypeAt(at, " ");
  ASSERT_TRUE(gate.WaitArrived(2));
  // The analysis of that edit is held; the frames go on without it, and the
  // runs kept are those of the text before, moved by the edit.
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(service->AnalysesRun(), 1);
  EXPECT_EQ(StyleAt("return"), "keyword");
  TypeAt(at + 1, "int q = 1;");
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(StyleAt("return"), "keyword");
  EXPECT_EQ(StyleAt("1", at), "<no run>");  // typed, not analysed yet
  gate.Open();
  ASSERT_TRUE(FramesUntilIdle());
  // The held one and one more for the ten edits made while it was held.
  EXPECT_EQ(service->AnalysesRun(), 3);
  EXPECT_TRUE(gate.WaitArrived(3));
  EXPECT_NE(Text().find("{ int q = 1; return a * 2; }"), std::string::npos) << Text();
  EXPECT_EQ(StyleAt("int", at), "keyword");
  EXPECT_EQ(StyleAt("1", at), "knownglobal");
  EXPECT_EQ(CountIndicators("error"), 0);
}

// A long script, so that the service goes while its analysis runs.
std::string LongScript(int methods) {
  std::string text = "class Long {\n";
  for (int m = 0; m < methods; ++m) {
    const std::string n = std::to_string(m);
    text += "  int m" + n + "(int a) {\n    int[] xs = [a, " + n + "];\n    return xs[0] + " + n + ";\n  }\n";
  }
  return text + "}\n";
}

TEST_F(AnalysisThreadTest, ThePlayersCompileWaitsForTheAnalysisAndBothHold) {
  const size_t classesBefore = ProcessClassCount();
  gate.Close();
  Analyse(LongScript(300));
  ASSERT_TRUE(gate.WaitArrived(1));
  gate.Open();
  // A compile of the player's own while the editor's analysis may run: the
  // compile lock keeps them apart.
  const std::vector<ClassDef*> compiled =
      CompileSource("class Q { static int Three() { int[] a = [1, 2]; return a[0] + a[1]; } }");
  ASSERT_EQ(compiled.size(), 1u);
  ASSERT_TRUE(FramesUntilIdle());
  EXPECT_EQ(CountIndicators("error"), 0);
  EXPECT_EQ(StyleAt("class"), "keyword");
  // The analysis's classes are not in the type table for later compiles.
  {
    const std::lock_guard<std::recursive_mutex> compiling(TavroCompileLock());
    EXPECT_EQ(TypeTable().Lookup("Long"), nullptr);
    EXPECT_EQ(ScriptClassTable().Lookup("Long"), nullptr);
    EXPECT_NE(ScriptClassTable().Lookup("Q"), nullptr);
  }
  EXPECT_GE(ProcessClassCount(), classesBefore);
}

TEST_F(AnalysisThreadTest, TheServiceGoesCleanlyWhileItsAnalysisRuns) {
  Analyse(LongScript(400));
  ASSERT_TRUE(gate.WaitArrived(1));
  // The analysis is under way (or just done and not applied): the service
  // and its editor go now.
  editor->SetLangInterface(nullptr);
  service.reset();
  root.reset();
  editor = nullptr;
  // Nothing of that analysis is left where a compile would find it.
  const std::vector<ClassDef*> compiled = CompileSource("class Long { static int One() { return 1; } }");
  EXPECT_EQ(compiled.size(), 1u);
}

}  // namespace

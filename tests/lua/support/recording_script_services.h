/*
 * Turns script commands into text lines that a test can compare. The test sets the answer fields,
 * runs a script, then reads `calls` or Last(). The plain getters return their field and leave no
 * line, while commands append one in call order. Effect and haptic commands go through two private
 * helpers that append first and then return the preset answer. Nothing here empties `calls`, so a
 * test that reuses the object has to clear it between steps.
 */
#pragma once
// Script game services that record every call as one line in `calls` and
// answer from public fields, for the command tests and the fuzz target.
#include <string>
#include <vector>

#include "foundation/text/text_convert.h"
#include "lua/modules/script_game_services.h"

namespace luatest {

class TRecordingScriptServices : public TScriptGameServices {
 public:
  std::vector<std::string> calls;
  TRect displayRect{0, 0, 800, 600};
  TPoint mousePosition{0, 0};
  TPoint resolution{640, 480};
  TString userFolder;
  bool replaceResult = false;
  // The next effect id the create calls answer; -1: no device took it.
  int32_t effectId = -1;
  bool hapticResult = false;

  // Gives an empty string before the first recorded call, because back() on an empty vector is
  // undefined.
  std::string Last() const { return calls.empty() ? std::string() : calls.back(); }

  TRect GetGameDisplayRect() override { return displayRect; }
  void AddEventHandler(int32_t event, const TString& name, const std::vector<int32_t>& codes) override {
    std::string line = "add " + std::to_string(event) + " " + WideToUtf8(name);
    // Codes are written for event 5 alone; for other events they are dropped from the line. Codes
    // 13 and 27 end the line with " [13,27]", and an empty list still shows as " []".
    if (event == 5) {
      line += " [";
      for (size_t i = 0; i < codes.size(); ++i) line += (i ? "," : "") + std::to_string(codes[i]);
      line += "]";
    }
    calls.push_back(line);
  }
  void RemoveEventHandler(int32_t event, const TString& name) override {
    calls.push_back("remove " + std::to_string(event) + " " + WideToUtf8(name));
  }
  void SetActionTextHook(const TString& name) override { calls.push_back("action text hook " + WideToUtf8(name)); }
  void SetControllerAxisMouseMove(const TPoint& p, int32_t threshold, int32_t acceleration) override {
    calls.push_back("mouse move " + Pair(p) + " " + std::to_string(threshold) + " " + std::to_string(acceleration));
  }
  void SetControllerAxisCharacterMove(const TPoint& p, int32_t threshold) override {
    calls.push_back("character move " + Pair(p) + " " + std::to_string(threshold));
  }
  bool AddVariableTween(const TTween& tween, const std::string& name) override {
    calls.push_back("variable tween " + name + " " + Tween(tween));
    return true;
  }
  void AddFieldTween(const TTween& x, const TTween& y, const TKesObjRef& object, int32_t field) override {
    // An empty reference is written as "none", so GetName is not called on it. The x tween comes
    // before the slash and the y tween after it.
    calls.push_back("field tween " + std::string(object.IsEmpty() ? "none" : object.GetName().c_str()) + " " +
                    std::to_string(field) + " " + Tween(x) + " / " + Tween(y));
  }
  TPoint GetLastMousePosition() override { return mousePosition; }
  TPoint GetGameResolution() override { return resolution; }
  TString GetUserFolder() override { return userFolder; }
  bool ReplaceGame(const TString& name) override {
    calls.push_back("replace " + WideToUtf8(name));
    return replaceResult;
  }
  int32_t CreateConditionEffect(int32_t kind, int32_t length, int32_t delay, int32_t rs, int32_t ls, int32_t rc,
                                int32_t lc, int32_t db, int32_t centre) override {
    return Effect("condition", {kind, length, delay, rs, ls, rc, lc, db, centre});
  }
  // `d` arrives as a plain pointer despite the [3], so the caller must pass at least three
  // readable values.
  int32_t CreateConstantEffect(int32_t kind, int32_t dk, const int32_t d[3], int32_t length, int32_t delay,
                               int32_t level, int32_t al, int32_t av, int32_t fl, int32_t fv) override {
    return Effect("constant", {kind, dk, d[0], d[1], d[2], length, delay, level, al, av, fl, fv});
  }
  int32_t CreateLeftRightEffect(int32_t kind, int32_t length, int32_t large, int32_t small) override {
    return Effect("leftright", {kind, length, large, small});
  }
  int32_t CreatePeriodicEffect(int32_t kind, int32_t dk, const int32_t d[3], int32_t length, int32_t delay,
                               int32_t period, int32_t magnitude, int32_t offset, int32_t phase, int32_t al,
                               int32_t av, int32_t fl, int32_t fv) override {
    return Effect("periodic",
                  {kind, dk, d[0], d[1], d[2], length, delay, period, magnitude, offset, phase, al, av, fl, fv});
  }
  int32_t CreateRampEffect(int32_t kind, int32_t dk, const int32_t d[3], int32_t length, int32_t delay,
                           int32_t start, int32_t end, int32_t al, int32_t av, int32_t fl, int32_t fv) override {
    return Effect("ramp", {kind, dk, d[0], d[1], d[2], length, delay, start, end, al, av, fl, fv});
  }
  bool StartHapticEffect(int32_t id) override { return Haptic("start " + std::to_string(id)); }
  bool StopHapticEffect(int32_t id) override { return Haptic("stop " + std::to_string(id)); }
  bool StopAllHapticEffects() override { return Haptic("stop all"); }
  bool StartRumble(float large, float small, int32_t length) override {
    return Haptic("rumble " + Number(large) + " " + Number(small) + " " + std::to_string(length));
  }
  bool StopRumble() override { return Haptic("stop rumble"); }

 private:
  static std::string Pair(const TPoint& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
  // %g keeps six significant digits and drops trailing zeros: 0.5 gives "0.5", 2.0 gives "2" and
  // 1000000 gives "1e+06". Expected lines in tests must use this form.
  static std::string Number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
  }
  static std::string Tween(const TTween& t) {
    return Number(t.From()) + "->" + Number(t.To()) + " in " + Number(t.Duration());
  }
  // Joins the family and the values in argument order, so (1, 200, 3, 4) for "leftright" gives
  // "create leftright 1 200 3 4". effectId is not advanced, so repeated creates return the same id
  // until the test changes it.
  int32_t Effect(const char* family, std::initializer_list<int32_t> values) {
    std::string line = std::string("create ") + family;
    for (int32_t v : values) line += " " + std::to_string(v);
    calls.push_back(line);
    return effectId;
  }
  // The line is stored whatever the answer is, so a command that reports false can still be
  // checked in `calls`.
  bool Haptic(const std::string& line) {
    calls.push_back(line);
    return hapticResult;
  }
};

}  // namespace luatest

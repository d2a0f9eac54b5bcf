#pragma once
// The tween commands: startTween on a Lua variable and startObjectTween on
// an int, float or point field of a game object, handed to the game
// control's running tweens.
#include <cstdint>
#include <string>

#include "effects/tweens/easing.h"
#include "foundation/values/geometry.h"
#include "lua/commands/command_syntax.h"
#include "objectmodel/object_ref.h"

class CmdStartTween final : public TCommand {
 public:
  static constexpr const char* kName = "startTween";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  double duration_ = 0;
  double from_ = 0;
  double to_ = 0;
  TEasingFunction easing_ = nullptr;
  std::string variable_;
  bool repeat_ = false;
  bool reverseRepeat_ = false;
  // Accepted and kept; nothing runs it.
  std::string onFinish_;
};

class CmdStartObjectTween final : public TCommand {
 public:
  static constexpr const char* kName = "startObjectTween";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  double duration_ = 0;
  double from_ = 0;
  double to_ = 0;
  TPoint fromPoint_{0, 0};
  TPoint toPoint_{0, 0};
  bool pointForm_ = false;
  TEasingFunction easing_ = nullptr;
  TKesObjRef target_;
  int32_t field_ = 0;
  bool repeat_ = false;
  bool reverseRepeat_ = false;
};

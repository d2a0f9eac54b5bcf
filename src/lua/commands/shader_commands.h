#pragma once
// The shader commands: shaderCompile appends a script shader (source text,
// a "KSCBIN" pack or a built-in pack), shaderSetOptions sets the render
// passes, pass targets and transition shader, shaderUniform sets a uniform.
#include <cstdint>
#include <string>

#include "lua/commands/command_syntax.h"

// A script blend-factor number (zero, one, source colour, ... in the usual
// order) as a device blend code; anything else is one.
int16_t BlendCodeFromScript(int32_t number);

class CmdShaderCompile final : public TCommand {
 public:
  static constexpr const char* kName = "shaderCompile";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  std::string fragment_;
  std::string vertex_;
};

class CmdShaderSetOptions final : public TCommand {
 public:
  static constexpr const char* kName = "shaderSetOptions";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override { return true; }
};

class CmdShaderUniform final : public TCommand {
 public:
  static constexpr const char* kName = "shaderUniform";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override { return true; }
};

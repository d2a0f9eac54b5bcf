#pragma once
// Builds trees from source text with the built-in type keywords in place,
// and dumps them for the tables.
#include <gtest/gtest.h>

#include <string>

#include "foundation/log.h"
#include "tavro/compiler/tree_serialize.h"
#include "tavro/frontend/node_dump.h"
#include "tavro/frontend/tree_creator.h"
#include "tavro/parser/tavro_tokens.h"
#include "tavro/support/builtins_fixture.h"

class FrontendTest : public ::testing::Test {
 protected:
  TavroBuiltins builtins;
  CheckContext ctx;

  std::string Messages() const {
    std::string out;
    for (const CompileError& e : ctx.errors) out += e.message + "\n";
    return out;
  }
  // Written, read back and written again: the same bytes.
  static void ExpectRoundTrip(const INode* node, const std::string& source) {
    std::string first, second, error;
    ASSERT_TRUE(WriteNode(node, first, error)) << source << ": " << error;
    size_t pos = 0;
    INode* copy = nullptr;
    ASSERT_TRUE(ReadNode(first, pos, copy, error)) << source << ": " << error;
    EXPECT_EQ(pos, first.size()) << source;
    EXPECT_TRUE(WriteNode(copy, second, error)) << source << ": " << error;
    EXPECT_EQ(first, second) << source;
    delete copy;
  }
  // The text cut after each of its tokens, through the colouring, project
  // and snippet entries: no crash and no leak (the sanitizers watch), and
  // a build that fails says so in its check context.
  static void SurvivesEveryCut(const std::string& text) {
    const int32_t level = LogLevel;
    SetLogLevel(kLogWarning);
    for (const TavroTokenInfo& t : LexTavro(text).tokens) {
      if (t.type == kTavroEofType) continue;
      const std::string cut = text.substr(0, t.stop + 1);
      CheckContext colouring, project, snippet;
      CompileResult result;
      BuildColouringTrees(cut, colouring, result);
      DeleteCompileResult(result);
      if (!BuildProjectTrees(cut, project, result)) {
        EXPECT_FALSE(project.errors.empty()) << cut;
      }
      DeleteCompileResult(result);
      BlockNode* block = BuildSnippetTree(cut, snippet);
      if (block == nullptr) {
        EXPECT_FALSE(snippet.errors.empty()) << cut;
      }
      delete block;
    }
    SetLogLevel(level);
  }
  // The dump of a statement block.
  std::string Statements(const std::string& source) {
    ctx.errors.clear();
    SurvivesEveryCut(source);
    BlockNode* block = BuildSnippetTree(source, ctx);
    EXPECT_NE(block, nullptr) << source << "\n" << Messages();
    std::string out = tavro_dump::Dump(block);
    if (block != nullptr) ExpectRoundTrip(block, source);
    delete block;
    return out;
  }
  // The dump of one expression (the value of a return statement).
  std::string Expression(const std::string& source) {
    ctx.errors.clear();
    SurvivesEveryCut("return " + source + ";");
    BlockNode* block = BuildSnippetTree("return " + source + ";", ctx);
    EXPECT_NE(block, nullptr) << source << "\n" << Messages();
    if (block == nullptr) return "<no tree>";
    ExpectRoundTrip(block, source);
    std::string out = "<not one return>";
    if (block->statements.size() == 1 && block->statements[0]->kind == kReturnNode)
      out = tavro_dump::Dump(static_cast<ReturnNode*>(block->statements[0])->value);
    delete block;
    return out;
  }
  // The dump of a whole source text: classes, then enums, then extensions.
  std::string Declarations(const std::string& source) {
    ctx.errors.clear();
    SurvivesEveryCut(source);
    CompileResult result;
    EXPECT_TRUE(BuildProjectTrees(source, ctx, result)) << source << "\n" << Messages();
    std::string out;
    for (ClassDef* c : result.classes) {
      out += tavro_dump::Dump(c) + "\n";
      ExpectRoundTrip(c, source);
    }
    for (EnumDef* e : result.enums) {
      out += "enum " + e->name + " {";
      for (const EnumEntry& entry : e->entries) out += " " + entry.name + "=" + std::to_string(entry.value);
      out += " }\n";
    }
    for (ExtensionDef* x : result.extensions) {
      out += tavro_dump::Dump(x) + "\n";
      ExpectRoundTrip(x, source);
    }
    DeleteCompileResult(result);
    return out;
  }
};

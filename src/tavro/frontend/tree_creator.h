#pragma once
// Tavro source text to syntax trees: the entries of the editor-side front
// end, one per caller (project compile, snippet compile, colouring and
// diagnostics, the node graph's type and signature texts). No parser type
// appears here; the parse tree lives and dies inside each entry.
//
// Every entry reports syntax errors (lexer and parser) as records of
// severity 0 in the caller's check context, at the offending token's index,
// with a log line at level 2. No exception leaves an entry: a build that
// throws is a failed build with one log line and one error record.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/compiler/check_context.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/compiler/tree_serialize.h"
#include "tavro/containers/dictionary.h"

// How deep a parse tree may be before the visits: deeper text gives one
// error record and no tree. A syntax tree nests at most about twice as deep
// as its parse tree (an operator becomes a call of a member), so this keeps
// every built tree within what the stored form holds.
constexpr size_t kDefaultMaxParseDepth = kMaxStoredDepth / 2 - 8;

struct TavroBuildOptions {
  size_t maxParseDepth = kDefaultMaxParseDepth;
};

// One token of a build's complete token list (hidden ones and EOF
// included, index = position), with its place in the source bytes as the
// character stream decoded them (a skipped byte-order mark counted).
struct BuiltToken {
  int32_t type = 0;
  int32_t channel = 0;
  std::string text;
  int32_t line = 0;    // 1-based
  int32_t column = 0;  // 0-based, in characters
  // First and last character; last < first for an empty token (EOF).
  int64_t first = 0;
  int64_t last = -1;
  // Byte offset of the first character, and of the first byte of the last
  // character (0 for an empty token).
  int64_t firstByte = 0;
  int64_t lastByte = 0;
};

// Project compile: UTF-8 text, the collected token list, SLL prediction,
// the type table emptied. False (and `out` left empty) on any syntax error;
// true with the definitions, which the caller owns (DeleteCompileResult).
bool BuildProjectTrees(std::string_view text, CheckContext& ctx, CompileResult& out,
                       const TavroBuildOptions& options = {});
// The same, also handing back the token list (filled whenever the lexer ran).
bool BuildProjectTrees(std::string_view text, CheckContext& ctx, CompileResult& out, std::vector<BuiltToken>& tokens,
                       const TavroBuildOptions& options = {});
// Snippet compile of a statement block: null on a syntax error; the caller
// owns the block. The type table is kept.
BlockNode* BuildSnippetTree(std::string_view text, CheckContext& ctx, const TavroBuildOptions& options = {});
// Colouring and diagnostics: builds whatever tree error recovery leaves, so
// `out` may hold definitions after errors. False only when no tree could be
// built at all (too deep text, a failed build).
bool BuildColouringTrees(std::string_view text, CheckContext& ctx, CompileResult& out,
                         const TavroBuildOptions& options = {});
// The same, also handing back the token list, for the editor's colouring.
bool BuildColouringTrees(std::string_view text, CheckContext& ctx, CompileResult& out,
                         std::vector<BuiltToken>& tokens, const TavroBuildOptions& options = {});
// A node definition's type text (one character per byte, exact-ambiguity
// prediction); errors go into `ctx`, the type is built anyway.
bpType BuildTypeText(std::string_view text, CheckContext& ctx, const TavroBuildOptions& options = {});
// A node definition's signature text ("Name<T>(int, float)"): a FuncPtr
// record named by the callee; errors are not collected.
bpType BuildSignatureText(std::string_view text, const TavroBuildOptions& options = {});

// Each token's source line by token index, as the code generator's line
// table wants it: a node's first token then names its line in failure lines.
std::vector<int32_t> TokenLines(const std::vector<BuiltToken>& tokens);

// Deletes every definition of a result and empties it.
void DeleteCompileResult(CompileResult& result);

// The type each type reference's name token gave in the last builds, by
// token index: the colouring shows type names from it. Process-wide and
// unsynchronised: one build at a time.
Dictionary<int32_t, bpType>& TypeAtToken();

// Logs the current script stack trace at level 2 unless flag 0x40 is set.
// The trace comes from `formatTrace`: the run time that keeps the trace
// sits above this library (its FormatScriptStackTrace).
void LogScriptStackTrace(uint32_t flags, const std::function<std::string()>& formatTrace);

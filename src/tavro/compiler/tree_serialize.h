#pragma once
// The stored form of Tavro syntax trees: the node stream (kind byte, then the
// node's fields) and the code text that wraps it ("#", Base64 of a u32
// little-endian stream length followed by the zlib-packed stream). Stored
// trees are game data, so the reader treats every count, length and child
// as untrusted and refuses a damaged stream whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavro/compiler/syntax_node.h"

// The byte of an absent child or list entry.
constexpr uint8_t kNoNodeByte = 100;
// Deepest nesting of nodes and type records a stream may hold; every phase
// recurses over the tree, and this keeps them within the main thread's stack.
constexpr int32_t kMaxStoredDepth = 512;
// A count byte holds at most this many entries.
constexpr size_t kMaxStoredListSize = 255;

// Appends a child: the node's stored form, or kNoNodeByte for none. False,
// with `error` set, for a tree the format cannot hold (a list longer than
// kMaxStoredListSize, an absent initializer value or constructor-call
// argument, nesting deeper than kMaxStoredDepth); `out` then holds a partial
// stream.
bool WriteNode(const INode* node, std::string& out, std::string& error);
// Top-level nodes back to back.
bool WriteNodeStream(const std::vector<INode*>& nodes, std::string& out, std::string& error);

// Reads one child at `pos` and advances past it; a kind byte above the last
// kind (kNoNodeByte included) gives no node. False, with `error` set and
// nothing allocated left behind, when the stream is damaged.
bool ReadNode(const std::string& in, size_t& pos, INode*& node, std::string& error);
// Reads top-level nodes up to the end of `stream`; absent ones are dropped.
// On damage every node read is deleted and `nodes` is left as it was.
bool ReadNodeStream(const std::string& stream, std::vector<INode*>& nodes, std::string& error);

enum class CodeTextResult {
  kNoCode,    // empty, or not starting with "#"
  kUnpacked,  // the stream (or nodes) came out whole
  kDamaged,   // the packed data does not inflate to a readable stream
};

// Unwraps a code text into its node stream.
CodeTextResult UnpackCodeText(const std::string& text, std::string& stream);
// Packs a node stream into a code text; empty when compressing fails, so
// that no damaged text replaces a good one.
std::string PackCodeText(const std::string& stream);
// Unwraps and reads a code text; a damaged node stream counts as damaged
// packed data. `nodes` is only appended to when the result is kUnpacked.
CodeTextResult ReadCodeText(const std::string& text, std::vector<INode*>& nodes);
// The code text of a tree; false (see WriteNode) when the tree cannot be stored.
bool WriteCodeText(const std::vector<INode*>& nodes, std::string& text, std::string& error);

/*
 * Turns syntax trees into a compact byte stream and back, and wraps that stream as printable text:
 * a '#', then Base64 over a 4-byte length and zlib data. Writer and Reader walk a tree
 * recursively, one kind byte per node followed by its fields, and their two Fields switches must
 * agree on order and width because the bytes carry no field tags. Both count nesting against the
 * same depth limit and stop at the first failure, leaving a message in the caller's error string.
 * Text input passes through UnpackCodeText before any node is read; output is serialized
 * completely before PackCodeText compresses it.
 */
#include "tavro/compiler/tree_serialize.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "foundation/container/entry_codec.h"
#include "foundation/text/base64.h"
#include "tavro/compiler/statement_nodes.h"

namespace {

// ---- Writing ----

class Writer {
 public:
  // Both strings belong to the caller and must outlive the writer. Output is appended, so bytes
  // already in `out` stay in front, and a failed write leaves behind whatever was appended before
  // the failure.
  Writer(std::string& out, std::string& error) : out_(out), error_(error) {}

  void Raw(const void* data, size_t n) {
    // Grow in fixed steps; a larger append still succeeds.
    if (out_.capacity() < out_.size() + n) out_.reserve(out_.capacity() + 4096);
    out_.append(static_cast<const char*>(data), n);
  }
  void Byte(uint8_t v) { Raw(&v, 1); }
  void I32(int32_t v) {
    uint8_t b[4];
    // Lowest byte first, whatever the host's byte order. The shift works on the unsigned value, so
    // negative numbers keep their two's complement bits: 258 becomes 02 01 00 00 and -2 becomes FE
    // FF FF FF.
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(uint32_t(v) >> (8 * i));
    Raw(b, 4);
  }
  void I64(int64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(uint64_t(v) >> (8 * i));
    Raw(b, 8);
  }
  void F32(float v) {
    uint32_t bits;
    // Copying the bits avoids any numeric conversion, so NaN payloads and negative zero survive.
    // 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
    std::memcpy(&bits, &v, 4);
    I32(int32_t(bits));
  }
  void F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    I64(int64_t(bits));
  }
  void String(const std::string& s) {
    // The length is a 32-bit prefix and there is no terminator, so strings may contain zero bytes.
    // An empty string costs just the 4 length bytes.
    I32(int32_t(uint32_t(s.size())));
    Raw(s.data(), s.size());
  }
  // List sizes take one byte, and the check runs before the cast. Without it a list of 257 entries
  // would be stored with count 1, and the reader would take the remaining entries for the next
  // fields.
  bool Count(size_t n, const char* what) {
    if (n > kMaxStoredListSize) return Fail(std::string("list of more than 255 entries: ") + what);
    Byte(uint8_t(n));
    return true;
  }
  bool StringList(const std::vector<std::string>& list, const char* what) {
    if (!Count(list.size(), what)) return false;
    for (const std::string& s : list) String(s);
    return true;
  }
  // Layout is kind, argument count, arguments, name, reference flag. With no arguments and an
  // empty name that is 1 + 1 + 4 + 1 = 7 bytes, the minimum the reader divides by when it checks
  // argument counts; a change to this layout must change that 7 too.
  bool Type(const bpType* type) {
    // The format has no marker for a missing type, so a null pointer is written as a
    // default-constructed bpType. It therefore comes back as an ordinary type object and not as
    // null.
    if (type == nullptr) {
      static const bpType kEmpty;
      type = &kEmpty;
    }
    // Types and nodes share one depth counter: a type directly inside a node at depth 5 is itself
    // at depth 6. The reader counts the same way, so both sides reach the limit at the same place.
    if (++depth_ > kMaxStoredDepth) return Fail("nesting deeper than " + std::to_string(kMaxStoredDepth));
    Byte(uint8_t(int32_t(type->kind)));
    if (!Count(type->args.size(), "type arguments")) return false;
    for (const bpType& a : type->args) {
      if (!Type(&a)) return false;
    }
    String(type->name);
    Byte(type->isRef);
    // Reached only on success. The early returns leave the counter raised, which does no harm
    // because a failure ends the whole write and WriteNode builds a new Writer for its next tree.
    --depth_;
    return true;
  }
  bool Type(const bpType& type) { return Type(&type); }
  template <class T>
  bool List(const std::vector<T*>& list, const char* what) {
    if (!Count(list.size(), what)) return false;
    for (const T* n : list) {
      // Null entries are allowed here and become a kNoNodeByte, so the entries after them keep
      // their positions.
      if (!Node(n)) return false;
    }
    return true;
  }
  bool Node(const INode* node);
  bool Fail(std::string message) {
    // Replaces any earlier message, and returns false so that callers can write `return
    // Fail(...)`. The writer stops at its first failure, so one call is made per write.
    error_ = std::move(message);
    return false;
  }

 private:
  bool Fields(const INode* node);
  bool StringParts(const StringNode* s);
  const INode* StoredLambdaBody(const FunctionNode* f);

  std::string& out_;
  std::string& error_;
  int32_t depth_ = 0;
};

bool Writer::Node(const INode* node) {
  if (node == nullptr) {
    // An absent child takes this single byte and does not count towards the nesting depth.
    Byte(kNoNodeByte);
    return true;
  }
  // What nests deeper than the reader accepts would not read back.
  if (++depth_ > kMaxStoredDepth) return Fail("nesting deeper than " + std::to_string(kMaxStoredDepth));
  // The kind goes first because the reader must create the right node object before it can read
  // fields into it.
  Byte(uint8_t(node->kind));
  const bool written = Fields(node);
  --depth_;
  return written;
}

// A lowered interpolation wraps some parts in a call of a member of the part
// (a conversion to text); the stored form keeps the expression itself.
bool Writer::StringParts(const StringNode* s) {
  if (!Count(s->parts.size(), "string parts")) return false;
  for (size_t i = 0; i < s->parts.size(); ++i) {
    const INode* part = s->parts[i];
    // Unwraps only a part that is flagged as wrapped and has the expected shape, a call whose
    // callee is an IndexNode. For a part x lowered to x.member(), the callee's object is x, and x
    // is what gets written. A part of any other shape is written as it stands.
    if (s->isLowered && i < s->wrapped.size() && s->wrapped[i] && part != nullptr && part->kind == kFunctionCallNode) {
      const INode* callee = static_cast<const FunctionCallNode*>(part)->callee;
      if (callee != nullptr && callee->kind == kIndexNode) part = static_cast<const IndexNode*>(callee)->object;
    }
    if (!Node(part)) return false;
  }
  return true;
}

// A lambda turned into a closure keeps its source body in the inner copy that
// the closure class's last function ("Call") returns a call of.
const INode* Writer::StoredLambdaBody(const FunctionNode* f) {
  // Each test guards the next step down: last function of the closure class, its first statement,
  // the returned value, the call's callee, that callee's body. If a step is missing or of another
  // kind, the lambda has not been rewritten in this way and its own body is used.
  if (f->closureClass == nullptr || f->closureClass->functions.empty()) return f->body;
  const FunctionDef* call = f->closureClass->functions.back();
  if (call == nullptr || call->body == nullptr || call->body->statements.empty()) return f->body;
  const INode* first = call->body->statements.front();
  if (first == nullptr || first->kind != kReturnNode) return f->body;
  const INode* value = static_cast<const ReturnNode*>(first)->value;
  if (value == nullptr || value->kind != kFunctionCallNode) return f->body;
  const INode* callee = static_cast<const FunctionCallNode*>(value)->callee;
  if (callee == nullptr || callee->kind != kFunctionNode) return f->body;
  return static_cast<const FunctionNode*>(callee)->body;
}

// The sequence of calls in each case is the storage format. The && chains matter for this: they
// run left to right and stop at the first failure, so reordering operands reorders bytes. An
// IntNode with value 5 and isFloat 0 gives 05 00 00 00 00 after its kind byte. A new or moved
// field needs the same change in Reader::Fields.
bool Writer::Fields(const INode* node) {
  switch (node->kind) {
    case kIndexNode: {
      auto* n = static_cast<const IndexNode*>(node);
      if (!Node(n->object) || !Node(n->key)) return false;
      Byte(n->isMember);
      // This count is a full 32-bit number, unlike the one-byte counts that Count writes for other
      // lists, so no size limit is applied here.
      I32(int32_t(n->typeArguments.size()));
      for (const bpType& t : n->typeArguments) {
        if (!Type(t)) return false;
      }
      return true;
    }
    case kCapture: {
      auto* n = static_cast<const bpCapture*>(node);
      String(n->name);
      Byte(n->isCompound);
      I32(n->refMode);
      return true;
    }
    case kParam: {
      auto* n = static_cast<const bpParam*>(node);
      if (!Type(n->type)) return false;
      String(n->name);
      return true;
    }
    case kOverloadNode:
      return List(static_cast<const OverloadNode*>(node)->functions, "overloads");
    case kFunctionDef: {
      auto* n = static_cast<const FunctionDef*>(node);
      I32(n->specialKind);
      String(n->name);
      Byte(n->isVirtual);
      Byte(n->isOverride);
      Byte(n->isStatic);
      if (!List(n->params, "parameters")) return false;
      if (!Count(n->constructorCalls.size(), "constructor calls")) return false;
      for (const ConstructorCall& c : n->constructorCalls) {
        String(c.name);
        for (const INode* a : c.arguments) {
          // List would accept a null and store it as absent, but the reader rejects an absent
          // argument here, so the write fails now instead of producing a stream that cannot be
          // read.
          if (a == nullptr) return Fail("absent constructor-call argument");
        }
        if (!List(c.arguments, "constructor-call arguments")) return false;
      }
      return StringList(n->templateParams, "template parameters") && Type(n->returnType) && Node(n->body);
    }
    case kVariableDef: {
      auto* n = static_cast<const VariableDef*>(node);
      if (!Type(n->type)) return false;
      String(n->name);
      if (!Node(n->initializer)) return false;
      Byte(n->isStatic);
      I32(n->refMode);
      Byte(n->isConstructorParam);
      return true;
    }
    case kFieldDef: {
      auto* n = static_cast<const FieldDef*>(node);
      if (!Type(n->type)) return false;
      String(n->name);
      Byte(n->isVirtual);
      Byte(n->isOverride);
      Byte(n->isStatic);
      Byte(n->isAutoProperty);
      Byte(n->isReadOnly);
      return Node(n->getter) && Node(n->setter);
    }
    case kIFunctionDef: {
      auto* n = static_cast<const IFunctionDef*>(node);
      String(n->name);
      return List(n->params, "parameters") && Type(n->returnType);
    }
    case kClassDef: {
      auto* n = static_cast<const ClassDef*>(node);
      String(n->name);
      Byte(n->isInterface);
      return List(n->interfaceFunctions, "interface functions") && List(n->properties, "properties") &&
             List(n->fields, "fields") && List(n->functions, "functions") && Node(n->constructors) &&
             Node(n->destructor) && Node(n->staticConstructor) && Node(n->staticDestructor) &&
             StringList(n->baseNames, "base names") && StringList(n->templateParams, "template parameters");
    }
    case kStringNode: {
      auto* n = static_cast<const StringNode*>(node);
      String(n->text);
      return StringParts(n) && StringList(n->formats, "formats");
    }
    case kBoolNode:
      Byte(static_cast<const BoolNode*>(node)->value);
      return true;
    case kIntNode: {
      auto* n = static_cast<const IntNode*>(node);
      I32(n->value);
      Byte(n->isFloat);
      return true;
    }
    case kCharNode:
      I32(static_cast<const CharNode*>(node)->value);
      return true;
    case kFloatNode:
      F32(static_cast<const FloatNode*>(node)->value);
      return true;
    case kVarDefNode: {
      auto* n = static_cast<const VarDefNode*>(node);
      if (!Type(n->type)) return false;
      String(n->name);
      if (!Node(n->initializer)) return false;
      I32(n->refMode);
      return true;
    }
    case kVarNode: {
      auto* n = static_cast<const VarNode*>(node);
      String(n->name);
      Byte(n->isRef);
      return true;
    }
    case kFunctionCallNode: {
      auto* n = static_cast<const FunctionCallNode*>(node);
      return Node(n->callee) && List(n->arguments, "arguments");
    }
    case kFunctionNode: {
      auto* n = static_cast<const FunctionNode*>(node);
      // The body is taken through StoredLambdaBody, so a lambda already turned into a closure is
      // stored in its source form. The closure class itself is not written.
      return Node(StoredLambdaBody(n)) && List(n->params, "parameters") && List(n->captures, "captures") &&
             Type(n->returnType);
    }
    case kSwitchNode: {
      auto* n = static_cast<const SwitchNode*>(node);
      // The number of cases is written once here for the value lists and again by List for the
      // bodies. The reader compares the two counts.
      if (!Node(n->subject) || !Count(n->caseValues.size(), "cases")) return false;
      for (const std::vector<INode*>& values : n->caseValues) {
        if (!List(values, "case values")) return false;
      }
      return List(n->caseBodies, "case bodies") && Node(n->defaultBody);
    }
    case kMapConstructor: {
      auto* n = static_cast<const MapConstructor*>(node);
      return List(n->keys, "map keys") && List(n->values, "map values");
    }
    case kArrayConstructor:
      return List(static_cast<const ArrayConstructor*>(node)->elements, "array elements");
    case kReturnNode:
      return Node(static_cast<const ReturnNode*>(node)->value);
    case kBlockNode:
      return List(static_cast<const BlockNode*>(node)->statements, "statements");
    case kBreakNode:
    case kContinueNode:
    case kNullNode:
    case kLocalNode:
      return true;
    case kWhileNode: {
      auto* n = static_cast<const WhileNode*>(node);
      if (!Node(n->condition) || !Node(n->body)) return false;
      Byte(n->isDoWhile);
      return true;
    }
    case kBranchNode: {
      auto* n = static_cast<const BranchNode*>(node);
      return Node(n->condition) && Node(n->thenBlock) && Node(n->elseBlock);
    }
    case kRangeNode: {
      auto* n = static_cast<const RangeNode*>(node);
      I32(n->rangeKind);
      // `to` precedes `from` in the stream, and the reader follows the same order. Swapping them
      // on one side would silently reverse stored ranges, since both are plain nodes with no kind
      // check.
      return Node(n->to) && Node(n->from);
    }
    case kForeachNode: {
      auto* n = static_cast<const ForeachNode*>(node);
      String(n->variable);
      return Node(n->collection) && Node(n->body);
    }
    case kForNode: {
      auto* n = static_cast<const ForNode*>(node);
      return List(n->init, "for initializers") && Node(n->condition) && Node(n->step) && Node(n->body);
    }
    case kAssignNode: {
      auto* n = static_cast<const AssignNode*>(node);
      // The assigned value comes before the target; as with ranges, a mismatch between writer and
      // reader would go unnoticed while reading.
      return Node(n->value) && Node(n->target);
    }
    case kNewNode: {
      auto* n = static_cast<const NewNode*>(node);
      if (!Type(n->type) || !List(n->arguments, "arguments") || !Count(n->initializers.size(), "initializers")) {
        return false;
      }
      for (const NamedInitializer& i : n->initializers) {
        if (i.value == nullptr) return Fail("absent initializer value");
        String(i.name);
        if (!Node(i.value)) return false;
      }
      return true;
    }
    case kIsNode:
    case kAsNode: {
      // Both kinds are handled through VarDefNode but have their own layout: the name comes before
      // the type and refMode is not stored, so this case cannot be merged with kVarDefNode.
      auto* n = static_cast<const VarDefNode*>(node);
      String(n->name);
      return Type(n->type) && Node(n->initializer);
    }
    case kTernaryNode: {
      auto* n = static_cast<const TernaryNode*>(node);
      return Node(n->condition) && Node(n->thenValue) && Node(n->elseValue);
    }
    case kNewClassNode:
      return Node(static_cast<const NewClassNode*>(node)->classDef);
    case kOptNode: {
      auto* n = static_cast<const OptNode*>(node);
      return Node(n->value) && Node(n->fallback);
    }
    case kDoubleNode:
      F64(static_cast<const DoubleNode*>(node)->value);
      return true;
    case kExtensionDef: {
      auto* n = static_cast<const ExtensionDef*>(node);
      String(n->name);
      return List(n->functions, "functions");
    }
    case kInt64Node:
      I64(static_cast<const Int64Node*>(node)->value);
      return true;
    default:
      return Fail("node of unknown kind " + std::to_string(node->kind));
  }
}

// ---- Reading ----

// Children are stored into their fields as soon as they are read, so that
// deleting a partly read node frees everything read so far.
class Reader {
 public:
  // The position is the caller's variable and moves forward as values are consumed. After a
  // successful read it stands on the first byte behind the value, which is how ReadNodeStream
  // finds the next tree.
  Reader(const std::string& in, size_t& pos, std::string& error) : in_(in), pos_(pos), error_(error) {}

  bool Fail(const std::string& message) {
    // Keeps the first message, the one closest to the cause, and adds the offset reached. This
    // relies on the error string being cleared before reading starts, as ReadNode does.
    if (error_.empty()) error_ = message + " at byte " + std::to_string(pos_);
    return false;
  }
  bool Raw(void* data, size_t n) {
    // Comparing the remaining bytes with n avoids an overflow in pos_ + n, and testing pos_ first
    // keeps the subtraction from wrapping. At position 8 of a 10-byte stream a 4-byte read fails,
    // since 2 < 4, and the position does not move.
    if (pos_ > in_.size() || in_.size() - pos_ < n) return Fail("stream ends inside a value");
    std::memcpy(data, in_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  bool Byte(uint8_t& v) { return Raw(&v, 1); }
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Raw(b, 4)) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = int32_t(u);
    return true;
  }
  bool I64(int64_t& v) {
    uint32_t lo, hi;
    if (!U32(lo) || !U32(hi)) return false;
    // The low half is stored first. The high half is widened to 64 bits before the shift, because
    // shifting a 32-bit value by 32 is undefined.
    v = int64_t(uint64_t(hi) << 32 | lo);
    return true;
  }
  bool F32(float& v) {
    uint32_t bits;
    if (!U32(bits)) return false;
    std::memcpy(&v, &bits, 4);
    return true;
  }
  bool F64(double& v) {
    int64_t bits;
    if (!I64(bits)) return false;
    std::memcpy(&v, &bits, 8);
    return true;
  }
  bool String(std::string& s) {
    uint32_t length;
    if (!U32(length)) return false;
    // The length is compared with the bytes left before anything is allocated, so a damaged prefix
    // cannot cause a huge allocation. The subtraction cannot wrap because U32 has just succeeded,
    // which means pos_ is within the stream.
    if (in_.size() - pos_ < length) return Fail("string longer than the stream");
    s.assign(in_.data() + pos_, length);
    pos_ += length;
    return true;
  }
  bool StringList(std::vector<std::string>& list) {
    uint8_t count;
    if (!Byte(count)) return false;
    for (uint8_t i = 0; i < count; ++i) {
      list.emplace_back();
      if (!String(list.back())) return false;
    }
    return true;
  }
  bool Type(bpType& type) {
    if (!Enter()) return false;
    uint8_t kind, count;
    if (!Byte(kind) || !Byte(count)) return false;
    type.kind = TypeKind(kind);
    // Each argument takes at least 7 bytes.
    if ((in_.size() - pos_) / 7 < count) return Fail("type-argument count beyond the stream");
    type.args.resize(count);
    for (bpType& a : type.args) {
      if (!Type(a)) return false;
    }
    if (!String(type.name) || !Byte(type.isRef)) return false;
    --depth_;
    return true;
  }
  // For nodes that hold their type by pointer. A type the node already has is deleted first, and
  // the new one is stored in the field before it is read, so it belongs to the node even if
  // reading fails halfway.
  bool FreshType(bpType*& type) {
    delete type;
    type = new bpType();
    return Type(*type);
  }

  bool Node(INode*& node);
  bool List(std::vector<INode*>& list) {
    uint8_t count;
    if (!Byte(count)) return false;
    for (uint8_t i = 0; i < count; ++i) {
      // The slot is added before the child is read into it. The reference stays valid during the
      // recursion because nested nodes fill their own lists, not this one. A null slot may remain,
      // since absent entries are allowed here.
      list.push_back(nullptr);
      if (!Node(list.back())) return false;
    }
    return true;
  }
  // A child of a declared class: absent, or a node of exactly that kind.
  template <class T>
  bool Typed(T*& child, int32_t kind, const char* field) {
    INode* node = nullptr;
    if (!Node(node)) return false;
    // The kind must be checked before the static_cast, which verifies nothing itself. A node of
    // the wrong kind is not yet attached to a parent, so it has to be deleted here.
    if (node != nullptr && node->kind != kind) {
      delete node;
      return Fail(std::string("wrong kind of node for ") + field);
    }
    child = static_cast<T*>(node);
    return true;
  }
  // A block child that stored trees of the original tool may also hold as
  // one bare node of kind `bare` (an else-if chain's next branch, an arrow
  // getter's return): that node is wrapped in a block of its own span, the
  // shape the source front end builds.
  bool BlockOrBare(BlockNode*& child, int32_t bare, const char* field) {
    INode* node = nullptr;
    if (!Node(node)) return false;
    // An absent child stays null and a block passes through unchanged. For `else if`, the bare
    // BranchNode becomes the only statement of a new block. Writing such a tree again stores the
    // block, so the bytes can differ from those that were read.
    if (node != nullptr && node->kind != kBlockNode) {
      if (node->kind != bare) {
        delete node;
        return Fail(std::string("wrong kind of node for ") + field);
      }
      auto* block = new BlockNode(node->span);
      block->statements.push_back(node);
      node = block;
    }
    child = static_cast<BlockNode*>(node);
    return true;
  }
  // A list of declarations: every entry present and of that kind.
  template <class T>
  bool TypedList(std::vector<T*>& list, int32_t kind, const char* field) {
    uint8_t count;
    if (!Byte(count)) return false;
    for (uint8_t i = 0; i < count; ++i) {
      T* child = nullptr;
      if (!Typed(child, kind, field)) return false;
      // Code that uses these lists receives typed pointers without null entries. There is nothing
      // to free at this point because the child is null.
      if (child == nullptr) return Fail(std::string("absent entry in ") + field);
      list.push_back(child);
    }
    return true;
  }

 private:
  // Called once for each type and each created node, with the matching decrement on the caller's
  // success path. The limit bounds the recursion, so deeply nested input ends in an error and not
  // in an exhausted stack.
  bool Enter() {
    if (++depth_ > kMaxStoredDepth) return Fail("nesting deeper than " + std::to_string(kMaxStoredDepth));
    return true;
  }
  bool Fields(INode* node);

  const std::string& in_;
  size_t& pos_;
  std::string& error_;
  int32_t depth_ = 0;
};

bool Reader::Node(INode*& node) {
  // The caller's pointer is null unless the whole node is read, so a failed read never exposes a
  // partly filled tree. Until then the node is held by `created` and deleted on each failure path.
  node = nullptr;
  uint8_t kind;
  if (!Byte(kind)) return false;
  INode* created = CreateNodeByKind(kind);
  // A kind byte for which CreateNodeByKind returns null counts as an absent child. That is a
  // successful read of one byte, not an error.
  if (created == nullptr) return true;
  if (!Enter()) {
    delete created;
    return false;
  }
  if (!Fields(created)) {
    delete created;
    return false;
  }
  --depth_;
  node = created;
  return true;
}

// Mirror of Writer::Fields: every case must consume exactly what the writer produced, in the same
// order, or all later values are misread. It also checks relations between fields, such as lists
// of equal length. On failure it just returns false; Node deletes the partly read node.
bool Reader::Fields(INode* node) {
  switch (node->kind) {
    case kIndexNode: {
      auto* n = static_cast<IndexNode*>(node);
      int32_t count;
      if (!Node(n->object) || !Node(n->key) || !Byte(n->isMember) || !I32(count)) return false;
      // When isMember is set, the key holds the member's name as a StringNode. Checking it here
      // gives later code a fixed kind to rely on.
      if (n->isMember && (n->key == nullptr || n->key->kind != kStringNode)) {
        return Fail("member key is not a string");
      }
      // The sign is tested before the cast, since a negative count would turn into a huge unsigned
      // one. The 32-bit count is then bounded by the input: with 700 bytes left, more than 100
      // type arguments are refused before the resize.
      if (count < 0 || (in_.size() - pos_) / 7 < uint32_t(count)) return Fail("type-argument count beyond the stream");
      n->typeArguments.resize(size_t(count));
      for (bpType& t : n->typeArguments) {
        if (!Type(t)) return false;
      }
      return true;
    }
    case kCapture: {
      auto* n = static_cast<bpCapture*>(node);
      return String(n->name) && Byte(n->isCompound) && I32(n->refMode);
    }
    case kParam: {
      auto* n = static_cast<bpParam*>(node);
      return Type(n->type) && String(n->name);
    }
    case kOverloadNode:
      return TypedList(static_cast<OverloadNode*>(node)->functions, kFunctionDef, "overloads");
    case kFunctionDef: {
      auto* n = static_cast<FunctionDef*>(node);
      uint8_t calls;
      if (!I32(n->specialKind) || !String(n->name) || !Byte(n->isVirtual) || !Byte(n->isOverride) ||
          !Byte(n->isStatic) || !TypedList(n->params, kParam, "parameters") || !Byte(calls)) {
        return false;
      }
      for (uint8_t i = 0; i < calls; ++i) {
        // The entry is added before its contents are read, so arguments read before a failure are
        // already held by the node being deleted.
        n->constructorCalls.emplace_back();
        ConstructorCall& c = n->constructorCalls.back();
        if (!String(c.name) || !List(c.arguments)) return false;
        for (INode* a : c.arguments) {
          if (a == nullptr) return Fail("absent constructor-call argument");
        }
      }
      return StringList(n->templateParams) && Type(n->returnType) && BlockOrBare(n->body, kReturnNode, "function body");
    }
    case kVariableDef: {
      auto* n = static_cast<VariableDef*>(node);
      return FreshType(n->type) && String(n->name) && Node(n->initializer) && Byte(n->isStatic) && I32(n->refMode) &&
             Byte(n->isConstructorParam);
    }
    case kFieldDef: {
      auto* n = static_cast<FieldDef*>(node);
      return Type(n->type) && String(n->name) && Byte(n->isVirtual) && Byte(n->isOverride) && Byte(n->isStatic) &&
             Byte(n->isAutoProperty) && Byte(n->isReadOnly) && Typed(n->getter, kFunctionDef, "getter") &&
             Typed(n->setter, kFunctionDef, "setter");
    }
    case kIFunctionDef: {
      auto* n = static_cast<IFunctionDef*>(node);
      return String(n->name) && TypedList(n->params, kParam, "parameters") && Type(n->returnType);
    }
    case kClassDef: {
      auto* n = static_cast<ClassDef*>(node);
      // This flag has no place in the stream, so it is set here for each class that is read.
      n->isBuiltIn = 0;
      return String(n->name) && Byte(n->isInterface) &&
             TypedList(n->interfaceFunctions, kIFunctionDef, "interface functions") &&
             TypedList(n->properties, kFieldDef, "properties") && TypedList(n->fields, kVariableDef, "fields") &&
             TypedList(n->functions, kFunctionDef, "functions") &&
             Typed(n->constructors, kOverloadNode, "constructors") &&
             Typed(n->destructor, kFunctionDef, "destructor") &&
             Typed(n->staticConstructor, kFunctionDef, "static constructor") &&
             Typed(n->staticDestructor, kFunctionDef, "static destructor") && StringList(n->baseNames) &&
             StringList(n->templateParams);
    }
    case kStringNode: {
      auto* n = static_cast<StringNode*>(node);
      return String(n->text) && List(n->parts) && StringList(n->formats);
    }
    case kBoolNode:
      return Byte(static_cast<BoolNode*>(node)->value);
    case kIntNode: {
      auto* n = static_cast<IntNode*>(node);
      return I32(n->value) && Byte(n->isFloat);
    }
    case kCharNode:
      return I32(static_cast<CharNode*>(node)->value);
    case kFloatNode:
      return F32(static_cast<FloatNode*>(node)->value);
    case kVarDefNode: {
      auto* n = static_cast<VarDefNode*>(node);
      return FreshType(n->type) && String(n->name) && Node(n->initializer) && I32(n->refMode);
    }
    case kVarNode: {
      auto* n = static_cast<VarNode*>(node);
      if (!String(n->name) || !Byte(n->isRef)) return false;
      // isWritten is not stored. It is derived from the reference flag, so a variable read as a
      // reference also counts as written.
      n->isWritten = n->isRef;
      return true;
    }
    case kFunctionCallNode: {
      auto* n = static_cast<FunctionCallNode*>(node);
      return Node(n->callee) && List(n->arguments);
    }
    case kFunctionNode: {
      auto* n = static_cast<FunctionNode*>(node);
      return Node(n->body) && TypedList(n->params, kParam, "parameters") &&
             TypedList(n->captures, kCapture, "captures") && Type(n->returnType);
    }
    case kSwitchNode: {
      auto* n = static_cast<SwitchNode*>(node);
      uint8_t cases;
      if (!Node(n->subject) || !Byte(cases)) return false;
      for (uint8_t i = 0; i < cases; ++i) {
        n->caseValues.emplace_back();
        if (!List(n->caseValues.back())) return false;
      }
      if (!TypedList(n->caseBodies, kBlockNode, "case bodies")) return false;
      // Case values and bodies are used pairwise.
      if (n->caseBodies.size() != n->caseValues.size()) return Fail("case bodies do not match the cases");
      return Typed(n->defaultBody, kBlockNode, "default body");
    }
    case kMapConstructor: {
      auto* n = static_cast<MapConstructor*>(node);
      if (!List(n->keys) || !List(n->values)) return false;
      // Keys and values are stored as two separate lists with their own counts, so a mismatch can
      // only be seen once both are read.
      if (n->keys.size() != n->values.size()) return Fail("map keys do not match its values");
      return true;
    }
    case kArrayConstructor:
      return List(static_cast<ArrayConstructor*>(node)->elements);
    case kReturnNode:
      return Node(static_cast<ReturnNode*>(node)->value);
    case kBlockNode:
      return List(static_cast<BlockNode*>(node)->statements);
    case kBreakNode:
    case kContinueNode:
    case kNullNode:
    case kLocalNode:
      return true;
    case kWhileNode: {
      auto* n = static_cast<WhileNode*>(node);
      return Node(n->condition) && Node(n->body) && Byte(n->isDoWhile);
    }
    case kBranchNode: {
      auto* n = static_cast<BranchNode*>(node);
      return Node(n->condition) && Typed(n->thenBlock, kBlockNode, "then block") &&
             BlockOrBare(n->elseBlock, kBranchNode, "else block");
    }
    case kRangeNode: {
      auto* n = static_cast<RangeNode*>(node);
      return I32(n->rangeKind) && Node(n->to) && Node(n->from);
    }
    case kForeachNode: {
      auto* n = static_cast<ForeachNode*>(node);
      return String(n->variable) && Node(n->collection) && Node(n->body);
    }
    case kForNode: {
      auto* n = static_cast<ForNode*>(node);
      return List(n->init) && Node(n->condition) && Node(n->step) && Node(n->body);
    }
    case kAssignNode: {
      auto* n = static_cast<AssignNode*>(node);
      return Node(n->value) && Node(n->target);
    }
    case kNewNode: {
      auto* n = static_cast<NewNode*>(node);
      uint8_t count;
      if (!Type(n->type) || !List(n->arguments) || !Byte(count)) return false;
      for (uint8_t i = 0; i < count; ++i) {
        n->initializers.emplace_back();
        NamedInitializer& init = n->initializers.back();
        if (!String(init.name) || !Node(init.value)) return false;
        if (init.value == nullptr) return Fail("absent initializer value");
      }
      return true;
    }
    case kIsNode:
    case kAsNode: {
      auto* n = static_cast<VarDefNode*>(node);
      return String(n->name) && FreshType(n->type) && Node(n->initializer);
    }
    case kTernaryNode: {
      auto* n = static_cast<TernaryNode*>(node);
      return Node(n->condition) && Node(n->thenValue) && Node(n->elseValue);
    }
    case kNewClassNode:
      return Typed(static_cast<NewClassNode*>(node)->classDef, kClassDef, "class expression");
    case kOptNode: {
      auto* n = static_cast<OptNode*>(node);
      return Node(n->value) && Node(n->fallback);
    }
    case kDoubleNode:
      return F64(static_cast<DoubleNode*>(node)->value);
    case kExtensionDef: {
      auto* n = static_cast<ExtensionDef*>(node);
      return String(n->name) && TypedList(n->functions, kFunctionDef, "functions");
    }
    case kInt64Node:
      return I64(static_cast<Int64Node*>(node)->value);
    default:
      return Fail("node of unknown kind");
  }
}

}  // namespace

bool WriteNode(const INode* node, std::string& out, std::string& error) {
  // A message from an earlier call is dropped first, so a non-empty error afterwards comes from
  // this tree. The tree's bytes are appended to `out`, including a partial tree if writing fails.
  error.clear();
  return Writer(out, error).Node(node);
}

// Trees simply follow one another, with no count and no separator; the reader stops when the bytes
// run out. On failure `out` still holds the trees written before the bad one.
bool WriteNodeStream(const std::vector<INode*>& nodes, std::string& out, std::string& error) {
  for (const INode* n : nodes) {
    if (!WriteNode(n, out, error)) return false;
  }
  return true;
}

bool ReadNode(const std::string& in, size_t& pos, INode*& node, std::string& error) {
  error.clear();
  return Reader(in, pos, error).Node(node);
}

bool ReadNodeStream(const std::string& stream, std::vector<INode*>& nodes, std::string& error) {
  // Trees are collected here first and reach the caller's list only when the whole stream has been
  // read. If the third tree is damaged, the first two are deleted and `nodes` is unchanged.
  std::vector<INode*> read;
  size_t pos = 0;
  // Each successful read consumes at least the kind byte, so the loop ends. An empty stream
  // succeeds and adds nothing.
  while (pos < stream.size()) {
    INode* node = nullptr;
    if (!ReadNode(stream, pos, node, error)) {
      DeleteNodes(read);
      return false;
    }
    // Absent top-level entries are dropped, so a list written with a null in it comes back
    // shorter.
    if (node != nullptr) read.push_back(node);
  }
  nodes.insert(nodes.end(), read.begin(), read.end());
  return true;
}

CodeTextResult UnpackCodeText(const std::string& text, std::string& stream) {
  // Text without the leading '#' is reported as having no code, which lets callers tell it apart
  // from code that is present but damaged.
  if (text.empty() || text[0] != '#') return CodeTextResult::kNoCode;
  const std::string packed = Base64Decode(text.substr(1));
  if (packed.size() < 4) return CodeTextResult::kDamaged;
  // The first four bytes give the unpacked size, lowest byte first: 2C 01 00 00 means 300. The
  // uint8_t casts keep bytes of 0x80 and above from being sign-extended, and the 64-bit type
  // leaves room for the ratio check below.
  const uint64_t length = uint64_t(uint8_t(packed[0])) | uint64_t(uint8_t(packed[1])) << 8 |
                          uint64_t(uint8_t(packed[2])) << 16 | uint64_t(uint8_t(packed[3])) << 24;
  const uint64_t packedSize = packed.size() - 4;
  // Deflate cannot shrink further than this; a larger claim is damage, refused before allocating.
  if (length > entry_codec::kMaxInflateRatio * packedSize) return CodeTextResult::kDamaged;
  std::string out(size_t(length), '\0');
  uLongf got = uLongf(length);
  // uncompress wants a non-null destination even for an empty stream.
  Bytef spare = 0;
  Bytef* dest = length == 0 ? &spare : reinterpret_cast<Bytef*>(out.data());
  const int rc = uncompress(dest, &got, reinterpret_cast<const Bytef*>(packed.data() + 4), uLong(packedSize));
  // uncompress fails if the data needs more room than claimed, but it returns Z_OK when the data
  // is shorter. Without the size comparison such a stream would be accepted with zero bytes at its
  // end. The caller's `stream` is assigned only after this test.
  if (rc != Z_OK || got != length) return CodeTextResult::kDamaged;
  stream = std::move(out);
  return CodeTextResult::kUnpacked;
}

std::string PackCodeText(const std::string& stream) {
  uLongf bound = compressBound(uLong(stream.size()));
  // Reserves the 4 header bytes plus zlib's worst case, so compress2 cannot run out of room. It
  // then sets `bound` to the size really used, and the resize below cuts off the rest.
  std::string packed(4 + size_t(bound), '\0');
  const uint32_t length = uint32_t(stream.size());
  for (int i = 0; i < 4; ++i) packed[size_t(i)] = char(uint8_t(length >> (8 * i)));
  static const Bytef kEmpty = 0;
  const Bytef* source = stream.empty() ? &kEmpty : reinterpret_cast<const Bytef*>(stream.data());
  if (compress2(reinterpret_cast<Bytef*>(packed.data() + 4), &bound, source, uLong(stream.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    return std::string();
  packed.resize(4 + size_t(bound));
  return "#" + Base64Encode(packed.data(), int32_t(packed.size()));
}

// A bad wrapper and a bad tree inside a good wrapper both give kDamaged, and the reader's detailed
// message is dropped. New nodes are added to `nodes` only when the result is kUnpacked.
CodeTextResult ReadCodeText(const std::string& text, std::vector<INode*>& nodes) {
  std::string stream;
  const CodeTextResult result = UnpackCodeText(text, stream);
  if (result != CodeTextResult::kUnpacked) return result;
  std::string error;
  return ReadNodeStream(stream, nodes, error) ? CodeTextResult::kUnpacked : CodeTextResult::kDamaged;
}

// Serializes into a local stream and packs that, so `text` keeps its old value if either step
// fails. Partial bytes from a failed WriteNodeStream are discarded with the local string.
bool WriteCodeText(const std::vector<INode*>& nodes, std::string& text, std::string& error) {
  std::string stream;
  if (!WriteNodeStream(nodes, stream, error)) return false;
  std::string packed = PackCodeText(stream);
  if (packed.empty()) {
    error = "compressing code failed";
    return false;
  }
  text = std::move(packed);
  return true;
}

#pragma once
// One block of a visual script as the editor sees it: its kind, pins with
// their language types, connections to other blocks' pins and the literal
// values of its inputs. Read from and written to the three fields of a
// `Blocks` object; the pins come from the kind and the type and signature
// texts, resolved against the compiler's class tables.
#include <rapidjson/fwd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objectmodel/object_id.h"
#include "objectmodel/object_ref.h"
#include "tavro/compiler/type_record.h"

// Pin type kinds of their own: a link pin joins a member block to its
// owner, a flow pin orders statement blocks. Every other kind is a data pin.
constexpr TypeKind kLinkPin = TypeKind::Infer;
constexpr TypeKind kFlowPin = TypeKind::Placeholder;

// Pin ids below this name inputs, the others outputs (id - kFirstOutputPin).
constexpr int32_t kFirstOutputPin = 1000;
// The most repeated parts a block may have; a stored count outside 0 to this
// refuses its element rather than asking for that many pins.
constexpr int32_t kMaxBlockCount = 1024;

struct BlockPin {
  std::string name;
  bpType type;
};

struct BlockConnection {
  int32_t pin = 0;  // this block's pin: an input or an output by the list
  TKesObjRef block;
  int32_t targetPin = 0;
};

struct BlockPinValue {
  int32_t valueKind = 0;  // 4 bool, 5 int, 6 char, 7 float, 8 double, 11 string, 12 null object
  union {
    uint8_t boolValue;
    int32_t intValue;
    float floatValue;
    double doubleValue = 0.0;
  };
  std::string stringValue;
  int32_t pin = 0;
  std::string text;  // as shown to the user
};

class BlockDefinition {
 public:
  int32_t count = 0;
  std::vector<BlockPin> inputs;
  std::vector<BlockPin> outputs;
  std::vector<BlockConnection> inputConnections;
  std::vector<BlockConnection> outputConnections;
  std::vector<std::unique_ptr<BlockPinValue>> values;
  std::string classText;
  std::string funcText;
  std::vector<std::string> names;
  int32_t kind = 0;
  bpType type;
  bpType elementType;

  // Reads the block's kind, links and configuration. A configuration that
  // does not load (does not parse, or no node object of it reads) is logged
  // at Info and changes nothing: false.
  bool Load(const TKesObjRef& block);
  // The configuration text of this definition; `links` gains the blocks
  // that the connections refer to.
  void Save(std::string& out, std::vector<TObjectId>& links) const;
  // Applies every node object of the text in order; false (nothing changed)
  // when the text is empty, does not parse or has trailing text.
  bool ParseConfig(const std::string& text, const TKesObjRefList& links);
  // One node object; false when a member has the wrong type or the count is
  // out of range, and then nothing is changed.
  bool ReadElement(const rapidjson::Value& node, const TKesObjRefList& links);
  void WriteElement(rapidjson::Value& node, rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator,
                    std::vector<TObjectId>& links) const;

  // Null for an id or index without a pin.
  const BlockPin* GetPin(int32_t id) const;
  const BlockPin* GetInput(int32_t index) const;
  const BlockPin* GetOutput(int32_t index) const;
  int32_t GetInputCount() const { return static_cast<int32_t>(inputs.size()); }
  int32_t GetOutputCount() const { return static_cast<int32_t>(outputs.size()); }
  const std::vector<BlockPin>& GetInputs() const { return inputs; }
  const std::vector<BlockPin>& GetOutputs() const { return outputs; }

  bool AcceptsLiteral(int32_t input) const;
  BlockPinValue* FindPinValue(int32_t input) const;
  // The pin's first value, made with the default literal of its type when
  // there is none; null when the pin takes no literal.
  BlockPinValue* GetPinValue(int32_t input);
  const std::string* GetPinValueText(int32_t input);
  void RefreshPinValueText(int32_t input);
  bool IsInputConnected(int32_t pin) const;
  bool IsOutputConnected(int32_t pin) const;
};

// The default literal of a type kind for an input; null for kinds that take none.
std::unique_ptr<BlockPinValue> CreatePinValue(int32_t pin, TypeKind kind);
// The value as shown on its pin.
void UpdateValueText(BlockPinValue& value, const BlockPin& pin);

// Replaces the pins from the kind, count, class text and func text; the
// type (and for a foreach block the element type and loop name) with them.
void BuildPins(BlockDefinition& definition);
// A type text: "enum", "" (any), an optional "ref " and a type. Syntax
// errors are logged at Info, one line each.
bpType ParseTypeText(const std::string& text);
// A signature text "Name<T>(int, float)": a FuncPtr named by the callee
// whose arguments are the listed types; "" gives any.
bpType ParseSignatureText(const std::string& text);

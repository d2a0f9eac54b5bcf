// Reading and writing a block's configuration text, and its pin values.
// The text is JSON with every double quote stored as a single quote.
#include "tavro/frontend/block_definition.h"

#include <rapidjson/error/en.h>

#include <cmath>
#include <cstdio>

#include "foundation/log.h"
#include "foundation/text/json_document.h"
#include "foundation/text/json_reads.h"
#include "schema/game_ids.h"
#include "tavro/compiler/declaration_nodes.h"

namespace {

using kes_json::Member;

// A null pointer stands for an absent member and passes, so callers still have to choose the
// default. A number written as 1.0 or lying outside 32 bits is not an Int to RapidJSON and fails.
bool IsInt(const rapidjson::Value* v) { return v == nullptr || v->IsInt(); }

// A connection entry: "i", "t" and "ti", each an integer when present (a
// missing one reads as 0). False when it is to be dropped.
bool ReadConnection(const rapidjson::Value& entry, const TKesObjRefList& links, size_t pinCount, BlockConnection& out) {
  const rapidjson::Value* i = Member(entry, "i");
  const rapidjson::Value* t = Member(entry, "t");
  const rapidjson::Value* ti = Member(entry, "ti");
  if (!entry.IsObject() || !IsInt(i) || !IsInt(t) || !IsInt(ti)) return false;
  const int32_t pin = i != nullptr ? i->GetInt() : 0;
  const int32_t block = t != nullptr ? t->GetInt() : 0;
  // "t" is a position in links, not an object id: with three links only 0 to 2 are accepted. The
  // pin is bounded by the caller's count of inputs or outputs, while "ti" belongs to the other
  // block and is kept as read.
  if (block < 0 || static_cast<size_t>(block) >= links.size()) return false;
  if (pin < 0 || static_cast<size_t>(pin) >= pinCount) return false;
  out.pin = pin;
  out.block = links[static_cast<size_t>(block)];
  out.targetPin = ti != nullptr ? ti->GetInt() : 0;
  return true;
}

// A value entry; null for a kind without literals or a mistyped member.
std::unique_ptr<BlockPinValue> ReadValue(const rapidjson::Value& entry) {
  const rapidjson::Value* i = Member(entry, "i");
  const rapidjson::Value* t = Member(entry, "t");
  const rapidjson::Value* v = Member(entry, "v");
  if (!entry.IsObject() || !IsInt(i) || !IsInt(t)) return nullptr;
  auto value = std::make_unique<BlockPinValue>();
  value->pin = i != nullptr ? i->GetInt() : 0;
  const int32_t kind = t != nullptr ? t->GetInt() : 0;
  switch (kind) {
    case 4:
      if (v != nullptr && !v->IsBool() && !v->IsNumber()) return nullptr;
      // WriteElement stores a bool as 1 or 0, and a JSON true or false is read as well. Among
      // numbers only the integer 1 counts as true: 2 and 1.0 both give false.
      value->boolValue = v != nullptr && (v->IsBool() ? v->GetBool() : (v->IsInt() && v->GetInt() == 1));
      value->valueKind = 4;
      break;
    case 5:
    case 6:
    case 10:
      if (!IsInt(v)) return nullptr;
      value->intValue = v != nullptr ? v->GetInt() : 0;
      // Kind 10 is folded into 5 here, so an entry read as 10 is written back as 5; only 6 keeps a
      // kind of its own.
      value->valueKind = kind == 6 ? 6 : 5;
      break;
    case 7:
      if (v != nullptr && !v->IsNumber()) return nullptr;
      value->floatValue = static_cast<float>(v != nullptr ? v->GetDouble() : 0.0);
      value->valueKind = 7;
      break;
    case 8:
      if (v != nullptr && !v->IsNumber()) return nullptr;
      value->doubleValue = v != nullptr ? v->GetDouble() : 0.0;
      value->valueKind = 8;
      break;
    case 11:
      if (v != nullptr && !v->IsString()) return nullptr;
      // The explicit length keeps text that contains a zero character whole.
      if (v != nullptr) value->stringValue.assign(v->GetString(), v->GetStringLength());
      value->valueKind = 11;
      break;
    case 12:
      // This kind carries no literal, so a "v" of any type is ignored rather than rejected.
      value->valueKind = 12;
      break;
    default:
      return nullptr;
  }
  return value;
}

// These two tables decide only what WriteElement puts out. ReadElement takes "names" and "count"
// for every kind, and kind 1 writes both.
bool WritesNames(int32_t kind) { return kind == 1 || kind == 22; }
bool WritesCount(int32_t kind) {
  switch (kind) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 8:
    case 12:
    case 27:
    case 29:
      return true;
    default:
      return false;
  }
}

// With %g the text has at most six significant digits, so 0.1234567 shows as 0.123457. It serves
// only the value's text; WriteElement saves the number itself.
std::string Printed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

// Applies one node object in two stages: check all members, then replace the block's settings and
// rebuild its pins. A false return leaves the definition as it was. The block's kind is not part
// of the text, so the caller sets it beforehand.
bool BlockDefinition::ReadElement(const rapidjson::Value& node, const TKesObjRefList& links) {
  if (!node.IsObject()) return false;
  // Every member is checked before anything changes: game data may hold
  // any JSON, and a half-applied element would mix two blocks.
  const rapidjson::Value* func = Member(node, "func");
  const rapidjson::Value* cls = Member(node, "class");
  const rapidjson::Value* number = Member(node, "count");
  const rapidjson::Value* nameList = Member(node, "names");
  const rapidjson::Value* ic = Member(node, "ic");
  const rapidjson::Value* oc = Member(node, "oc");
  const rapidjson::Value* df = Member(node, "df");
  if ((func != nullptr && !func->IsString()) || (cls != nullptr && !cls->IsString())) return false;
  if (number != nullptr && !number->IsNumber()) return false;
  if (nameList != nullptr) {
    if (!nameList->IsArray()) return false;
    for (const rapidjson::Value& n : nameList->GetArray())
      if (!n.IsString()) return false;
  }
  if ((ic != nullptr && !ic->IsArray()) || (oc != nullptr && !oc->IsArray()) || (df != nullptr && !df->IsArray()))
    return false;
  int32_t newCount = 0;
  if (number != nullptr) {
    const double d = number->GetDouble();
    // The range is tested on the double, because converting one that does not fit an int32_t is
    // undefined. The cast then drops the fraction: -0.5 becomes 0, and 2.7 becomes 2. The negated
    // form would also turn away a NaN.
    if (!(d > -1.0 && d < kMaxBlockCount + 1.0)) return false;
    newCount = static_cast<int32_t>(d);
  }

  count = newCount;
  classText.clear();
  funcText.clear();
  names.clear();
  if (func != nullptr) funcText.assign(func->GetString(), func->GetStringLength());
  if (cls != nullptr) classText.assign(cls->GetString(), cls->GetStringLength());
  if (nameList != nullptr)
    for (const rapidjson::Value& n : nameList->GetArray()) names.emplace_back(n.GetString(), n.GetStringLength());
  // The count and texts must be in place by now, since BuildPins works from the definition itself.
  // The connections below are then checked against the new pins, not those of the earlier
  // configuration.
  BuildPins(*this);
  // Without "ic" the element changes only the settings and pins: "oc" and "df" are not looked at,
  // and the connections and values already held stay. WriteElement therefore writes "ic" even when
  // it is empty.
  if (ic == nullptr) return true;

  inputConnections.clear();
  outputConnections.clear();
  values.clear();
  for (const rapidjson::Value& entry : ic->GetArray()) {
    BlockConnection c;
    // A bad entry is dropped alone; the rest of the list is still read and the element still
    // counts as applied.
    if (ReadConnection(entry, links, inputs.size(), c)) inputConnections.push_back(std::move(c));
  }
  if (oc != nullptr) {
    for (const rapidjson::Value& entry : oc->GetArray()) {
      BlockConnection c;
      if (ReadConnection(entry, links, outputs.size(), c)) outputConnections.push_back(std::move(c));
    }
  }
  if (df != nullptr) {
    // The pin number of a value is not checked here, so values may hold an entry for an input that
    // does not exist. Code that goes from a value to its pin has to check the range, as Load does.
    for (const rapidjson::Value& entry : df->GetArray())
      if (auto value = ReadValue(entry)) values.push_back(std::move(value));
  }
  return true;
}

namespace {

// How many node objects of the text were applied; -1 when it does not parse
// (empty, damaged or with text after the root value).
int32_t ApplyConfig(BlockDefinition& d, const std::string& text, const TKesObjRefList& links) {
  // The quote swap works on the bytes, so text that is not valid UTF-8
  // reaches the parser unchanged.
  std::string json = text;
  for (char& c : json)
    if (c == '\'') c = '"';
  TJsonDocument document;
  document.Parse(json.c_str(), json.size());
  if (document.HasParseError()) {
    if (LogLevel >= kLogInfo)
      KES_LOG(kLogInfo, "block configuration not read: %s at %d", rapidjson::GetParseError_En(document.GetParseError()),
              static_cast<int32_t>(document.GetErrorOffset()));
    return -1;
  }
  int32_t applied = 0;
  if (document.IsArray()) {
    // All elements go into the same definition, so with several readable ones the later settings
    // replace the earlier. A root that is not an array gives 0, which callers can tell from the -1
    // of a parse failure.
    for (const rapidjson::Value& node : document.GetArray()) applied += d.ReadElement(node, links) ? 1 : 0;
  }
  return applied;
}

}  // namespace

// True means only that the text parsed: "[]" succeeds and changes nothing, whereas Load wants at
// least one applied element. The kind must already be set, and the texts of the values are not
// filled in here.
bool BlockDefinition::ParseConfig(const std::string& text, const TKesObjRefList& links) {
  return ApplyConfig(*this, text, links) >= 0;
}

bool BlockDefinition::Load(const TKesObjRef& block) {
  TKesObjRefList links;
  block.GetLinks(schema::id::BlockLinks, links, false);
  const std::string text = block.GetStringValue(schema::id::BlockConfig).ToStdString();
  const int32_t previousKind = kind;
  // The kind has to be set before the configuration is applied, because the pins are rebuilt
  // during that call. The old one is kept so that a failed load can put it back.
  kind = block.GetInt(schema::id::BlockType);
  const int32_t applied = ApplyConfig(*this, text, links);
  // Covers both -1, where the text did not parse, and 0, where no element was accepted. In either
  // case ReadElement has changed nothing, so restoring the kind brings back the whole earlier
  // state.
  if (applied <= 0) {
    // The pins stay those of the kind they were built for.
    kind = previousKind;
    if (applied == 0 && LogLevel >= kLogInfo) KES_LOG(kLogInfo, "block configuration holds no readable block");
    return false;
  }
  for (const auto& value : values) {
    // Texts are made only now because they depend on the finished pins: an enum value takes its
    // name from the pin's type. A value whose pin is out of range stays in the list without a new
    // text.
    if (value->pin >= 0 && value->pin < GetInputCount())
      UpdateValueText(*value, inputs[static_cast<size_t>(value->pin)]);
  }
  return true;
}

// Builds the element that ReadElement takes apart. Connected blocks go out as numbers from
// FindOrAddObjectId, which may extend links; on reading, the same numbers index the link list, so
// links must be stored with the text and in the same order.
void BlockDefinition::WriteElement(rapidjson::Value& node,
                                   rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator,
                                   std::vector<TObjectId>& links) const {
  node.SetObject();
  auto text = [&](const std::string& s) {
    // Passing the allocator makes RapidJSON copy the characters, so the node does not depend on
    // this block's strings staying alive.
    return rapidjson::Value(s.c_str(), static_cast<rapidjson::SizeType>(s.size()), allocator);
  };
  // An empty text can be left out, because ReadElement clears both texts before it assigns those
  // that are present.
  if (!funcText.empty()) node.AddMember("func", text(funcText), allocator);
  if (!classText.empty()) node.AddMember("class", text(classText), allocator);
  if (WritesNames(kind)) {
    rapidjson::Value list(rapidjson::kArrayType);
    for (const std::string& n : names) list.PushBack(text(n), allocator);
    node.AddMember("names", list, allocator);
  }
  if (WritesCount(kind)) node.AddMember("count", count, allocator);
  auto connections = [&](const std::vector<BlockConnection>& from) {
    rapidjson::Value list(rapidjson::kArrayType);
    for (const BlockConnection& c : from) {
      rapidjson::Value entry(rapidjson::kObjectType);
      entry.AddMember("i", c.pin, allocator);
      entry.AddMember("t", TKesObjRef::FindOrAddObjectId(c.block, links), allocator);
      entry.AddMember("ti", c.targetPin, allocator);
      list.PushBack(entry, allocator);
    }
    return list;
  };
  node.AddMember("ic", connections(inputConnections), allocator);
  node.AddMember("oc", connections(outputConnections), allocator);
  rapidjson::Value list(rapidjson::kArrayType);
  for (const auto& value : values) {
    rapidjson::Value entry(rapidjson::kObjectType);
    entry.AddMember("i", value->pin, allocator);
    entry.AddMember("t", value->valueKind, allocator);
    // The cases mirror ReadValue. Kind 12 falls to the default and gets no "v", since its number
    // alone says everything.
    switch (value->valueKind) {
      case 4:
        entry.AddMember("v", value->boolValue != 0 ? 1 : 0, allocator);
        break;
      case 5:
      case 6:
      case 10:
        entry.AddMember("v", value->intValue, allocator);
        break;
      case 7:
      case 8: {
        // JSON has no NaN or infinity; such a value is written as 0.
        const double d = value->valueKind == 7 ? static_cast<double>(value->floatValue) : value->doubleValue;
        entry.AddMember("v", std::isfinite(d) ? d : 0.0, allocator);
        break;
      }
      case 11:
        entry.AddMember("v", text(value->stringValue), allocator);
        break;
      default:
        break;
    }
    list.PushBack(entry, allocator);
  }
  node.AddMember("df", list, allocator);
}

// Writes the block as an array of one element, the root form that ApplyConfig expects, then turns
// the JSON into its stored form with single quotes. The text in out is replaced, while links is
// handed on to WriteElement to be added to.
void BlockDefinition::Save(std::string& out, std::vector<TObjectId>& links) const {
  TJsonDocument document;
  document.SetArray();
  rapidjson::Value node;
  // The node has to use the document's own allocator, because PushBack moves it into the document
  // without copying what it points to.
  WriteElement(node, document.GetAllocator(), links);
  document.PushBack(node, document.GetAllocator());
  TJsonStringBuffer buffer;
  TJsonWriter writer(buffer);
  document.Accept(writer);
  const char* json = buffer.GetString();
  out.clear();
  // This is a lower bound: each apostrophe in a text grows from one character to six.
  out.reserve(buffer.GetSize());
  // A single quote can only stand inside a string: written as its escape,
  // it survives the quote swap that the stored form makes.
  for (const char* c = json; *c != '\0'; ++c) {
    if (*c == '"') {
      out += '\'';
    } else if (*c == '\'') {
      out += "\\u0027";
    } else {
      out += *c;
    }
  }
}

// Inputs and outputs share one id range: ids below kFirstOutputPin are input indexes, and
// kFirstOutputPin itself is output 0. A negative id goes to GetInput and gives null.
const BlockPin* BlockDefinition::GetPin(int32_t id) const {
  return id < kFirstOutputPin ? GetInput(id) : GetOutput(id - kFirstOutputPin);
}
const BlockPin* BlockDefinition::GetInput(int32_t index) const {
  // The pointer leads into the inputs vector, so it must not be kept across anything that rebuilds
  // the pins, such as ReadElement.
  return index >= 0 && index < GetInputCount() ? &inputs[static_cast<size_t>(index)] : nullptr;
}
const BlockPin* BlockDefinition::GetOutput(int32_t index) const {
  return index >= 0 && index < GetOutputCount() ? &outputs[static_cast<size_t>(index)] : nullptr;
}

// Narrower than CreatePinValue, which also makes a null value for Array, Map and Func inputs.
// Having a pin value therefore does not mean that the input accepts a literal.
bool BlockDefinition::AcceptsLiteral(int32_t input) const {
  const BlockPin* pin = GetInput(input);
  if (pin == nullptr) return false;
  switch (pin->type.kind) {
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Char:
    case TypeKind::Float:
    case TypeKind::Double:
    case TypeKind::Enum:
    case TypeKind::String:
    case TypeKind::Class:
      return true;
    default:
      return false;
  }
}

BlockPinValue* BlockDefinition::FindPinValue(int32_t input) const {
  // The list is not kept unique by pin when it is read; with two entries for one input the first
  // is the one found.
  for (const auto& value : values)
    if (value->pin == input) return value.get();
  return nullptr;
}

// Finds the value or adds a default one, so asking can make the list longer. Null means that no
// value exists and the input is missing or its type has no default. The definition owns the
// result; it stays put while the list grows, because the list holds pointers, but ReadElement may
// destroy it.
BlockPinValue* BlockDefinition::GetPinValue(int32_t input) {
  if (BlockPinValue* value = FindPinValue(input)) return value;
  const BlockPin* pin = GetInput(input);
  if (pin == nullptr) return nullptr;
  auto value = CreatePinValue(input, pin->type.kind);
  if (value == nullptr) return nullptr;
  values.push_back(std::move(value));
  return values.back().get();
}

const std::string* BlockDefinition::GetPinValueText(int32_t input) {
  // This must be asked before GetPinValue, which adds the missing value and would hide that its
  // text is still empty.
  const bool existed = FindPinValue(input) != nullptr;
  BlockPinValue* value = GetPinValue(input);
  if (value == nullptr) return nullptr;
  // The index is in range here: a value that did not exist before is created only when GetInput
  // found the pin. The text of an existing value is returned as it stands, so after changing a
  // literal call RefreshPinValueText first.
  if (!existed) UpdateValueText(*value, inputs[static_cast<size_t>(input)]);
  return &value->text;
}

void BlockDefinition::RefreshPinValueText(int32_t input) {
  const BlockPin* pin = GetInput(input);
  if (pin == nullptr) return;
  // Goes through the whole list instead of using FindPinValue, so duplicate entries for one input
  // are refreshed too.
  for (const auto& value : values)
    if (value->pin == input) UpdateValueText(*value, *pin);
}

bool BlockDefinition::IsInputConnected(int32_t pin) const {
  for (const BlockConnection& c : inputConnections)
    if (c.pin == pin) return true;
  return false;
}
bool BlockDefinition::IsOutputConnected(int32_t pin) const {
  for (const BlockConnection& c : outputConnections)
    if (c.pin == pin) return true;
  return false;
}

// The kinds set here are the numbers that ReadValue and WriteElement use. An enum is held as a
// plain integer of kind 5, so its names can only come from the pin's type. The text is left for
// UpdateValueText to fill.
std::unique_ptr<BlockPinValue> CreatePinValue(int32_t pin, TypeKind kind) {
  auto value = std::make_unique<BlockPinValue>();
  value->pin = pin;
  switch (kind) {
    case TypeKind::Bool:
      value->valueKind = 4;
      value->boolValue = 0;
      break;
    case TypeKind::Int:
    case TypeKind::Enum:
      value->valueKind = 5;
      value->intValue = 0;
      break;
    case TypeKind::Char:
      value->valueKind = 6;
      value->intValue = ' ';
      break;
    case TypeKind::Float:
      value->valueKind = 7;
      value->floatValue = 0.0f;
      break;
    case TypeKind::Double:
      value->valueKind = 8;
      value->doubleValue = 0.0;
      break;
    case TypeKind::String:
      value->valueKind = 11;
      break;
    case TypeKind::Class:
    case TypeKind::Array:
    case TypeKind::Map:
    case TypeKind::Func:
      value->valueKind = 12;
      break;
    default:
      return nullptr;
  }
  return value;
}

void UpdateValueText(BlockPinValue& value, const BlockPin& pin) {
  // The pin's type is asked first because the value itself says only 5 for an enum. With entries A
  // = 0 and B = 1, an intValue of 1 gives "B"; a number that no entry has leaves the earlier text
  // in place.
  if (pin.type.kind == TypeKind::Enum) {
    if (const EnumDef* e = pin.type.extra) {
      // Several entries of one value: the last one names it.
      for (const EnumEntry& entry : e->entries)
        if (entry.value == value.intValue) value.text = entry.name;
    } else {
      value.text = std::to_string(value.intValue);
    }
    return;
  }
  switch (value.valueKind) {
    case 4:
      value.text = value.boolValue != 0 ? "true" : "false";
      break;
    case 5:
    case 6:
      // A character is shown by its code, not as the character: the default space of a Char input
      // reads "32".
      value.text = std::to_string(value.intValue);
      break;
    case 7:
      value.text = Printed("%g", static_cast<double>(value.floatValue));
      break;
    case 8:
      value.text = Printed("%g", value.doubleValue);
      break;
    case 11:
      value.text = value.stringValue;
      break;
    case 12:
      value.text = "null";
      break;
    default:
      break;
  }
}

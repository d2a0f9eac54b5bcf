#pragma once
// The defaults of new objects and the starting values of run-time state, per
// table, as data. Each table has two step lists: the on-create steps fill a
// new object and create the children it always owns; the state-defaults steps
// set the fields that savegames carry and project files do not, and run after
// an object was read from a project file. Steps run in list order. A few
// tables need logic beyond plain steps (see DefaultsCode); that code runs
// after the table's on-create steps.
#include <cstdint>
#include <span>
#include <string_view>

#include "objectmodel/field_value.h"
#include "schema/schema_data.h"

namespace schema {

enum class StepOp : int8_t {
  kSet,          // field := value on the object (target kSelf) or its last new child
  kCreateChild,  // a new object of `table` owned by the object in `field`
  kLinkChild,    // link field := the last new child
  kNameChild,    // the last new child's name := text
};

enum class StepTarget : int8_t { kSelf, kLastChild };

struct DefaultStep {
  StepOp op = StepOp::kSet;
  StepTarget target = StepTarget::kSelf;
  int8_t table = kNoLinkTable;  // kCreateChild: the child's table
  int16_t field = -1;
  int8_t kind = -1;                     // kSet: kBool, kInt, kFloat, kPoint, kString, or kLink for the any-object link
  TSetMode mode = kSetNotifyIfChanged;  // kSetNotifyIfChanged or kSetSilent
  int32_t i = 0;                        // bool, int, point x
  int32_t y = 0;                        // point y
  float f = 0.0f;
  std::string_view text;  // string value, or the child's name
};

// Logic that plain steps cannot express; runs after the on-create steps.
enum class DefaultsCode : int8_t {
  kNone,
  kGameId,          // seed the C random generator with the time, GameId := next rand() as text
  kInterfaceClass,  // InterfaceInterfaceClass := first of the game's classes by order number
  kActionByParent,  // name "Action" / execution type 6 depending on the parent
};

struct TableDefaults {
  int8_t table;  // -1: the game object
  std::span<const DefaultStep> onCreate;
  std::span<const DefaultStep> stateDefaults;
  DefaultsCode code = DefaultsCode::kNone;
};

// One entry per table index -1..43, in that order.
std::span<const TableDefaults> AllTableDefaults();
// The defaults of a table (-1: the game object); null outside -1..43.
const TableDefaults* FindTableDefaults(int tableIndex);

// Text of a new shader's fragment and vertex programs.
extern const std::string_view kDefaultFragmentShader;
extern const std::string_view kDefaultVertexShader;

}  // namespace schema

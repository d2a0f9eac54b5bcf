/*
 * Turns generated cells into text that tests can compare, one line per instruction with its name
 * and decimal operands. FunctionListing finds the generator of a function and passes its cells to
 * IrListing.
 */
#include "tavro/support/ir_listing.h"

#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/generator.h"
#include "tavro/compiler/interpreter_generator.h"

namespace tavro_test {

namespace {

// Indexed by opcode minus kFirstOpcode, so the order must follow the opcodes. The assertion below
// checks only the count and would not notice two swapped names.
const char* const kNames[] = {
    "oRet",
    "oInc",
    "oDec",
    "oSave",
    "oRestore",
    "oInitMask",
    "oEnd",
    "oLoadMemOffset4",
    "oLoadMemOffset8",
    "oNewLabel",
    "oLabel",
    "oFuncRef",
    "oValuePtr",
    "oValue",
    "oValueFloat",
    "oAdd",
    "oSaveToP4",
    "oSaveToP8",
    "oLambdaRef",
    "oSavePToE4",
    "oSavePToE8",
    "oPush",
    "oBeginCall",
    "oCallValue",
    "oCall",
    "oPushThis",
    "oLoadResultPtr",
    "oJmpLabel",
    "oJmpIfNeq",
    "oJmpIfGe",
    "oJmpIfTrue",
    "oJmpIfLeq",
    "oJmpIfEq",
    "oJmpIfFalse",
    "oJmp",
    "oStoreParam4",
    "oStoreParam8",
    "oNop2",
    "oLoadArg4",
    "oLoadArg8",
    "oLoadLocal4",
    "oLoadLocal8",
    "oSaveLocal4",
    "oSaveLocal8",
    "oLoadLocalPtr",
    "oSetThis",
    "oLocalDtor",
    "oTempDtor",
    "oScopeBegin",
    "oScopeEnd",
    "oRegionBegin",
    "oRegionEnd",
    "oRegionClear",
    "oSaveTemp",
    "oIncref",
    "oIncrefWeak",
    "oReleaseTemps",
    "oThisOffset",
    "oAnd",
    "oNullCheck",
    "oCheckWeak",
    "oLine",
};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == ir::kLastOpcode - ir::kFirstOpcode + 1);

}  // namespace

std::string IrListing(const std::vector<int64_t>& cells) {
  std::string out;
  for (size_t i = 0; i < cells.size();) {
    const int32_t op = ir::OpcodeOf(cells[i]);
    const int32_t n = ir::OperandCount(cells[i]);
    // A cell that is no known instruction is shown with "?" and skipped alone, so the walk still
    // moves forward.
    if (op == 0 || n < 0) {
      out += "?" + std::to_string(cells[i]) + "\n";
      ++i;
      continue;
    }
    out += kNames[op - ir::kFirstOpcode];
    // The second bound cuts the operands short when the cells end inside an instruction.
    for (int32_t k = 1; k <= n && i + k < cells.size(); ++k) out += " " + std::to_string(cells[i + k]);
    out += "\n";
    i += static_cast<size_t>(n) + 1;
  }
  return out;
}

// Matches by code address, so the function must have been generated already, and by an
// InterpreterGenerator, as the cast assumes.
std::string FunctionListing(const ClassDef* cls, const FunctionDef* f) {
  for (const auto& g : cls->generators)
    if (static_cast<const InterpreterGenerator*>(g.get())->codeAddress == f->code) return IrListing(g->code);
  return "(no generator)";
}

}  // namespace tavro_test

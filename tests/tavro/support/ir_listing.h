#pragma once
// A Generator's intermediate list as text, one instruction per line with its
// opcode name and operands, for golden tables.
#include <cstdint>
#include <string>
#include <vector>

class ClassDef;
class FunctionDef;

namespace tavro_test {

std::string IrListing(const std::vector<int64_t>& cells);
// The listing of the generator of the class that made the function's code.
std::string FunctionListing(const ClassDef* cls, const FunctionDef* f);

}  // namespace tavro_test

#pragma once
// A Generator's intermediate list as text, one instruction per line with its
// opcode name and operands, for golden tables.
#include <cstdint>
#include <string>
#include <vector>

namespace tavro_test {

std::string IrListing(const std::vector<int64_t>& cells);

}  // namespace tavro_test

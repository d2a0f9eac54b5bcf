/*
 * Holds the out-of-line part of the hash tables' sizing: the limit messages, the checked byte
 * count that AllocateNodeArray relies on, and the growth step, where GrownCapacity doubles and
 * NextCapacity picks the count.
 */
#include "tavro/containers/table_memory.h"

#include <stdexcept>

const char kTableCapacityNotSupported[] = "The new required capacity is not supported in this environment.";
const char kTableSizeTooBig[] = "size became too big.";
const char kTableCapacityAtLeastOne[] = "capacity must be at least 1.";

bool NodeArrayBytes(uint32_t count, size_t node_size, size_t& bytes) {
  return !__builtin_mul_overflow(static_cast<size_t>(count), node_size, &bytes);
}

uint32_t NextCapacity(uint32_t n) {
  if (n <= 31) return 31;
  static constexpr uint32_t kPrimes[] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31};
  uint32_t m = (n & 1u) != 0 ? n : n + 1u;
  for (;;) {
    bool divisible = false;
    for (uint32_t p : kPrimes) {
      if (m % p == 0) {
        divisible = true;
        break;
      }
    }
    if (!divisible) return m;
    m += 2u;
  }
}

uint32_t GrownCapacity(uint32_t bucket_count) {
  uint32_t c = NextCapacity(bucket_count * 2u);
  // From 31 buckets: 62, then 63 and 65 are divisible, so 67; from 3000000000 the doubling wraps
  // to a smaller number and throws.
  if (c < bucket_count) throw std::out_of_range(kTableCapacityNotSupported);
  return c;
}

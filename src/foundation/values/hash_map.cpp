/*
 * Hashes and compares the texts that THashMap uses as keys. Both text hashes start at 0, feed each
 * unit through Mix and end in Finish, so a null text and an empty one both give 0. The
 * string-object overloads pass c_str(), so units after an embedded 0 do not count.
 */
#include "foundation/values/hash_map.h"

namespace {

inline uint32_t Mix(uint32_t h, uint32_t c) {
  h += c;
  h += h << 10;
  h ^= h >> 6;
  return h;
}

inline uint32_t Finish(uint32_t h) {
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

}  // namespace

uint32_t HashString(const char* text) {
  uint32_t h = 0;
  if (text != nullptr) {
    for (; *text != 0; ++text) {
      h = Mix(h, static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*text))));
    }
  }
  return Finish(h);
}

uint32_t HashString(const std::string& text) { return HashString(text.c_str()); }

uint32_t HashWideString(const char16_t* text) {
  uint32_t h = 0;
  if (text != nullptr) {
    for (; *text != 0; ++text) h = Mix(h, static_cast<uint32_t>(*text));
  }
  return Finish(h);
}

uint32_t HashWideString(const TString& text) { return HashWideString(text.c_str()); }

uint32_t HashNameKey(const char* key, uint32_t bucketCount) {
  // The modulo below would divide by zero.
  if (bucketCount == 0) return 0;
  return HashString(key) % bucketCount;
}

bool HashMapKeysEqual(const char* a, const char* b) {
  // strcmp needs two real texts; once either is null, pointer equality holds only when both are.
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

int32_t TextLength(const char* text) { return text ? static_cast<int32_t>(std::strlen(text)) : 0; }

int32_t TextLength(const char16_t* text) {
  return text ? static_cast<int32_t>(std::char_traits<char16_t>::length(text)) : 0;
}

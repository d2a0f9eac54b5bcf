#pragma once
// Calling natives through their registry records as compiled code does:
// the record of a name and parameter types, its entry with one word per
// slot, and wide results constructed in storage of the caller's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavro/runtime/registry/native_registry.h"

namespace native_calls {

inline const NativeClass& ClassRecord(const std::string& name) {
  for (int32_t i = 0; i < kNativeClassCount; ++i)
    if (name == NativeClasses()[i].name) return NativeClasses()[i];
  static const NativeClass none;
  ADD_FAILURE() << "no class " << name;
  return none;
}

// The record of `name` on the class whose parameter types are `types`.
inline const NativeMethod& Record(const std::string& cls, const std::string& name, std::vector<int32_t> types) {
  for (const NativeMethod* m = ClassRecord(cls).methods; m != nullptr && m->name != nullptr; ++m) {
    if (name != m->name || RecordCount(m->params) != int32_t(types.size())) continue;
    bool same = true;
    for (size_t k = 0; k < types.size(); ++k) same = same && m->params[k].type == types[k];
    if (same) return *m;
  }
  static const NativeMethod none;
  ADD_FAILURE() << "no record " << cls << "." << name;
  return none;
}

// Calls an entry with its words (a wide result's storage first).
inline TavroWord CallEntry(TavroWord entry, const std::vector<TavroWord>& w) {
  using W = TavroWord;
  switch (w.size()) {
    case 0:
      return reinterpret_cast<W (*)()>(entry)();
    case 1:
      return reinterpret_cast<W (*)(W)>(entry)(w[0]);
    case 2:
      return reinterpret_cast<W (*)(W, W)>(entry)(w[0], w[1]);
    case 3:
      return reinterpret_cast<W (*)(W, W, W)>(entry)(w[0], w[1], w[2]);
    case 4:
      return reinterpret_cast<W (*)(W, W, W, W)>(entry)(w[0], w[1], w[2], w[3]);
    case 5:
      return reinterpret_cast<W (*)(W, W, W, W, W)>(entry)(w[0], w[1], w[2], w[3], w[4]);
    default:
      EXPECT_LE(w.size(), 6u);
      return reinterpret_cast<W (*)(W, W, W, W, W, W)>(entry)(w[0], w[1], w[2], w[3], w[4], w[5]);
  }
}

inline TavroWord Call(const std::string& cls, const std::string& name, std::vector<int32_t> types, std::vector<TavroWord> w) {
  const NativeMethod& m = Record(cls, name, std::move(types));
  EXPECT_EQ(m.native.words, int32_t(w.size())) << cls << "." << name;
  return m.native.entry != 0 ? CallEntry(m.native.entry, w) : 0;
}

template <class T>
TavroWord A(const T& value) {
  return reinterpret_cast<TavroWord>(&value);
}
inline TavroWord I(int32_t v) { return static_cast<uint32_t>(v); }
inline int32_t Int32(TavroWord w) { return static_cast<int32_t>(static_cast<uint32_t>(w)); }
inline TavroWord F(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}
inline float AsFloat(TavroWord w) {
  const uint32_t bits = static_cast<uint32_t>(w);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// A wide result constructed by the native in storage of ours.
template <class T>
struct Result {
  alignas(T) unsigned char bytes[sizeof(T)];
  bool made = false;
  TavroWord Place() { return reinterpret_cast<TavroWord>(bytes); }
  T& Get(TavroWord returned) {
    EXPECT_EQ(returned, Place());
    made = true;
    return *reinterpret_cast<T*>(bytes);
  }
  ~Result() {
    if (made) reinterpret_cast<T*>(bytes)->~T();
  }
};

inline std::string StringCall(const std::string& cls, const std::string& name, std::vector<int32_t> types,
                       std::vector<TavroWord> args) {
  Result<std::string> r;
  args.insert(args.begin(), r.Place());
  return r.Get(Call(cls, name, std::move(types), std::move(args)));
}

}  // namespace native_calls

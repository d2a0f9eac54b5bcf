// Bytes as strings, ranges and formats through the string natives, the
// parsers and the formatted ToString. A failure must be the range check's;
// a result must keep the promised shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/registry/basic_natives.h"

namespace {

using namespace basic_natives;

// The input as pieces separated by 0xFF bytes, and a reader of numbers.
struct Input {
  std::vector<std::string> pieces;
  std::string Piece(size_t i) const { return i < pieces.size() ? pieces[i] : std::string(); }
  int32_t Number(size_t i) const {
    const std::string p = Piece(i);
    int32_t v = 0;
    std::memcpy(&v, p.data(), std::min<size_t>(p.size(), 4));
    return v;
  }
};

Input Split(const uint8_t* data, size_t size) {
  Input in;
  in.pieces.emplace_back();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) {
      in.pieces.emplace_back();
    } else {
      in.pieces.back() += static_cast<char>(data[i]);
    }
  }
  return in;
}

template <class Body>
void Guarded(Body body) {
  RunGuardedScript(body);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The range check's failure line would be logged for every input.
  SetLogLevel(-1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input in = Split(data, size);
  const std::string a = in.Piece(0), b = in.Piece(1), c = in.Piece(2);
  const int32_t n = in.Number(3), m = in.Number(4);
  const ScriptRange r{in.Number(3), in.Number(4), in.Number(5), in.Number(6) & 1};

  IntParse(a);
  LongParse(a);
  FloatParse(a);
  if (IntFormat(n, a).size() > 20 || LongFormat(int64_t(n) * m, a).size() > 49 || FloatFormat(float(n), a).size() > 29)
    abort();

  Guarded([&] { StringIndexRange(a, r); });
  Guarded([&] {
    std::string edited = a;
    StringNewindexRange(&edited, r, b);
  });
  Guarded([&] {
    std::string edited = a;
    StringInsert(edited, n, b);
    StringRemove(edited, m, n);
  });
  Guarded([&] { StringSubstring(a, n, m); });
  Guarded([&] { StringIndexInt(a, n); });
  StringIndexOfFrom(a, b, n);
  StringLastIndexOf(a, b);
  StringLastIndexOfFrom(a, b, n);
  const std::string replaced = StringReplace(a, b, c);
  if (b.empty() && replaced != a) abort();
  SplitPieces(a, b);
  if (StringFromHex(StringHex(a)) != a) abort();
  StringFromHex(a);
  StringTrimmed(a);

  const TString wa = WideFromUtf8(a.c_str()), wb = WideFromUtf8(b.c_str());
  WideSplitPieces(wa, wb);
  WideTrimmed(wa);
  if (WideUppercased(wa).size() != wa.size() || WideLowercased(wa).size() != wa.size()) abort();

  // Enumerations short enough to build, or long enough to be refused
  // before anything is allocated.
  const int64_t span = int64_t(r.last) - r.first;
  const int64_t count = r.step > 0 ? span / r.step + 1 : 0;
  if (count <= 100000 || count > kMaxRangeElements) {
    Guarded([&] {
      const std::vector<int32_t> values = RangeElements(r);
      if (int64_t(values.size()) > kMaxRangeElements) abort();
    });
  }
  RangeRandom(r);
  RangeUpper(r);
  return 0;
}

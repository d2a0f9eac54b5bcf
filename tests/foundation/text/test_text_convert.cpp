/*
 * Checks the UTF-8 and UTF-16 converters, from the raw buffer functions up to the string wrappers,
 * mostly with tables of inputs and expected results. Decode and Encode carry most of the buffer
 * tests: they run a length query, size the destination from it, convert, and require both counts
 * to agree. Without flags broken input is dropped, with a strict flag it is rejected, and the
 * tables hold both expectations. The wrappers are then compared with the buffer functions on
 * random input, and composition with the installed Unicode database.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/text/text_convert.h"
#include "foundation/text/tstring.h"

namespace text_convert_test {

namespace {

using Units = std::u16string;

// Decodes bytes from a heap block of exactly their size, so reading one byte
// too far shows up under AddressSanitizer. Returns the result code and, when
// it is a count, the units written.
struct Decoded {
  int result;
  Units units;
};

// Calls the converter twice, first with a null destination and length 0 to learn the size, then
// for real. A negative dstLen means a buffer of the queried size; a test passes its own dstLen to
// probe short or roomy destinations.
Decoded Decode(const std::string& bytes, int flags, int dstLen = -1) {
  std::unique_ptr<char[]> src(new char[bytes.size() ? bytes.size() : 1]);
  std::copy(bytes.begin(), bytes.end(), src.get());
  const int srcLen = static_cast<int>(bytes.size());
  const int query = Utf8ToWideBuffer(flags, src.get(), srcLen, nullptr, 0);
  // A rejected input gets room enough to reach the bad sequence.
  if (dstLen < 0) dstLen = query > 0 ? query : static_cast<int>(bytes.size()) + 1;
  // Never zero when dstLen was left out: a query of 0, as for a lone 0x80, also takes the
  // fallback, here 1 + 1 = 2 units.
  std::unique_ptr<char16_t[]> dst(new char16_t[dstLen]);
  const int r = Utf8ToWideBuffer(flags, src.get(), srcLen, dst.get(), dstLen);
  if (r >= 0) {
    EXPECT_EQ(r, query) << "length query disagrees with the conversion";
    return {r, Units(dst.get(), static_cast<size_t>(r))};
  }
  return {r, Units()};
}

struct Encoded {
  int result;
  std::string bytes;
};

Encoded Encode(const Units& units, int flags, int dstLen = -1) {
  std::unique_ptr<char16_t[]> src(new char16_t[units.size() ? units.size() : 1]);
  std::copy(units.begin(), units.end(), src.get());
  const int srcLen = static_cast<int>(units.size());
  const int query = WideToUtf8Buffer(flags, src.get(), srcLen, nullptr, 0);
  // Three bytes per unit is the upper bound: a unit up to U+FFFF takes at most 3, and a surrogate
  // pair takes 4 for its two units. The extra 1 avoids a buffer of length 0.
  if (dstLen < 0) dstLen = query > 0 ? query : static_cast<int>(units.size()) * 3 + 1;
  std::unique_ptr<char[]> dst(new char[dstLen]);
  const int r = WideToUtf8Buffer(flags, src.get(), srcLen, dst.get(), dstLen);
  if (r >= 0) {
    EXPECT_EQ(r, query) << "length query disagrees with the conversion";
    return {r, std::string(dst.get(), static_cast<size_t>(r))};
  }
  return {r, std::string()};
}

std::string Hex(const Units& u) {
  std::string s;
  char buf[8];
  for (char16_t c : u) {
    snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
    s += buf;
  }
  return s;
}

}  // namespace

TEST(Utf8Decode, ValidAndBrokenSequences) {
  struct Case {
    const char* name;
    std::string bytes;
    Units plain;     // result without flags
    // False for ED A0 80 as well: strict decoding accepts an encoded surrogate, though strict
    // encoding rejects the same lone unit in the other direction.
    bool strictBad;  // strict decoding rejects the input
  } cases[] = {
      {"ascii", "hello", u"hello", false},
      {"two-byte", "\xC3\xA9", u"\u00E9", false},
      {"three-byte", "\xE2\x82\xAC", u"\u20AC", false},
      {"four-byte", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", false},
      {"largest", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", false},
      {"cut by next ascii",
       "A\xE2\x82"
       "B",
       u"AB", true},
      {"overlong two", "\xC0\x80", u"", true},
      {"overlong three", "\xE0\x80\x80", u"", true},
      {"overlong four", "\xF0\x8F\xBF\xBF", u"", true},
      {"surrogate kept", "\xED\xA0\x80", u"\xD800", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"", true},
      {"F5 lead", "x\xF5\x80\x80\x80y", u"xy", true},
      {"lone continuation",
       "a\x80"
       "b",
       u"ab", true},
      {"cut at end", "ab\xE2\x82", u"ab", true},
      {"cut four at end", "\xF0\x9F\x98", u"", true},
      {"bad then good", "\xC3\x28\xC3\xA9", u"(\u00E9", true},
      {"embedded NUL kept", std::string("a\0b", 3), Units(u"a\0b", 3), false},
      {"empty", "", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.bytes, 0);
    // The count is checked apart from the units because an error also leaves units empty, which
    // would look right in rows that expect no output, such as the overlong ones.
    EXPECT_EQ(d.result, static_cast<int>(c.plain.size()));
    // In "bad then good" C3 is dropped alone, because 28 is no continuation byte; 28 then stands
    // as '(' and C3 A9 gives U+00E9, 2 units from 4 bytes.
    EXPECT_EQ(d.units, c.plain) << Hex(d.units);
    Decoded strict = Decode(c.bytes, kUtf8StrictDecode);
    if (c.strictBad) {
      EXPECT_EQ(strict.result, kConvertInvalid);
      EXPECT_EQ(Utf8ToWideBuffer(kUtf8StrictDecode, c.bytes.data(), static_cast<int>(c.bytes.size()), nullptr, 0),
                kConvertInvalid);
    } else {
      EXPECT_EQ(strict.units, c.plain);
    }
  }
}

TEST(Utf8Decode, DestinationSize) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a, U+00E9, pair, z: 5 units
  struct Case {
    int dstLen;
    int result;
  } cases[] = {{5, 5}, {6, 5}, {4, kConvertNoRoom}, {3, kConvertNoRoom}, {2, kConvertNoRoom}, {1, kConvertNoRoom}};
  // Size 5 fits exactly and 6 still reports 5. With 4 the final z has no place, with 3 only half
  // of the pair would fit, and 2 and 1 run out earlier; these give the error code, not a partial
  // count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dstLen);
    EXPECT_EQ(Decode(text, 0, c.dstLen).result, c.result);
  }
  // Room only for the first unit of a pair.
  EXPECT_EQ(Decode("\xF0\x9F\x98\x80", 0, 1).result, kConvertNoRoom);
  // Dropped bytes after the last stored unit need no room: the queried size
  // is always enough.
  EXPECT_EQ(Decode("ab\x80", 0, 2).units, u"ab");
  EXPECT_EQ(Decode("ab\xE2\x82", 0, 2).units, u"ab");
  // Here a stored unit follows the dropped byte, so three are needed. The literal is split because
  // \x80c would be read as one longer hex escape.
  EXPECT_EQ(Decode("ab\x80"
                   "c",
                   0, 2)
                .result,
            kConvertNoRoom);
  // Long ASCII runs go through the wide copy; a destination one short fails.
  const std::string ascii(37, 'q');
  EXPECT_EQ(Decode(ascii, 0, 36).result, kConvertNoRoom);
  EXPECT_EQ(Decode(ascii, 0, 37).units, Units(37, u'q'));
}

TEST(Utf8Decode, SingleCharacterDecoder) {
  struct Case {
    std::string bytes;  // lead byte first
    uint32_t value;
    // E2 82 at the end of the buffer and E2 82 42 differ: the first is short of a byte and fails
    // before the cursor moves, the second has enough bytes, accepts 82 and stops at 42.
    int consumed;  // trailing bytes consumed after the lead
  } cases[] = {
      {"\xC3\xA9", 0xE9, 1},
      {"\xE2\x82\xAC", 0x20AC, 2},
      {"\xF4\x90\x80\x80", 0x110000, 3},  // returned, left to the caller
      {"\xE2\x82", 0xFFFFFFFF, 0},        // too short: nothing consumed
      {"\xE2\x82"
       "B",
       0xFFFFFFFF, 1},                  // 'B' is not consumed
      {"\xE0\x80\x80", 0xFFFFFFFF, 2},  // overlong: all consumed
      {"\x80", 0xFFFFFFFF, 0},
      {"\xC1\xBF", 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buf(c.bytes.begin(), c.bytes.end());
    const uint8_t* cursor = buf.data() + 1;
    EXPECT_EQ(DecodeUtf8Char(buf[0], cursor, buf.data() + buf.size()), c.value) << Hex(Units(1, buf[0]));
    EXPECT_EQ(cursor - (buf.data() + 1), c.consumed);
  }
  // Probes the edges of the lead ranges. C0 and C1 could only begin overlong forms, and F5 and up
  // only values above U+10FFFF, so they get length 1 like stray continuation bytes.
  struct Len {
    uint8_t lead;
    int length;
  } lengths[] = {{0x41, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 1}, {0xC1, 1}, {0xC2, 2}, {0xDF, 2},
                 {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF4, 4}, {0xF5, 1}, {0xFF, 1}};
  for (const Len& l : lengths) EXPECT_EQ(GetUtf8SequenceLength(l.lead), l.length) << int(l.lead);
}

TEST(Utf8Decode, Composition) {
  struct Case {
    const char* name;
    std::string bytes;
    Units composed;
  } cases[] = {
      {"e acute", "e\xCC\x81", u"\u00E9"},
      {"combining first stays",
       "\xCC\x81"
       "e",
       u"\u0301e"},
      {"chain", "e\xCC\x82\xCC\x81", u"\u1EBF"},  // e + circumflex + acute
      {"no pair", "q\xCC\x81", u"q\u0301"},
      {"kana voiced", "\xE3\x81\x8B\xE3\x82\x99", u"\u304C"},  // ka + U+3099
      {"exclusion included", "\xE0\xA4\x95\xE0\xA4\xBC", u"\u0958"},
      {"after pair no compose", "\xF0\x9F\x98\x80\xCC\x81", u"\xD83D\xDE00\u0301"},
      {"dropped keeps previous", "e\x80\xCC\x81", u"\u00E9"},
      {"A ring", "A\xCC\x8A", u"\u00C5"},
  };
  // A composed unit can be the base for the next mark: e and U+0302 give U+00EA, which with U+0301
  // gives U+1EBF. U+0958 is among Unicode's composition exclusions, so the results can differ from
  // NFC.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Decode also compares the length query, so the query has to count composed units: 1 for e and
    // U+0301, not 2.
    EXPECT_EQ(Decode(c.bytes, kUtf8Compose).units, c.composed) << Hex(Decode(c.bytes, kUtf8Compose).units);
  }
  // Strict decoding still applies while composing.
  EXPECT_EQ(Decode("e\x80\xCC\x81", kUtf8Compose | kUtf8StrictDecode).result, kConvertInvalid);
  // A full destination is fine when the rest only composes into the last unit.
  EXPECT_EQ(Decode("e\xCC\x81", kUtf8Compose, 1).units, u"\u00E9");
  EXPECT_EQ(Decode("e\xCC\x81x", kUtf8Compose, 1).result, kConvertNoRoom);
  // Without the flag nothing composes.
  EXPECT_EQ(Decode("e\xCC\x81", 0).units, u"e\u0301");
}

TEST(Utf8Encode, UnitsAndSurrogates) {
  struct Case {
    const char* name;
    Units units;
    std::string plain;
    bool strictBad;
  } cases[] = {
      {"ascii", u"abc", "abc", false},
      {"two-byte", u"\u00E9\u07FF", "\xC3\xA9\xDF\xBF", false},
      {"three-byte", u"\u0800\uFFFF", "\xE0\xA0\x80\xEF\xBF\xBF", false},
      {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", false},
      {"low alone", u"\xDC00", "", true},
      {"high at end", u"a\xD800", "a", true},
      {"high before non-low", u"\xD800x", "x", true},
      {"two highs then low", u"\xD800\xD800\xDC00", "\xF0\x90\x80\x80", true},
      {"NUL unit kept", Units(u"a\0b", 3), std::string("a\0b", 3), false},
      {"long ascii", Units(21, u'k'), std::string(21, 'k'), false},
  };
  // In "two highs then low" the first D800 is dropped and the second pairs with DC00: 0x10000 + (0
  // << 10) + 0 = U+10000, encoded as F0 90 80 80.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Encoded e = Encode(c.units, 0);
    EXPECT_EQ(e.result, static_cast<int>(c.plain.size()));
    EXPECT_EQ(e.bytes, c.plain);
    Encoded strict = Encode(c.units, kUtf8StrictEncode);
    EXPECT_EQ(strict.result, c.strictBad ? kConvertInvalid : static_cast<int>(c.plain.size()));
  }
  // A high surrogate is paired only with a low one inside srcLen.
  const char16_t pair[] = {0xD83D, 0xDE00};
  char out[8];
  // With srcLen 1 the low half lies outside the input, so the high one is dropped as unpaired. The
  // 0 is a byte count, not an error.
  EXPECT_EQ(WideToUtf8Buffer(0, pair, 1, out, sizeof out), 0);
}

TEST(Utf8Encode, DestinationSize) {
  const Units text = u"a\u00E9\u20AC\xD83D\xDE00";  // 1 + 2 + 3 + 4 bytes
  struct Case {
    int dstLen;
    int result;
  } cases[] = {{10, 10}, {11, 10}, {9, kConvertNoRoom}, {6, kConvertNoRoom}, {1, kConvertNoRoom}};
  for (const Case& c : cases) EXPECT_EQ(Encode(text, 0, c.dstLen).result, c.result) << c.dstLen;
  EXPECT_EQ(Encode(Units(9, u'x'), 0, 8).result, kConvertNoRoom);
}

TEST(Utf8Wrappers, TStringAndStdString) {
  TString s;
  s = u"keep";
  EXPECT_EQ(Utf8ToWide(s, ""), 0);
  EXPECT_EQ(s, u"keep");  // an empty text does not clear the target
  EXPECT_EQ(Utf8ToWide(s, nullptr), 0);
  EXPECT_EQ(s, u"keep");
  EXPECT_EQ(Utf8ToWide(s, "\x80\x80"), 0);  // nothing decodable: untouched too
  EXPECT_EQ(s, u"keep");
  EXPECT_EQ(Utf8ToWide(s, "Gr\xC3\xBC\xC3\x9F"), 4);
  EXPECT_EQ(s, u"Grüß");

  EXPECT_EQ(WideFromUtf8(nullptr), u"");
  EXPECT_EQ(WideFromUtf8("A\xE2\x82"
                         "B"),
            u"AB");
  EXPECT_EQ(TString::ConstructFromUtf8(std::string("ab\0cd", 5)), u"ab");  // up to the first NUL

  std::string out = "old";
  AppendWideAsUtf8(out, nullptr);
  EXPECT_EQ(out, "old");
  AppendWideAsUtf8(out, u"");
  EXPECT_EQ(out, "old");
  AppendWideAsUtf8(out, u"\u00E9");
  EXPECT_EQ(out, "\xC3\xA9");  // replaces, despite the name

  const TString mixed(u"caf\u00E9 \u6F22\u5B57 \xD83D\xDE00 \xDC00!");
  EXPECT_EQ(Utf8FromWide(mixed), "caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80 !");
  EXPECT_EQ(mixed.ToStdString(), Utf8FromWide(mixed));
  EXPECT_EQ(WideToUtf8(mixed), Utf8FromWide(mixed));
  EXPECT_EQ(WideToStdString(mixed), Utf8FromWide(mixed));
  // The string holds four units, yet the output ends at the zero unit; WideToUtf8Buffer, which is
  // given a length, keeps it.
  EXPECT_EQ(Utf8FromWide(TString(Units(u"ab\0c", 4))), "ab");

  // Round trip of every valid BMP scalar and a few supplementary ones.
  TString all;
  // Starts at 1 because c_str() hands over a text that ends at the first zero. The counter is
  // char32_t since a 16-bit one would wrap to 0 before reaching 0x10000 and loop forever.
  for (char32_t c = 1; c < 0x10000; ++c) {
    // Lone surrogates are left out: the encoder drops them, so they could not come back.
    if (c < 0xD800 || c > 0xDFFF) all.push_back(static_cast<char16_t>(c));
  }
  all += u"\xD800\xDC00\xDBFF\xDFFF";
  EXPECT_EQ(WideFromUtf8(Utf8FromWide(all).c_str()), all);
}

TEST(Utf8Wrappers, NegativeAndNullArguments) {
  char16_t w[4];
  char b[4];
  EXPECT_EQ(Utf8ToWideBuffer(0, nullptr, 5, w, 4), 0);
  // A negative length counts as empty input on the source side but as a lack of room on the
  // destination side.
  EXPECT_EQ(Utf8ToWideBuffer(0, "abc", -1, w, 4), 0);
  EXPECT_EQ(Utf8ToWideBuffer(0, "abc", 3, w, -1), kConvertNoRoom);
  EXPECT_EQ(WideToUtf8Buffer(0, nullptr, 5, b, 4), 0);
  EXPECT_EQ(WideToUtf8Buffer(0, u"abc", 3, nullptr, 4), kConvertNoRoom);
}

// The whole-text wrappers size their result differently from the buffer
// converters; on any input they must agree with them.
TEST(Utf8Wrappers, AgreeWithBufferConvertersOnRandomInput) {
  // A fixed seed and plain modulo, rather than a standard distribution, give the same inputs on
  // each run and with each standard library.
  std::mt19937 rng(7);
  const uint8_t pieces[] = {'a',  ' ',  0x80, 0xBF, 0xC0, 0xC2, 0xC3, 0xDF, 0xE0, 0xE2,
                            0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x9F, 0xA0, 0x8F, 0x90};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int len = static_cast<int>(rng() % 40);
    for (int i = 0; i < len; ++i) bytes += static_cast<char>(pieces[rng() % sizeof pieces]);
    SCOPED_TRACE(round);
    const Decoded d = Decode(bytes, 0);
    TString viaWrapper(u"old");
    const int r = Utf8ToWide(viaWrapper, bytes.c_str());  // no NUL among the pieces
    EXPECT_EQ(r, d.result);
    EXPECT_EQ(viaWrapper, d.result > 0 ? TString(d.units) : TString(u"old"));

    Units units;
    // Units on both sides of the 1, 2 and 3 byte limits and at the ends of the surrogate ranges.
    // Zero is left out because the wrappers stop at it.
    const char16_t unitPieces[] = {u'a',   0x7F,   0x80,   0x7FF,  0x800,  0xD7FF,
                                   0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
    for (int i = 0; i < len; ++i) units += unitPieces[rng() % (sizeof unitPieces / sizeof unitPieces[0])];
    const Encoded e = Encode(units, 0);
    EXPECT_EQ(Utf8FromWide(TString(units)), e.bytes);
    std::string appended = "old";
    AppendWideAsUtf8(appended, TString(units).c_str());
    EXPECT_EQ(appended, e.result > 0 ? e.bytes : std::string("old"));
  }
}

// Every pair of the character database composes, and only those pairs: the
// table is checked against the database itself, not against the generator.
TEST(Utf8Decode, CompositionTableMatchesUnicodeData) {
  std::ifstream db("/usr/share/unicode/UnicodeData.txt");
  if (!db) GTEST_SKIP() << "unicode-data is not installed";
  std::map<std::pair<char16_t, char16_t>, char16_t> pairs;
  std::string line;
  while (std::getline(db, line)) {
    std::vector<std::string> f;
    size_t start = 0;
    // Runs one past the last character so that the final field, which has no ';' after it, is
    // stored too.
    for (size_t i = 0; i <= line.size(); ++i) {
      if (i == line.size() || line[i] == ';') {
        f.push_back(line.substr(start, i - start));
        start = i + 1;
      }
    }
    // Field 5 is the decomposition. A tag in angle brackets marks a compatibility mapping, which
    // is not a canonical pair and must not compose.
    if (f.size() < 6 || f[5].empty() || f[5][0] == '<') continue;
    const unsigned long code = std::stoul(f[0], nullptr, 16);
    unsigned long a = 0, b = 0;
    char extra[8];
    // Exactly two numbers must be read: a single one maps to one character, and extra catches a
    // third item. Its 8 bytes hold the 7 characters of %7s and the terminator.
    if (std::sscanf(f[5].c_str(), "%lx %lx %7s", &a, &b, extra) != 2) continue;
    if (code > 0xFFFF || a > 0xFFFF || b > 0xFFFF || (code >= 0xAC00 && code <= 0xD7A3)) continue;
    pairs[{static_cast<char16_t>(a), static_cast<char16_t>(b)}] = static_cast<char16_t>(code);
  }
  // Also keeps the loop below from passing on an empty map if parsing went wrong. The figure
  // depends on the installed database.
  EXPECT_EQ(pairs.size(), 1000u);
  std::set<char16_t> seconds;
  for (const auto& [key, composed] : pairs) {
    seconds.insert(key.second);
    const TString two{key.first, key.second};
    const std::string utf8 = Utf8FromWide(two);
    const Decoded d = Decode(utf8, kUtf8Compose);
    EXPECT_EQ(d.units, Units(1, composed)) << Hex(two);
  }
  EXPECT_EQ(seconds.size(), 70u);
  EXPECT_EQ(*seconds.begin(), 0x0300);
  EXPECT_EQ(*seconds.rbegin(), 0x309A);
  // Neighbours of real pairs do not compose: the lookup is exact.
  for (const auto& [key, composed] : pairs) {
    const char16_t firsts[] = {static_cast<char16_t>(key.first + 1), static_cast<char16_t>(key.first - 1)};
    for (char16_t f : firsts) {
      // A zero unit would end the text in Utf8FromWide, and a neighbour can itself be a real base:
      // W, X and Y each compose with U+0308.
      if (f == 0 || pairs.count({f, key.second})) continue;
      const TString two{f, key.second};
      const Decoded d = Decode(Utf8FromWide(two), kUtf8Compose);
      EXPECT_EQ(d.units, Units(two)) << Hex(two);
    }
  }
  // Hangul syllables compose algorithmically elsewhere, not through this table.
  EXPECT_EQ(Decode("\xE1\x84\x80\xE1\x85\xA1", kUtf8Compose).units, u"\u1100\u1161");
}

}  // namespace text_convert_test

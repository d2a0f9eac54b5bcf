/*
 * Checks MD5, SHA-1, Base64 and a set of byte scramblers against fixed pairs of input and output.
 * Each digest input goes through the one-call function and then through the incremental one, and
 * both must give the same hex text. Pattern() supplies lengths on either side of the 64-byte block
 * edges, where the padding changes shape. The scramblers work in place, so their helpers put a
 * guard byte behind the data and check it after the call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/base64.h"
#include "foundation/text/digest.h"
#include "support/temp_tree.h"

namespace digest_test {

namespace {

// The hex texts are released with std::free, so the default deleter of unique_ptr would not match.
// unique_ptr skips the deleter when it holds null.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using MallocText = std::unique_ptr<char, FreeDeleter>;

std::string Md5Hex(const std::string& s) {
  MallocText hex(ComputeMd5Hex(s.data(), static_cast<int32_t>(s.size())));
  // Building a std::string from null is undefined, so a null result becomes a marker that fails
  // the comparison instead.
  return hex ? std::string(hex.get()) : std::string("(null)");
}

std::string Sha1Hex(const std::string& s) {
  uint8_t digest[20];
  ComputeSha1(s.data(), static_cast<int32_t>(s.size()), digest);
  // Two hex digits for each of the 20 bytes, plus the terminator.
  char hex[41];
  Sha1DigestToHex(digest, hex);
  return hex;
}

// Bytes (i * 7 + 3) mod 256: lengths around the 64-byte block edges.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // Since 7 is odd, all 256 byte values appear before the sequence repeats. Neighbouring 64-byte
  // blocks therefore differ, and a block that is skipped or fed twice changes the digest.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) % 256);
  return s;
}

}  // namespace

TEST(Md5, KnownDigests) {
  struct {
    std::string input;
    const char* md5;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {Pattern(55), "52c0e574e1198de5fe3f8f11440dcb1b"},
      {Pattern(56), "46c9907fc908ee68b1e7b8e71286a518"},
      {Pattern(63), "a62f6d59e837867693f042f5b8f5a236"},
      {Pattern(64), "7160b8fb5e9e4023d549c3971fbaeead"},
      {Pattern(65), "70bd662e7aefbda85a0f7244167b7897"},
      {Pattern(119), "e84905d4214f4d1ca56c2cdcc152b143"},
      {Pattern(120), "e3eb5a6c8669ea01a8c185b8abc8a5dc"},
      {Pattern(1000), "10046f077f2082ac19676b8079f1cb1a"},
  };
  // Padding takes at least 9 bytes, a marker and an 8-byte length. 55 bytes still fit one block
  // with it (55 + 9 = 64), while 56 need a second; 119 and 120 do the same one block later.
  for (const auto& c : cases) {
    EXPECT_EQ(Md5Hex(c.input), c.md5) << "length " << c.input.size();

    // Fed in uneven pieces, the incremental context gives the same digest.
    TMd5 md5;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(c.input.data());
    // The pieces grow as 1, 4, 13, 40, 121, and the last is cut to what is left. 65 bytes go in as
    // 1, 4, 13, 40 and 7, so the last piece crosses the block edge. Empty input skips the loop and
    // tests Final alone.
    size_t left = c.input.size(), piece = 1;
    while (left > 0) {
      size_t k = piece < left ? piece : left;
      md5.Update(p, k);
      p += k;
      left -= k;
      piece = piece * 3 + 1;
    }
    uint8_t digest[16];
    md5.Final(digest);
    MallocText hex(Md5DigestToHex(digest));
    EXPECT_STREQ(hex.get(), c.md5) << "pieces, length " << c.input.size();
  }
}

TEST(Md5, ContextIsReusableAfterFinal) {
  TMd5 md5;
  md5.Update(reinterpret_cast<const uint8_t*>("xyz"), 3);
  uint8_t digest[16];
  md5.Final(digest);
  // Init has to discard all that the first message left in the context; any remainder of "xyz"
  // would alter the known digest of "abc".
  md5.Init();
  md5.Update(reinterpret_cast<const uint8_t*>("abc"), 3);
  md5.Final(digest);
  MallocText hex(Md5DigestToHex(digest));
  EXPECT_STREQ(hex.get(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, NegativeLengthIsEmpty) {
  // A negative length is taken as 0, so the result is the digest of empty input and not null.
  MallocText hex(ComputeMd5Hex("abc", -5));
  EXPECT_STREQ(hex.get(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, WholeFile) {
  TempTree tree;
  std::string path = tree.At("md5_fixture.bin");
  std::string content = Pattern(3000);  // crosses several 1024-byte pieces
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  MallocText fromFile(ComputeFileMd5Hex(path.c_str()));
  ASSERT_NE(fromFile, nullptr);
  EXPECT_EQ(std::string(fromFile.get()), Md5Hex(content));
  std::remove(path.c_str());

  // A file that can't be opened gives null, as does a null path, so callers can tell failure from
  // the digest of an empty file.
  EXPECT_EQ(ComputeFileMd5Hex((path + ".missing").c_str()), nullptr);
  EXPECT_EQ(ComputeFileMd5Hex(nullptr), nullptr);
}

TEST(Sha1, KnownDigests) {
  struct {
    std::string input;
    const char* sha1;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {Pattern(55), "ddf57317ef34bfee3b6df83d359098930eb278bc"},
      {Pattern(56), "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
      {Pattern(63), "c55856749bef509bdfe6bfebfc7bf4e793e82132"},
      {Pattern(64), "bede92be29c3874e1b54ddc77988d606fc857a8e"},
      {Pattern(65), "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},
      {Pattern(119), "504e27376a6e0f0dba8295b85cb25dc4dfa17d23"},
      {Pattern(120), "82134b02fb3f702491be9bed581eeab59334acb2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sha1Hex(c.input), c.sha1) << "length " << c.input.size();

    // Incremental form: whole blocks, then the tail with the total length.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(c.input.data());
    // Integer division rounds down to whole blocks: 119 / 64 * 64 is 64, which leaves a tail of
    // 55. For 64 bytes the tail is empty and Sha1Finish has only the padding to process.
    size_t whole = c.input.size() / 64 * 64;
    TSha1State state = Sha1Create();
    for (size_t i = 0; i < whole; i += 64) Sha1ProcessBlock(state, p + i);
    uint8_t digest[20];
    Sha1Finish(state, p + whole, c.input.size() - whole, c.input.size(), digest);
    char hex[41];
    Sha1DigestToHex(digest, hex);
    EXPECT_STREQ(hex, c.sha1) << "incremental, length " << c.input.size();
  }
}

TEST(Sha1, TailWithWholeBlocksIsProcessed) {
  std::string s = Pattern(130);
  TSha1State state = Sha1Create();
  uint8_t digest[20];
  // All 130 bytes are passed as the tail, so Sha1Finish must itself work through two full blocks
  // before it pads the last 2 bytes.
  Sha1Finish(state, reinterpret_cast<const uint8_t*>(s.data()), s.size(), s.size(), digest);
  char hex[41];
  Sha1DigestToHex(digest, hex);
  EXPECT_EQ(std::string(hex), Sha1Hex(s));
}

TEST(Base64, Encode) {
  struct {
    std::string input;
    std::string text;
  } cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"abcd", "YWJjZA=="},
      {std::string("\x00\xFF\xFE\x3F", 4), "AP/+Pw=="},
      {"\xFB\xEF\xBE", "++++"},
  };
  // Each pair is checked in both directions. The bytes FB EF BE split into four groups of 111110,
  // which is 62, and that is '+' in the alphabet.
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.input.data(), static_cast<int32_t>(c.input.size())), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.input) << c.text;
  }
  // A negative length and a null pointer both give an empty text.
  EXPECT_EQ(Base64Encode("abc", -1), "");
  EXPECT_EQ(Base64Encode(nullptr, 3), "");
}

TEST(Base64, DecodeStopsAtTheFirstForeignCharacter) {
  struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"YWI=", "ab"},
      {"YWJj YWJj", "abc"},
      {"YWJj\nYWJj", "abc"},
      {"YQ", "a"},
      {"YWI", "ab"},
      {"Y", ""},
      {"", ""},
      {"YW-j", "a"},
      {"YW_j", "a"},
      {"=YWJj", ""},
      {"YQ==YWJj", "a"},
      {std::string("YW\0jYWJj", 8), "a"},
      {"YWJj\xC3\xA9", "abc"},
  };
  // Padding, blanks, line ends, a 0 byte and the '-' and '_' of the URL alphabet all end the
  // decoding. What was read before still counts: two characters of an unfinished group give one
  // byte, three give two, and a single one gives none.
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, RoundTripsEveryByte) {
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
  // The lengths 0, 37, 74 and so on up to 222 leave remainders 0, 1 and 2 when divided by 3, so
  // all forms of padding occur.
  for (size_t n = 0; n <= all.size(); n += 37) {
    std::string part = all.substr(0, n);
    std::string text = Base64Encode(part.data(), static_cast<int32_t>(part.size()));
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(Base64Decode(text), part) << n;
  }
}

namespace {

// Runs a text scrambler on `input` held with its terminator and a guard byte
// behind it; returns the bytes before the terminator's place.
template <class Scrambler>
std::string ScrambledText(const std::string& input, Scrambler scramble) {
  std::vector<char> bytes(input.begin(), input.end());
  bytes.push_back('\0');
  bytes.push_back('#');
  scramble(bytes.data());
  // The text forms find the end by the terminator, so it must stay in place, and the byte behind
  // it must not be touched.
  EXPECT_EQ(bytes[input.size()], '\0') << input;
  EXPECT_EQ(bytes[input.size() + 1], '#') << input;
  // The explicit length keeps 0 bytes in the result, which a scrambler may produce from ordinary
  // input.
  return std::string(bytes.data(), input.size());
}

std::string ScrambledBuffer(const std::string& input, void (*scramble)(uint8_t*, int32_t)) {
  std::vector<uint8_t> bytes(input.begin(), input.end());
  bytes.push_back('#');
  scramble(bytes.data(), static_cast<int32_t>(input.size()));
  // There is no terminator here: the guard follows the last byte directly and catches a group that
  // runs past the given length.
  EXPECT_EQ(bytes.back(), '#') << input;
  return std::string(bytes.begin(), bytes.end() - 1);
}

TEST(Scramblers, TextWithSuccessors) {
  // Each byte adds its successor's old value and 0x35.
  struct {
    std::string input, output;
  } cases[] = {
      {"", ""},
      {"A", "\x76"},       // 0x41 + 0 (the terminator) + 0x35
      {"AB", "\xB8\x77"},  // 0x41 + 0x42 + 0x35, then 0x42 + 0x35
      {"abc", "\xF8\xFA\x98"},
      {"\xFF\xFF", "\x33\x34"},                     // carries drop out: 0x233, 0x134
      {std::string("\xCB"), std::string(1, '\0')},  // 0xCB + 0x35 wraps to 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScrambledText(c.input, ScrambleTextWithSuccessors), c.output) << c.input;
  }
  ScrambleTextWithSuccessors(nullptr);
}

TEST(Scramblers, FixedGroupsOfFour) {
  // New byte k of a group is old byte {2, 0, 3, 1}[k]; a short tail stays.
  struct {
    std::string input, output;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"abcd", "cadb"},
      {"abcdefghij", "cadbgehfij"},
      {std::string("\x00\x01\x02\x03\x04", 5), std::string("\x02\x00\x03\x01\x04", 5)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScrambledBuffer(c.input, ScrambleBufferGroups), c.output) << c.input;
    // The text form stops at a 0 byte while the buffer form goes by length, so they agree only on
    // input without one.
    if (c.input.find('\0') == std::string::npos) {
      EXPECT_EQ(ScrambledText(c.input, ScrambleTextGroups), c.output) << c.input;
    }
  }
  // The text form ends at the first 0 byte: "ab" is a short tail.
  EXPECT_EQ(ScrambledText(std::string("ab\0cdef", 7), ScrambleTextGroups), std::string("ab\0cdef", 7));
  // The lambda ignores the length it is handed and passes a negative one, which must leave the
  // bytes alone. Without captures it converts to the function pointer the helper expects.
  EXPECT_EQ(ScrambledBuffer("abcd", [](uint8_t* d, int32_t) { ScrambleBufferGroups(d, -4); }), "abcd");
}

TEST(Scramblers, RotatingGroupsOfFour) {
  // Groups take {1, 3, 0, 2}, {3, 2, 1, 0}, {2, 3, 0, 1}, then the first again.
  struct {
    std::string input, output;
  } cases[] = {
      {"", ""},
      {"xyz", "xyz"},
      {"abcd", "bdac"},
      {"abcdefgh", "bdachgfe"},
      {"abcdefghijklmnopqr", "bdachgfeklijnpmoqr"},
  };
  // For "abcdefgh" the first group takes old bytes 1, 3, 0, 2 and gives "bdac"; the second takes
  // 3, 2, 1, 0 and gives "hgfe". In the longest case the fourth group uses the first order again,
  // and the tail "qr" stays.
  for (const auto& c : cases) {
    EXPECT_EQ(ScrambledBuffer(c.input, ScrambleBufferRotatingGroups), c.output) << c.input;
  }
  EXPECT_EQ(ScrambledBuffer("abcd", [](uint8_t* d, int32_t) { ScrambleBufferRotatingGroups(d, -1); }), "abcd");
}

}  // namespace

}  // namespace digest_test

/*
 * Covers the sprite value type: its defaults, copying, the different notions of sameness, and its
 * text form as a Lua table. Equals, DiffersInPicture and MatchesTransparency each look at a
 * different set of fields, so the tests change one property at a time and ask the method
 * concerned. The table text is first compared with exact strings and then run by a real Lua
 * interpreter, which reads the values back. That last check goes through a temporary script file
 * and is skipped where lua5.3 is absent.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/values/sprite.h"

namespace sprite_test {

namespace {

// Every property set here differs from its default, so a field dropped by a copy or ignored by a
// comparison shows up. Keep that true when adding a property.
TSprite Loaded() {
  TSprite s(TCompactString("pics/door.png"));
  s.SetName("door");
  s.SetSize(64, 32);
  s.SetPosition(TPoint(3, -4));
  s.SetColorKey(0x00FF00FFu);
  s.SetMirrored(true);
  s.SetHasAlpha(true);
  s.SetPause(12);
  return s;
}

TEST(Sprite, Defaults) {
  TSprite s;
  EXPECT_FALSE(s.GetName().IsSet());
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.GetPosition(), TPoint(0, 0));
  EXPECT_EQ(s.GetTransparency(), eTransparencyAlpha);
  EXPECT_EQ(s.GetTranspColor(), 0u);
  EXPECT_EQ(s.GetFlags(), 0);
  // A pause of -1 is the unset state; 0 would be an ordinary value.
  EXPECT_EQ(s.GetPause(), -1);
  EXPECT_EQ(s.GetWidth(), 0);
  EXPECT_EQ(s.GetHeight(), 0);
  TSprite p(TCompactString("a.png"));
  EXPECT_FALSE(p.IsEmpty());
  EXPECT_EQ(p.GetTransparency(), eTransparencyAlpha);
}

TEST(Sprite, CopyLeavesSizeOut) {
  const TSprite src = Loaded();
  TSprite copy(src);
  // The size has to be checked by itself, because Equals ignores it and would pass either way. The
  // same holds for the alpha flag, hence the separate comparison of flags below.
  EXPECT_EQ(copy.GetWidth(), 0);
  EXPECT_EQ(copy.GetHeight(), 0);
  EXPECT_TRUE(copy.Equals(src));
  EXPECT_EQ(copy.GetFlags(), src.GetFlags());
  EXPECT_EQ(copy.GetTranspColor(), src.GetTranspColor());
  EXPECT_EQ(copy.GetName(), src.GetName());

  TSprite assigned;
  assigned.SetSize(5, 6);
  assigned = src;
  EXPECT_EQ(assigned.GetWidth(), 5);  // assignment keeps the target's own size
  EXPECT_TRUE(assigned.Equals(src));

  // Clear resets what Equals compares, and the flags, but like assignment it keeps the size: the
  // width stays 5.
  assigned.Clear();
  EXPECT_EQ(assigned.GetWidth(), 5);
  EXPECT_TRUE(assigned.Equals(TSprite()));
  EXPECT_EQ(assigned.GetFlags(), 0);
}

TEST(Sprite, Equality) {
  TSprite a, b;
  a.SetTransparency(eTransparencyNone, 0);
  b.SetTransparency(eTransparencyNone, 0);
  a.SetColorKey(1);
  // Leaving colour-key mode does not reset the colour, so a now holds 1 and b holds 0 while both
  // are in mode none.
  a.SetTransparency(eTransparencyNone, 0);  // colour stays 1
  EXPECT_TRUE(a.Equals(b));                 // colours differ outside colour-key mode
  a.SetColorKey(1);
  b.SetColorKey(2);
  EXPECT_FALSE(a.Equals(b));
  b.SetColorKey(1);
  EXPECT_TRUE(a.Equals(b));

  struct Change {
    const char* what;
    void (*apply)(TSprite&);
    bool stillEqual;
  } changes[] = {
      {"hasAlpha", [](TSprite& s) { s.SetHasAlpha(!s.HasAlpha()); }, true},
      {"size", [](TSprite& s) { s.SetSize(10, 10); }, true},
      {"mirrored", [](TSprite& s) { s.SetMirrored(!s.IsMirrored()); }, false},
      {"pause", [](TSprite& s) { s.SetPause(3); }, false},
      {"path", [](TSprite& s) { s.SetPath("x.png"); }, false},
      {"position", [](TSprite& s) { s.SetPosition(TPoint(1, 0)); }, false},
      {"name", [](TSprite& s) { s.SetName("n"); }, false},
      {"mode", [](TSprite& s) { s.SetTransparency(eTransparencyNone, 0); }, false},
  };
  // Each row starts from a fresh equal pair, so changes do not add up, and the comparison runs
  // both ways because equality must be symmetric.
  for (const auto& c : changes) {
    TSprite x = Loaded(), y = Loaded();
    c.apply(y);
    EXPECT_EQ(x.Equals(y), c.stillEqual) << c.what;
    EXPECT_EQ(y.Equals(x), c.stillEqual) << c.what;
  }
}

TEST(Sprite, Accessors) {
  TSprite s;
  // The colour argument is stored only in colour-key mode: 255 is dropped here, kept by the next
  // call, and then not replaced by the 7 passed with alpha mode.
  s.SetTransparency(eTransparencyNone, 255);
  EXPECT_EQ(s.GetTranspColor(), 0u);
  s.SetTransparency(eTransparencyColorKey, 255);
  EXPECT_EQ(s.GetTranspColor(), 255u);
  s.SetTransparency(eTransparencyAlpha, 7);
  EXPECT_EQ(s.GetTranspColor(), 255u);
  s.SetPause(0x12345);  // low 16 bits
  EXPECT_EQ(s.GetPause(), 0x2345);
  // The pause is kept as a signed 16-bit number, so 0xFFFF reads back as -1, the same as unset.
  s.SetPause(0xFFFF);
  EXPECT_EQ(s.GetPause(), -1);
  s.SetMirrored(true);
  s.SetHasAlpha(true);
  // Mirroring and alpha are separate bits of the flags; clearing one must not disturb the other.
  s.SetMirrored(false);
  EXPECT_EQ(s.GetFlags(), TSprite::kHasAlpha);
  s.SetName("n\xc3\xa9");
  EXPECT_EQ(s.GetNameText(), TString(u"n\u00e9"));
  s.SetPath("a/b//c.png");
  // GetFilePath turns slashes into backslashes and folds the doubled separator into one, while
  // GetPath returns the text exactly as it was set.
  EXPECT_EQ(s.GetFilePath(), TString(u"a\\b\\c.png"));
  EXPECT_EQ(s.GetPath(), "a/b//c.png");
}

TEST(Sprite, PictureAndTransparencyMatches) {
  TSprite a, b;
  a.SetPath("dir/x.png");
  b.SetPath("dir\\x.png");
  EXPECT_FALSE(a.DiffersInPicture(b));  // same file
  b.SetTransparency(eTransparencyNone, 0);
  // Here the mode alone makes the difference. Once both are in colour-key mode, the colours must
  // agree too.
  EXPECT_TRUE(a.DiffersInPicture(b));
  a.SetColorKey(1);
  b.SetColorKey(2);
  EXPECT_TRUE(a.DiffersInPicture(b));
  b.SetColorKey(1);
  EXPECT_FALSE(a.DiffersInPicture(b));

  TSprite any;
  any.SetTransparency(eTransparencyUndefined, 0);
  // An undefined mode in the argument acts as a wildcard and matches a sprite in any mode, here
  // colour key.
  EXPECT_TRUE(a.MatchesTransparency(any));
  TSprite key;
  key.SetColorKey(1);
  TSprite alphaWithColour;
  alphaWithColour.SetColorKey(1);
  // This leaves colour 1 behind in alpha mode, giving a sprite whose mode differs from the key's
  // while its colour agrees.
  alphaWithColour.SetTransparency(eTransparencyAlpha, 0);
  EXPECT_TRUE(alphaWithColour.MatchesTransparency(key));  // only the colours count
  key.SetColorKey(9);
  EXPECT_FALSE(alphaWithColour.MatchesTransparency(key));
  EXPECT_TRUE(TSprite().MatchesTransparency(TSprite()));
  TSprite none;
  none.SetTransparency(eTransparencyNone, 0);
  EXPECT_FALSE(TSprite().MatchesTransparency(none));
}

TEST(Sprite, TableString) {
  TSprite s;
  s.SetPath("a\\b.png");
  EXPECT_EQ(s.ToTableString(),
            TString(u"{path='a/b.png',position={x=0,y=0},transparency=eTransparencyAlpha,transpcolor=0,pause=-1}"));
  struct Case {
    int32_t mode;
    const char16_t* name;
  } modes[] = {{-1, u"eTransparencyUndefined"},
               {7, u"eTransparencyUndefined"},
               {0, u"eTransparencyNone"},
               {1, u"eTransparencyColorKey"},
               {2, u"eTransparencyAlpha"}};
  // Values outside the known modes, such as 7, must print as undefined. The trailing comma in the
  // search makes the whole name match, not just its beginning.
  for (const auto& m : modes) {
    TSprite t;
    t.SetTransparency(m.mode, 0xFFFFFFFFu);
    const TString text = t.ToTableString();
    EXPECT_NE(text.find(TString(u"transparency=") + m.name + u","), TString::npos) << m.mode;
  }
  TSprite k;
  k.SetColorKey(0xFFFFFFFFu);  // printed signed
  k.SetPosition(TPoint(-5, 7));
  k.SetPause(300);
  EXPECT_EQ(k.ToTableString(),
            TString(u"{path='',position={x=-5,y=7},transparency=eTransparencyColorKey,transpcolor=-1,pause=300}"));
}

// True only if the interpreter can be started and exits with 0; its output is thrown away.
bool HaveLua() { return std::system("lua5.3 -v >/dev/null 2>&1") == 0; }

// Runs `chunk` with the mode constants defined; returns what it prints.
std::string RunLua(const std::string& chunk) {
  // This must be a writable array, since mkstemp replaces the six X characters in place with the
  // name it created.
  char name[] = "/tmp/kes_sprite_luaXXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "mkstemp failed";
  close(fd);
  {
    // The inner block closes the stream, and so flushes the script to disk, before Lua opens it.
    std::ofstream f(name, std::ios::binary);
    f << "eTransparencyUndefined=-1 eTransparencyNone=0 eTransparencyColorKey=1 eTransparencyAlpha=2\n" << chunk;
  }
  std::string out;
  // Error output is merged into the result, so a failed assert in the script appears in the test's
  // message instead of vanishing.
  if (FILE* p = popen((std::string("lua5.3 ") + name + " 2>&1").c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::remove(name);
  return out;
}

// Lua source that builds `bytes` with string.char, independent of escaping.
std::string LuaBytes(const std::string& bytes) {
  std::string s = "string.char(";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ",";
    // The cast keeps high bytes positive: 0xC3 must become 195, where a signed char would give
    // -61, which string.char rejects.
    s += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return bytes.empty() ? "''" : s + ")";
}

TEST(Sprite, TableStringIsValidLua) {
  if (!HaveLua()) GTEST_SKIP() << "lua5.3 not installed";
  // Paths with quotes, backslashes, line ends and control bytes; the table
  // text must stay one literal that reads back as the path in '/' form.
  const std::vector<std::string> paths = {
      "it's \"quoted\"\\pic.png",
      "a\\\\b\\'c",
      "',transparency=os.exit(3),x='",
      "line\nbreak\r\tand\x01"
      "7digit",
      "\xc3\xa9t\xc3\xa9/\xe2\x82\xac.png",
      "",
      "trailing\\",
  };
  // One script collects the checks for all the paths, so Lua starts once. Should a quote in a path
  // end the literal early, the rest would run as code; the os.exit row would then stop Lua before
  // it prints ok.
  std::string chunk;
  for (const std::string& path : paths) {
    TSprite s;
    s.SetPath(TCompactString(path.c_str()));
    s.SetPosition(TPoint(4, -2));
    // Each backslash becomes one slash and doubled ones stay doubled, unlike in GetFilePath: two
    // backslashes in a row turn into two slashes.
    std::string expected = path;
    for (char& c : expected)
      if (c == '\\') c = '/';
    chunk += "do local t = " + Utf8FromWide(s.ToTableString()) + "\n";
    chunk += "  assert(t.path == " + LuaBytes(expected) + ", 'path')\n";
    chunk += "  assert(t.position.x == 4 and t.position.y == -2 and t.transparency == 2 and t.pause == -1)\nend\n";
  }
  // Backslashes and quotes straight through the literal builder as well.
  for (const std::string& text : {std::string("a\\b'c\"d\\"), std::string("\\'\\\\'"),
                                  std::string("0\x7f\x1f"
                                              "1")}) {
    // The last text puts the digit 1 after byte 31 because Lua reads up to three digits in a
    // decimal escape: an unpadded \31 followed by 1 would be taken as \311, which is out of range.
    chunk +=
        "assert(" + Utf8FromWide(LuaQuotedLiteral(TString(text.begin(), text.end()))) + " == " + LuaBytes(text) + ")\n";
  }
  chunk += "print('ok')\n";
  // The first failed assert ends the script, so exactly "ok" means that every check before it
  // held.
  EXPECT_EQ(RunLua(chunk), "ok\n");
}

}  // namespace

}  // namespace sprite_test

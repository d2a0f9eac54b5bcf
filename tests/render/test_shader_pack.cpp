#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/shader_pack.h"
#include "support/log_capture.h"

namespace {

std::string Record(const std::string& backend, const std::string& stage, const std::string& desc,
                   const std::string& code) {
  return backend + ";" + stage + ";" + std::to_string(desc.size()) + ";" + desc + std::to_string(code.size()) + ";" +
         code;
}

std::string Pack(const std::vector<std::string>& records) {
  std::string s = "KSBIN\n";
  for (const auto& r : records) s += r;
  return s;
}

std::string Base64(const std::string& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v =
        static_cast<uint8_t>(in[i]) << 16 | static_cast<uint8_t>(in[i + 1]) << 8 | static_cast<uint8_t>(in[i + 2]);
    for (int k = 3; k >= 0; --k) out += a[(v >> (6 * k)) & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = static_cast<uint8_t>(in[i]) << 16;
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = static_cast<uint8_t>(in[i]) << 16 | static_cast<uint8_t>(in[i + 1]) << 8;
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += "=";
  }
  return out;
}

std::string Embedded(const std::string& pack, uint32_t declaredSize) {
  uLongf n = compressBound(pack.size());
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(pack.data()), pack.size(), 9);
  z.resize(n);
  std::string raw(4, '\0');
  for (int k = 0; k < 4; ++k) raw[k] = static_cast<char>((declaredSize >> (8 * k)) & 0xFF);
  return "KSCBIN" + Base64(raw + z);
}

struct DescCase {
  const char* desc;
  std::vector<TShaderAttribute> attributes;
  std::vector<TShaderUniform> uniforms;
  int32_t size;
};

TEST(ShaderPack, DescriptionsParseIntoAttributesUniformsAndSize) {
  const DescCase cases[] = {
      {"position;2;4;POSITION;", {{"POSITION", "position", 2, 4}}, {}, 0},
      {"position;2;4;POSITION;uv;2;4;TEXCOORD;#mvp_mat;0;_t_texel;0;depth;16;#size;17;",
       {{"POSITION", "position", 2, 4}, {"TEXCOORD", "uv", 2, 4}},
       {{"mvp_mat", 0, 0}, {"_t_texel", 0, 0}, {"depth", 16, 0}},
       17},
      {"#color;0;_t_texel;0;#size;4;", {}, {{"color", 0, 0}, {"_t_texel", 0, 0}}, 4},
      {"#color;0;#size;4;", {}, {{"color", 0, 0}}, 4},
      {"#bones;32;64;depth;16;#size;17;", {}, {{"bones", 32, 64}, {"depth", 16, 0}}, 17},
      {"color;4;1;COLOR;", {{"COLOR", "color", 4, 1}}, {}, 0},
      {"", {}, {}, 0},
      {"#", {}, {}, 0},
  };
  for (const auto& c : cases) {
    std::string pack = Pack({Record("hlsl4", "vs", c.desc, "code\n")});
    TShaderSource s;
    ASSERT_TRUE(ParseShaderPack(pack, "t.bin", "hlsl4", "vs", s)) << c.desc;
    ASSERT_EQ(s.attributes.size(), c.attributes.size()) << c.desc;
    for (size_t i = 0; i < s.attributes.size(); ++i) {
      EXPECT_EQ(s.attributes[i].semantic, c.attributes[i].semantic) << c.desc;
      EXPECT_EQ(s.attributes[i].name, c.attributes[i].name) << c.desc;
      EXPECT_EQ(s.attributes[i].components, c.attributes[i].components) << c.desc;
      EXPECT_EQ(s.attributes[i].componentSize, c.attributes[i].componentSize) << c.desc;
    }
    ASSERT_EQ(s.uniforms.size(), c.uniforms.size()) << c.desc;
    for (size_t i = 0; i < s.uniforms.size(); ++i) {
      EXPECT_EQ(s.uniforms[i].name, c.uniforms[i].name) << c.desc;
      EXPECT_EQ(s.uniforms[i].offset, c.uniforms[i].offset) << c.desc;
      EXPECT_EQ(s.uniforms[i].count, c.uniforms[i].count) << c.desc;
    }
    EXPECT_EQ(s.size, c.size) << c.desc;
    EXPECT_EQ(s.code, "code\n");
  }
}

TEST(ShaderPack, PicksTheWantedRecordAmongOthers) {
  std::string pack = Pack({Record("hlsl3", "vs", "a;1;4;X;", "H3V\n"), Record("glsl", "ps", "", "GLP\n"),
                           Record("glsl", "vs", "p;2;4;POSITION;", "GLV\n"), Record("pssl", "ps", "", "PSP\n")});
  TShaderSource s;
  ASSERT_TRUE(ParseShaderPack(pack, "p", "glsl", "vs", s));
  EXPECT_EQ(s.code, "GLV\n");
  ASSERT_EQ(s.attributes.size(), 1u);
  ASSERT_TRUE(ParseShaderPack(pack, "p", "pssl", "ps", s));
  EXPECT_EQ(s.code, "PSP\n");
  ASSERT_TRUE(ParseShaderPack(pack, "p", "glsl", "ps", s));
  EXPECT_EQ(s.code, "GLP\n");
  EXPECT_TRUE(s.attributes.empty());
}

struct FailCase {
  std::string text;
  const char* message;
};

TEST(ShaderPack, BadPacksAreRefusedWithOneLine) {
  std::string good = Pack({Record("glsl", "vs", "p;2;4;POSITION;", "void main(){}\n")});
  const FailCase cases[] = {
      {"", "Shader Binary doesnt exist bad.bin"},
      {"KSBIN\n", "Shader Binary doesnt exist bad.bin"},
      {"KSBIN\r\nglsl;vs;0;1;\n", "Shader Binary incompatible bad.bin"},
      {"PNG...........", "Shader Binary incompatible bad.bin"},
      {Pack({Record("hlsl4", "vs", "", "x\n")}), "Shader Binary doesnt contain glsl bad.bin"},
      {Pack({Record("glsl", "ps", "", "x\n")}), "Shader Binary doesnt contain glsl bad.bin"},
      {"KSBIN\nglsl;vs;9999;p;2;4;POSITION;1;\n", "Shader Binary damaged bad.bin"},
      {"KSBIN\nglsl;vs;-5;p;2;4;POSITION;1;\n", "Shader Binary damaged bad.bin"},
      {"KSBIN\nglsl;vs;0;99999;abc", "Shader Binary damaged bad.bin"},
      {"KSBIN\nglsl;vs;0;-1;abc", "Shader Binary damaged bad.bin"},
      {"KSBIN\nhlsl3;vs;0;2147483647;abc", "Shader Binary damaged bad.bin"},
      {"KSBIN\nglsl;vs;", "Shader Binary damaged bad.bin"},
      {"KSBIN\nglsl;vs;0;", "Shader Binary damaged bad.bin"},
  };
  for (const auto& c : cases) {
    TLogCapture log(kLogInfo);
    TShaderSource s;
    s.size = 5;
    EXPECT_FALSE(ParseShaderPack(c.text, "bad.bin", "glsl", "vs", s)) << c.text;
    ASSERT_EQ(log.lines.size(), 1u) << c.text << "\n" << log.Joined();
    EXPECT_EQ(log.lines[0], c.message) << c.text;
    EXPECT_TRUE(s.code.empty());
    EXPECT_EQ(s.size, 0);
  }
}

TEST(ShaderPack, EveryCutOfAPackIsRefusedOrComplete) {
  const std::string code = "attribute vec2 position;\nvoid main(){}\n";
  std::string pack = Pack({Record("glsl", "ps", "", "void main() { gl_FragColor = vec4(1.0); }\n"),
                           Record("glsl", "vs", "position;2;4;POSITION;uv;2;4;TEXCOORD;", code)});
  for (size_t n = 0; n <= pack.size(); ++n) {
    std::string cut = pack.substr(0, n);
    TLogCapture log(kLogInfo);
    TShaderSource s;
    bool ok = ParseShaderPack(cut, "cut.bin", "glsl", "vs", s);
    if (n >= pack.size() - 1) {
      // Only the closing newline may be missing; it reads as a zero byte.
      ASSERT_TRUE(ok) << n;
      EXPECT_EQ(s.code.size(), code.size());
      EXPECT_EQ(s.code.back(), n == pack.size() ? '\n' : '\0');
      EXPECT_EQ(s.attributes.size(), 2u);
    } else {
      EXPECT_FALSE(ok) << n;
      EXPECT_EQ(log.lines.size(), 1u) << n;
    }
  }
}

TEST(ShaderPack, FieldReaders) {
  EXPECT_EQ(ParseInt("1x"), 82);
  EXPECT_EQ(ParseInt("-12"), -12);
  EXPECT_EQ(ParseInt(""), 0);
  EXPECT_EQ(ParseInt("17;5"), 17);
  EXPECT_EQ(ParseInt("99999999999999999999"), ParseInt("99999999999999999999"));  // wraps, no UB
  std::string text = "ab;cd;12;";
  size_t pos = 0;
  EXPECT_EQ(ReadToken(text, pos, ';'), "ab");
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(ReadBytes(text, pos, 2), "cd");
  EXPECT_EQ(ReadBytes(text, pos, -4), "");
  EXPECT_EQ(pos, 5u);
  ++pos;
  EXPECT_EQ(ReadIntField(text, pos), 12);
  EXPECT_EQ(ReadToken(text, pos, ';'), "");
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(ReadBytes(text, pos, 3), "");  // past the end: nothing read
}

std::vector<std::string> TableNames() {
  std::string root = KES_TEST_DATA_DIR;
  root.resize(root.size() - std::string("/tests/data").size());
  std::ifstream in(root + "/src/render/shaders/builtin_packs.txt");
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') names.push_back(line);
  return names;
}

const char* const kBuilt[] = {"textured.bin",    "textured_grayscale.bin",
                              "color.bin",       "color2.bin",
                              "stipple.bin",     "depth.bin",
                              "outline.bin",     "text.bin",
                              "particles.bin",   "particleHaduken.bin",
                              "commitShift.bin", "colorinterpolate.bin",
                              "yuv.bin",         "lightmap.bin",
                              "revAA.bin",       "hq2x.bin",
                              "bicubic.bin"};

TEST(BuiltInShaders, TableHoldsAll52NamesInOrder) {
  ASSERT_EQ(BuiltInShaderCount, 52);
  EXPECT_STREQ(BuiltInShaders[0].name, "yuv.bin");
  EXPECT_STREQ(BuiltInShaders[26].name, "textured.bin");
  EXPECT_STREQ(BuiltInShaders[51].name, "sht_edgeglow.bin");
  std::vector<std::string> names = TableNames();
  ASSERT_EQ(names.size(), 52u);
  for (int i = 0; i < 52; ++i) {
    EXPECT_EQ(names[i], BuiltInShaders[i].name);
    std::string pack;
    EXPECT_TRUE(FindBuiltInShader(pack, BuiltInShaders[i].name)) << names[i];
    EXPECT_EQ(pack.size(), BuiltInShaders[i].unpackedSize);
    EXPECT_EQ(pack.compare(0, 6, "KSBIN\n"), 0);
  }
  std::string pack;
  EXPECT_TRUE(FindBuiltInShader(pack, "sht_edgeglow.bin"));
  EXPECT_FALSE(FindBuiltInShader(pack, "Textured.bin"));
  EXPECT_FALSE(FindBuiltInShader(pack, "textured"));
  EXPECT_FALSE(FindBuiltInShader(pack, nullptr));
}

TEST(BuiltInShaders, The2DPacksHoldGlslStagesWithTheirInputs) {
  for (const char* name : kBuilt) {
    std::string pack;
    ASSERT_TRUE(FindBuiltInShader(pack, name)) << name;
    TShaderSource vs, ps;
    ASSERT_TRUE(ParseShaderPack(pack, name, "glsl", "vs", vs)) << name;
    ASSERT_TRUE(ParseShaderPack(pack, name, "glsl", "ps", ps)) << name;
    EXPECT_EQ(vs.code.rfind("//gl_100\n", 0), 0u) << name;
    EXPECT_EQ(vs.code.back(), '\n');
    EXPECT_EQ(vs.code.find("#version"), std::string::npos);
    EXPECT_TRUE(ps.attributes.empty()) << name;
    ASSERT_FALSE(vs.attributes.empty()) << name;
    EXPECT_EQ(vs.attributes[0].name, "position") << name;
    for (const auto& a : vs.attributes)
      EXPECT_NE(vs.code.find("attribute "), std::string::npos) << name << " " << a.name;
  }
  std::string pack;
  ASSERT_TRUE(FindBuiltInShader(pack, "color2.bin"));
  TShaderSource vs;
  ASSERT_TRUE(ParseShaderPack(pack, "color2.bin", "glsl", "vs", vs));
  ASSERT_EQ(vs.attributes.size(), 2u);
  EXPECT_EQ(vs.attributes[1].name, "color");
  EXPECT_EQ(vs.attributes[1].components, 4);
  EXPECT_EQ(vs.attributes[1].componentSize, 1);
}

TEST(BuiltInShaders, PacksNotWrittenYetSayTheyAreMissing) {
  for (const char* name : {"3d_diffuse.bin", "sht_blur.bin", "sht_edgeglow.bin"}) {
    std::string pack;
    ASSERT_TRUE(FindBuiltInShader(pack, name));
    EXPECT_NE(pack.find("has no programs yet"), std::string::npos);
    TLogCapture log(kLogInfo);
    TShaderSource s;
    EXPECT_FALSE(ParseShaderPack(pack, name, "glsl", "vs", s));
    EXPECT_EQ(log.Count(std::string("Shader Binary doesnt contain glsl ") + name), 1);
  }
}

TEST(EmbeddedShaderPack, UnpacksTheDeclaredSize) {
  std::string pack = Pack({Record("glsl", "vs", "", std::string(3467 - 22, 'x') + "\n")});
  ASSERT_EQ(pack.size(), 3467u);
  std::string text = Embedded(pack, 3467);
  EXPECT_EQ(UnpackEmbeddedShaderPack(text), pack);
  // The marker may stand elsewhere, but the data is read from byte 7 on.
  EXPECT_EQ(UnpackEmbeddedShaderPack(text + "\n-- KSCBIN"), pack);
  EXPECT_EQ(UnpackEmbeddedShaderPack("no marker here"), "");
}

TEST(EmbeddedShaderPack, BadDataFailsWithOneLine) {
  std::string pack = Pack({Record("glsl", "vs", "", "void main(){}\n")});
  std::string good = Embedded(pack, static_cast<uint32_t>(pack.size()));
  const std::string cases[] = {
      "KSCBIN",
      "KSCBINAAA=",                                            // fewer than four bytes
      Embedded(pack, static_cast<uint32_t>(pack.size() + 1)),  // stream shorter than declared
      Embedded(pack, static_cast<uint32_t>(pack.size() - 1)),  // stream longer than declared
      Embedded(pack, 0xFFFFFFF0u),                             // absurd size, nothing allocated
      good.substr(0, good.size() / 2),                         // cut short
      "KSCBIN" + Base64(std::string("\x10\0\0\0garbage-not-zlib", 21)),
  };
  for (const auto& c : cases) {
    TLogCapture log(kLogInfo);
    EXPECT_EQ(UnpackEmbeddedShaderPack(c), "") << c;
    ASSERT_EQ(log.lines.size(), 1u) << c;
    EXPECT_EQ(log.lines[0], "decompressing shader failed");
  }
}

}  // namespace

#include "foundation/log.h"

namespace {

TEST(RenderLines, ReachTheEngineLogAndItsHook) {
  std::vector<std::string> hooked;
  SetLogHook([&](int32_t, const std::string& line) { hooked.push_back(line); });
  TShaderSource s;
  EXPECT_FALSE(ParseShaderPack("KSBIN\n", "engine.bin", "glsl", "vs", s));
  SetLogHook(nullptr);
  ASSERT_EQ(hooked.size(), 1u);
  EXPECT_NE(hooked[0].find("Shader Binary doesnt exist engine.bin"), std::string::npos) << hooked[0];
}

}  // namespace

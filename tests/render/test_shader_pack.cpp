/*
 * Tests the reading of shader packs, from single fields up to the table of built-in shaders. Small
 * helpers write packs as text: a header, then records whose description and code are prefixed with
 * their byte lengths. The parser's result is compared with expected attributes, uniforms and code,
 * and bad input must fail with a single log line. The built-in packs are fetched by name, parsed
 * for both GLSL stages and held against tables of inputs and uniforms. Packs embedded as Base64
 * over zlib data are built here too, with a declared size that a test can make wrong on purpose.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "render/shader_pack.h"
#include "support/log_capture.h"
#include "support/test_paths.h"

namespace shader_pack_test {

namespace {

// No separator is added after the description; its own closing semicolon, if it has one, is
// counted in its length. An empty description with the code "x\n" gives "glsl;ps;0;2;x\n".
std::string Record(const std::string& backend, const std::string& stage, const std::string& desc,
                   const std::string& code) {
  return backend + ";" + stage + ";" + std::to_string(desc.size()) + ";" + desc + std::to_string(code.size()) + ";" +
         code;
}

// Records follow the six-byte header back to back, so a reader finds the next one only through the
// lengths in the one before.
std::string Pack(const std::vector<std::string>& records) {
  std::string s = "KSBIN\n";
  for (const auto& r : records) s += r;
  return s;
}

// Standard Base64 with padding: three bytes become four digits, and one or two bytes left over are
// filled up with "==" or "=".
std::string Base64(const std::string& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for input shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    // The casts matter for bytes of 0x80 and up: where char is signed they would otherwise extend
    // their sign over the higher bits.
    uint32_t v =
        static_cast<uint8_t>(in[i]) << 16 | static_cast<uint8_t>(in[i + 1]) << 8 | static_cast<uint8_t>(in[i + 2]);
    // Takes six bits at a time from the top: shifts of 18, 12, 6 and 0.
    for (int k = 3; k >= 0; --k) out += a[(v >> (6 * k)) & 63];
  }
  if (i + 1 == in.size()) {
    // One byte has 8 bits: the first digit takes six of them, the second the last two with four
    // zero bits below.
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

// The declared size is a parameter of its own rather than pack.size(), so that tests can make it
// disagree with the compressed data.
std::string Embedded(const std::string& pack, uint32_t declaredSize) {
  // On entry to compress2 n is the room available, on return the bytes written; z is cut to that
  // length so that no filler follows the stream.
  uLongf n = compressBound(pack.size());
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(pack.data()), pack.size(), 9);
  z.resize(n);
  std::string raw(4, '\0');
  // Lowest byte first: 3467 is 0x0D8B and is stored as 8B 0D 00 00. These four bytes stay
  // uncompressed but are part of the Base64 text.
  for (int k = 0; k < 4; ++k) raw[k] = static_cast<char>((declaredSize >> (8 * k)) & 0xFF);
  return "KSCBIN" + Base64(raw + z);
}

// One description and what it must parse into. An expected attribute lists its semantic first,
// although the description puts the name first and the semantic last.
struct DescCase {
  const char* desc;
  std::vector<TShaderAttribute> attributes;
  std::vector<TShaderUniform> uniforms;
  int32_t size;
};

TEST(ShaderPack, DescriptionsParseIntoAttributesUniformsAndSize) {
  // Inputs come before the first "#" in groups of four fields, uniforms after it. A uniform has an
  // offset and, if another number follows, a count: "bones;32;64;" is offset 32, count 64, while
  // "depth;16;" has count 0. Without "#size" the size is 0.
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
    // The sizes are asserted before the loops, which index the expected lists by the parsed
    // length.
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
  // Each neighbour shares at most the backend or the stage with the wanted record, so a match on
  // one field alone would pick the wrong code.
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
  // The same object has held the attribute of the vertex record; a new parse must not leave it
  // there.
  EXPECT_TRUE(s.attributes.empty());
}

struct FailCase {
  std::string text;
  const char* message;
};

TEST(ShaderPack, BadPacksAreRefusedWithOneLine) {
  std::string good = Pack({Record("glsl", "vs", "p;2;4;POSITION;", "void main(){}\n")});
  // The messages separate four failures: nothing after the header, a wrong header, no record for
  // the backend and stage, and lengths that don't fit the text. A carriage return in the header
  // already makes it wrong. The huge length on an "hlsl3" record shows that records merely skipped
  // are checked as well.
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
    // Set to a value that no failed parse may leave behind; it must read 0 afterwards.
    s.size = 5;
    EXPECT_FALSE(ParseShaderPack(c.text, "bad.bin", "glsl", "vs", s)) << c.text;
    // Asserted, since the next line reads the first entry.
    ASSERT_EQ(log.lines.size(), 1u) << c.text << "\n" << log.Joined();
    EXPECT_EQ(log.lines[0], c.message) << c.text;
    EXPECT_TRUE(s.code.empty());
    EXPECT_EQ(s.size, 0);
  }
}

TEST(ShaderPack, EveryCutOfAPackIsRefusedOrComplete) {
  const std::string code = "attribute vec2 position;\nvoid main(){}\n";
  // The wanted record comes last, so a cut anywhere before its end damages or removes it, whatever
  // happens to the pixel record in front.
  std::string pack = Pack({Record("glsl", "ps", "", "void main() { gl_FragColor = vec4(1.0); }\n"),
                           Record("glsl", "vs", "position;2;4;POSITION;uv;2;4;TEXCOORD;", code)});
  for (size_t n = 0; n <= pack.size(); ++n) {
    std::string cut = pack.substr(0, n);
    TLogCapture log(kLogInfo);
    TShaderSource s;
    bool ok = ParseShaderPack(cut, "cut.bin", "glsl", "vs", s);
    // With the last byte gone the code keeps its declared length, and only its final character
    // differs.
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
  // Characters are not checked for being digits: 1 * 10 + ('x' - '0') = 10 + 72 = 82.
  EXPECT_EQ(ParseInt("1x"), 82);
  EXPECT_EQ(ParseInt("-12"), -12);
  EXPECT_EQ(ParseInt(""), 0);
  // The semicolon ends the number; what follows it is not read.
  EXPECT_EQ(ParseInt("17;5"), 17);
  // Compares the call with itself, so the wrapped value is not fixed here, only that it is the
  // same both times.
  EXPECT_EQ(ParseInt("99999999999999999999"), ParseInt("99999999999999999999"));  // wraps, no UB
  std::string text = "ab;cd;12;";
  size_t pos = 0;
  // The separator is consumed but not returned: two characters and the semicolon move the position
  // from 0 to 3.
  EXPECT_EQ(ReadToken(text, pos, ';'), "ab");
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(ReadBytes(text, pos, 2), "cd");
  // A negative count reads nothing and must not move the position backwards.
  EXPECT_EQ(ReadBytes(text, pos, -4), "");
  EXPECT_EQ(pos, 5u);
  // ReadBytes stops right after its bytes, at 5, so the semicolon there has to be stepped over by
  // hand.
  ++pos;
  EXPECT_EQ(ReadIntField(text, pos), 12);
  EXPECT_EQ(ReadToken(text, pos, ';'), "");
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(ReadBytes(text, pos, 3), "");  // past the end: nothing read
}

std::vector<std::string> TableNames() {
  std::string root = KES_TEST_DATA_DIR;
  // Cuts by length without looking at the text, so the test data path must end in exactly
  // "/tests/data", with no slash after it.
  root.resize(root.size() - std::string("/tests/data").size());
  // A file that can't be opened gives an empty list, which the caller's check for 52 names then
  // reports.
  std::ifstream in(root + "/src/render/shaders/builtin_packs.txt");
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') names.push_back(line);
  return names;
}

TEST(BuiltInShaders, TableHoldsAll52NamesInOrder) {
  ASSERT_EQ(BuiltInShaderCount, 52);
  EXPECT_STREQ(BuiltInShaders[0].name, "yuv.bin");
  EXPECT_STREQ(BuiltInShaders[26].name, "textured.bin");
  EXPECT_STREQ(BuiltInShaders[51].name, "sht_edgeglow.bin");
  std::vector<std::string> names = TableNames();
  // Asserted before the loop, which indexes this list up to 51.
  ASSERT_EQ(names.size(), 52u);
  for (int i = 0; i < 52; ++i) {
    EXPECT_EQ(names[i], BuiltInShaders[i].name);
    std::string pack;
    EXPECT_TRUE(FindBuiltInShader(pack, BuiltInShaders[i].name)) << names[i];
    // The size in the table is that of the unpacked text, header included.
    EXPECT_EQ(pack.size(), BuiltInShaders[i].unpackedSize);
    EXPECT_EQ(pack.compare(0, 6, "KSBIN\n"), 0);
  }
  std::string pack;
  EXPECT_TRUE(FindBuiltInShader(pack, "sht_edgeglow.bin"));
  // Names must match exactly: case counts, the ".bin" is needed, and a null name is simply not
  // found.
  EXPECT_FALSE(FindBuiltInShader(pack, "Textured.bin"));
  EXPECT_FALSE(FindBuiltInShader(pack, "textured"));
  EXPECT_FALSE(FindBuiltInShader(pack, nullptr));
}

TEST(BuiltInShaders, EveryPackHoldsGlslStages) {
  for (int i = 0; i < BuiltInShaderCount; ++i) {
    const char* name = BuiltInShaders[i].name;
    std::string pack;
    ASSERT_TRUE(FindBuiltInShader(pack, name)) << name;
    TShaderSource vs, ps;
    ASSERT_TRUE(ParseShaderPack(pack, name, "glsl", "vs", vs)) << name;
    ASSERT_TRUE(ParseShaderPack(pack, name, "glsl", "ps", ps)) << name;
    for (const TShaderSource* s : {&vs, &ps}) {
      // Searching backwards from position 0 can only match at the start, so this tests a prefix.
      EXPECT_EQ(s->code.rfind("//gl_100\n", 0), 0u) << name;
      EXPECT_EQ(s->code.back(), '\n') << name;
      EXPECT_EQ(s->code.find("#version"), std::string::npos) << name;
      EXPECT_TRUE(s->uniforms.empty()) << name;
    }
    // OpenGL finds uniforms by name: the records describe vertex inputs only.
    EXPECT_TRUE(ps.attributes.empty()) << name;
    ASSERT_FALSE(vs.attributes.empty()) << name;
    // Rebuilds the declaration expected in the code: one component gives "attribute float name;",
    // four give "attribute vec4 name;". The component size has no part in the GLSL type.
    for (const auto& a : vs.attributes)
      EXPECT_NE(vs.code.find("attribute " + std::string(a.components == 1 ? "float " : "vec") +
                             (a.components == 1 ? "" : std::to_string(a.components) + " ") + a.name + ";"),
                std::string::npos)
          << name << " " << a.name;
    // The Direct3D byte code cannot be made here.
    TLogCapture log(kLogError);
    for (const char* backend : {"hlsl3", "hlsl4", "pssl"}) {
      TShaderSource d;
      EXPECT_FALSE(ParseShaderPack(pack, name, backend, "vs", d)) << name << " " << backend;
    }
  }
  std::string pack;
  ASSERT_TRUE(FindBuiltInShader(pack, "color2.bin"));
  TShaderSource vs;
  ASSERT_TRUE(ParseShaderPack(pack, "color2.bin", "glsl", "vs", vs));
  ASSERT_EQ(vs.attributes.size(), 2u);
  EXPECT_EQ(vs.attributes[1].name, "color");
  EXPECT_EQ(vs.attributes[1].components, 4);
  // Four components of one byte each, although the shader code declares the input as a vec4 of
  // floats.
  EXPECT_EQ(vs.attributes[1].componentSize, 1);
}

// The "type name" of every uniform a stage's code declares.
std::set<std::string> DeclaredUniforms(const std::string& code) {
  std::set<std::string> out;
  std::istringstream lines(code);
  for (std::string line; std::getline(lines, line);) {
    // Only declarations that start in the first column are seen; an indented one would be missed.
    if (line.rfind("uniform ", 0) != 0) continue;
    // Keeps what lies between "uniform " and the semicolon: for "uniform mat4 mvp_mat;" that is 12
    // characters from position 8.
    std::istringstream words(line.substr(8, line.find(';') - 8));
    std::string type, name;
    // Reads exactly two words, so a line should declare one uniform without a precision qualifier.
    // An array size stays part of the name, as in "boneMatrices[60]".
    words >> type >> name;
    out.insert(type + " " + name);
  }
  return out;
}

// The inputs are a vector because their order must match the record; the uniforms are sets because
// their order in the code doesn't matter.
struct TPackInterface {
  const char* pack;
  std::vector<std::string> inputs;  // "name components semantic", float components
  std::set<std::string> vertexUniforms;
  std::set<std::string> pixelUniforms;
};

// The left set is taken by value, so the shared sets in the test stay unchanged when others are
// built from them. A name in both operands is kept once.
std::set<std::string> operator+(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

TEST(BuiltInShaders, ModelAndScreenPacksDeclareTheirInputsAndUniforms) {
  const std::vector<std::string> mesh = {
      "inPosition 4 POSITION",        "inNormal 3 NORMAL",          "inColor 4 COLOR", "inTexCoord 2 TEXCOORD",
      "inBoneIndices 4 BLENDINDICES", "inBoneWeights 4 BLENDWEIGHT"};
  const std::vector<std::string> quad = {"inPosition 4 POSITION", "inTexCoord 2 TEXCOORD"};
  const std::vector<std::string> screen = {"position 2 POSITION", "uv 2 TEXCOORD"};
  const std::set<std::string> skin = {"mat4 modelMatrix", "mat4 modelViewProjectionMatrix", "mat4 boneMatrices[60]"};
  const std::set<std::string> lit = {"vec3 lightPosition", "vec4 lightAmbientColor", "vec4 lightDiffuseColor",
                                     "int useTexture", "sampler2D _texture"};
  const std::set<std::string> shared = {"float time", "int renderpass", "vec2 mouse", "vec2 resolution"};
  const std::set<std::string> vsShared = shared + std::set<std::string>{"mat4 mvp_mat"};
  const std::set<std::string> psShared = shared + std::set<std::string>{"sampler2D composite"};
  const std::set<std::string> passes = {"int firstpass", "int lastpass"};
  const std::set<std::string> multiVs = vsShared + passes + std::set<std::string>{"float down", "float upsideDown"};
  // "float down" is left out here although the vertex set has it: the two glow packs add it to
  // their pixel stage, "sht_blur.bin" does not.
  const std::set<std::string> multiPs = psShared + passes + std::set<std::string>{"float exposure", "vec2 weights"};
  const std::set<std::string> image = {"sampler2D _texture"};
  const std::set<std::string> strength = psShared + std::set<std::string>{"float strength"};
  // An empty set is a requirement too: the stage must then declare no uniforms at all.
  const TPackInterface packs[] = {
      {"3d_diffuse.bin", mesh, skin, lit},
      {"3d_toon.bin", mesh, skin, lit + std::set<std::string>{"sampler2D toonTexture"}},
      {"3d_normal.bin", mesh, skin, {}},
      {"3d_geomonly.bin", mesh, skin, {}},
      {"3d_blobshadow.bin", quad, {"mat4 modelViewProjectionMatrix"}, {"float shadowVisibility"}},
      {"3d_shadowproj.bin",
       quad,
       {"mat4 modelViewProjectionMatrix"},
       image + std::set<std::string>{"float shadowVisibility"}},
      {"3d_ao.bin", quad, {}, image + std::set<std::string>{"float strength", "sampler2D randomNormalTexture"}},
      {"3d_blur.bin", quad, {}, image},
      {"3d_blurhori.bin", quad, {}, image},
      {"3d_blurvert.bin", quad, {}, image},
      {"3d_edge.bin",
       quad,
       {},
       image + std::set<std::string>{"float offset", "float size", "float threshold", "vec4 contourColor"}},
      {"3d_dilation.bin", quad, {}, image + std::set<std::string>{"float offset", "float size"}},
      {"sht_glow.bin", screen, multiVs, multiPs + std::set<std::string>{"float down"}},
      {"sht_glowradial.bin", screen, multiVs, multiPs + std::set<std::string>{"float down"}},
      {"sht_blur.bin", screen, multiVs, multiPs},
      {"sht_color.bin", screen, vsShared,
       psShared + std::set<std::string>{"float noise", "float noiseFactor", "float iTime", "vec2 weights",
                                        "vec4 shader_coeff"}},
      {"sht_transition.bin", screen, vsShared,
       psShared + std::set<std::string>{"float progress", "float progress_size", "sampler2D tex2",
                                        "sampler2D transition_tex"}},
      {"sht_ripple1.bin", screen, vsShared,
       psShared + std::set<std::string>{"float speed", "float speed_x", "float speed_y", "float intensity",
                                        "float frequency"}},
      {"sht_ripple2.bin", screen, vsShared, psShared},
      {"sht_ripple3.bin", screen, vsShared, psShared},
      {"sht_ripple4.bin", screen, vsShared, psShared},
      {"sht_tv1.bin", screen, vsShared, psShared},
      {"sht_tv2.bin", screen, vsShared, psShared},
      {"sht_tv3.bin", screen, vsShared, psShared},
      {"sht_tv4.bin", screen, vsShared, psShared},
      {"sht_highlight.bin", screen, vsShared, strength},
      {"sht_chroma.bin", screen, vsShared, psShared},
      {"sht_light.bin", screen, vsShared,
       psShared + std::set<std::string>{"vec3 lightpos", "vec3 targetpos", "float lights_count", "TLight lights[6]"}},
      {"sht_warp1.bin", screen, vsShared, strength},
      {"sht_warp2.bin", screen, vsShared, strength},
      {"sht_pearls.bin", screen, vsShared, psShared},
      {"sht_lut.bin", screen, vsShared, psShared + std::set<std::string>{"float amount", "sampler2D LUT"}},
      {"sht_ascii.bin", screen, vsShared, psShared},
      {"sht_fourbit.bin", screen, vsShared, psShared},
      {"sht_edgeglow.bin", screen, vsShared, psShared},
  };
  std::set<std::string> seen;
  for (const auto& p : packs) {
    seen.insert(p.pack);
    std::string pack;
    ASSERT_TRUE(FindBuiltInShader(pack, p.pack)) << p.pack;
    TShaderSource vs, ps;
    ASSERT_TRUE(ParseShaderPack(pack, p.pack, "glsl", "vs", vs)) << p.pack;
    ASSERT_TRUE(ParseShaderPack(pack, p.pack, "glsl", "ps", ps)) << p.pack;
    std::vector<std::string> inputs;
    for (const auto& a : vs.attributes) {
      // The input strings below don't carry the component size, so it is checked separately; these
      // packs use four-byte components throughout.
      EXPECT_EQ(a.componentSize, 4) << p.pack << " " << a.name;
      inputs.push_back(a.name + " " + std::to_string(a.components) + " " + a.semantic);
    }
    EXPECT_EQ(inputs, p.inputs) << p.pack;
    EXPECT_EQ(DeclaredUniforms(vs.code), p.vertexUniforms) << p.pack;
    EXPECT_EQ(DeclaredUniforms(ps.code), p.pixelUniforms) << p.pack;
  }
  // Guards the table above against going stale. Each built-in name starting with "3d_" or "sht_"
  // must have been seen, and as both counts are 35 the table names no other pack.
  int modelAndScreen = 0;
  for (int i = 0; i < BuiltInShaderCount; ++i) {
    std::string name = BuiltInShaders[i].name;
    if (name.rfind("3d_", 0) == 0 || name.rfind("sht_", 0) == 0) {
      ++modelAndScreen;
      EXPECT_EQ(seen.count(name), 1u) << name;
    }
  }
  EXPECT_EQ(modelAndScreen, 35);
  EXPECT_EQ(seen.size(), 35u);
}

TEST(EmbeddedShaderPack, UnpacksTheDeclaredSize) {
  // 22 is the rest of the pack: 6 bytes of header, 10 of "glsl;vs;0;", 5 of "3446;" and the
  // closing newline. Changing the record's fields changes this number.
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
  // "AAA=" decodes to two bytes, too few for the size field. The last case declares 16 bytes, the
  // length of its text, so only the stream itself is wrong. Its length of 21 is given because the
  // zero bytes would end a plain C string; it counts the literal's closing zero.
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
    // The cause is not told apart: size, cut and stream errors give the same text.
    EXPECT_EQ(log.lines[0], "decompressing shader failed");
  }
}

}  // namespace


namespace {

TEST(RenderLines, ReachTheEngineLogAndItsHook) {
  std::vector<std::string> hooked;
  // The hook holds a reference to the local vector, so it must not outlive this test.
  SetLogHook([&](int32_t, const std::string& line) { hooked.push_back(line); });
  TShaderSource s;
  EXPECT_FALSE(ParseShaderPack("KSBIN\n", "engine.bin", "glsl", "vs", s));
  // Removed before the assertion below, which would leave the test early on failure and keep the
  // hook in place.
  SetLogHook(nullptr);
  ASSERT_EQ(hooked.size(), 1u);
  // Searches for the message instead of comparing the whole line, so text around it is allowed.
  EXPECT_NE(hooked[0].find("Shader Binary doesnt exist engine.bin"), std::string::npos) << hooked[0];
}

}  // namespace

}  // namespace shader_pack_test

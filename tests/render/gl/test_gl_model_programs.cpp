// The built-in 3D model programs ("3d_" packs) draw into small targets and
// the pixels read back are compared with their formulas on the CPU.
#include <algorithm>
#include <cmath>
#include <random>

#include "render/gl/support/cpu_image.h"
#include "render/gl/support/gl_fixture.h"
#include "render/shader_pack.h"

namespace gl_model_programs_test {

namespace {

// Draws quads through the 3D shader programs and works out the expected pixels from the same
// inputs in plain C++. The skinned and lit tests set bones and matrices with SetMeshMatrices and
// then call DrawMesh, while the picture filters draw through DrawScreen, some of them over the
// small window set up by GLPostPasses. Both draw helpers overwrite the fixture's one quadBuffer,
// so an upload and its draw belong together. Target, uniforms and textures must be in place before
// the draw, and ReadTarget comes after it. The tolerance below allows two and a half steps of an
// 8-bit channel.
constexpr float kTol = 2.5f / 255.0f;

using TVec4 = std::array<float, 4>;
using TMat4 = std::array<float, 16>;  // column order, as the shaders take it

TMat4 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// In column order the fourth column starts at index 12, so the shift sits in elements 12 to 14.
TMat4 Translation(float x, float y, float z = 0) {
  TMat4 m = Identity();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

// A turn by `angle` about the z axis (axis 2) or the x axis (axis 0).
TMat4 Rotation(int axis, float angle) {
  // Only the four elements of the turning plane change; the rest stays identity. Any axis other
  // than 2 is taken as x.
  TMat4 m = Identity();
  float c = std::cos(angle), s = std::sin(angle);
  // a and b are the two axes that span the plane, and a positive angle turns a towards b.
  // Rotation(2, pi/2) therefore sends (1, 0, 0) to (0, 1, 0).
  int a = axis == 2 ? 0 : 1, b = axis == 2 ? 1 : 2;
  m[a * 4 + a] = c;
  m[a * 4 + b] = s;
  m[b * 4 + a] = -s;
  m[b * 4 + b] = c;
  return m;
}

// Multiplies matrix by column vector: row r of column c is m[c * 4 + r]. A w of 1 lets the
// translation column act on a point, and a w of 0 keeps it off a direction.
TVec4 Apply(const TMat4& m, const TVec4& v) {
  TVec4 o{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) o[r] += m[c * 4 + r] * v[c];
  return o;
}

// Builds the product one column at a time by sending each column of b through a. Applied to a
// vector, b therefore acts first and a second.
TMat4 Times(const TMat4& a, const TMat4& b) {
  TMat4 o{};
  for (int c = 0; c < 4; ++c) {
    TVec4 col = Apply(a, {b[c * 4], b[c * 4 + 1], b[c * 4 + 2], b[c * 4 + 3]});
    for (int r = 0; r < 4; ++r) o[c * 4 + r] = col[r];
  }
  return o;
}

// Divides by the length without a zero check, so the vector must not be all zero.
std::array<float, 3> Normalized(float x, float y, float z) {
  float l = std::sqrt(x * x + y * y + z * z);
  return {x / l, y / l, z / l};
}

// 21 tightly packed floats, 84 bytes. DrawMesh states the byte offsets 0, 16, 28, 44, 52 and 68 by
// hand, so a field that is moved or resized needs its offset changed there too.
struct TMeshVertex {
  float position[4];
  float normal[3];
  float color[4];
  float uv[2];
  float bones[4];
  float weights[4];
};

// The inputs every corner of a quad shares.
struct TMeshInputs {
  std::array<float, 3> normal{0, 0, 1};
  // Colour channels are floats on a 0..255 scale; the lit tests pass 200 and expect 200 / 255.
  std::array<float, 4> color{255, 255, 255, 255};
  std::array<float, 4> bones{0, 0, 0, 0};
  // The default puts the full weight on the first bone index, so a test that leaves bones alone
  // follows bone 0 only.
  std::array<float, 4> weights{1, 0, 0, 0};
};

// Adds the mesh and full-screen vertex formats to the device fixture. The helpers change only
// buffer, attributes and uniforms; creating and reading the target stays with the test.
class GLModelPrograms : public GLDeviceTest {
 public:
  // Draws the quad (x0, y0)-(x1, y1) at z 0 with texture coordinates 0..1 and
  // the given shared inputs.
  void DrawMesh(TShader& s, float x0, float y0, float x1, float y1, const TMeshInputs& in) {
    // Builds one vertex. Position z stays 0 from the value initialisation, but w has to be set to
    // 1 or the translations in the matrices would have no effect.
    auto corner = [&](float x, float y, float u, float v) {
      TMeshVertex c{};
      c.position[0] = x;
      c.position[1] = y;
      c.position[3] = 1;
      std::copy(in.normal.begin(), in.normal.end(), c.normal);
      std::copy(in.color.begin(), in.color.end(), c.color);
      c.uv[0] = u;
      c.uv[1] = v;
      std::copy(in.bones.begin(), in.bones.end(), c.bones);
      std::copy(in.weights.begin(), in.weights.end(), c.weights);
      return c;
    };
    // Two triangles share the diagonal from (x0, y0) to (x1, y1), and its two corners are repeated
    // because the draw uses no index buffer.
    const TMeshVertex v[6] = {corner(x0, y0, 0, 0), corner(x1, y0, 1, 0), corner(x1, y1, 1, 1),
                              corner(x0, y0, 0, 0), corner(x1, y1, 1, 1), corner(x0, y1, 0, 1)};
    quadBuffer->Upload(static_cast<int32_t>(sizeof v), static_cast<const void*>(v));
    s.Use();
    const int stride = sizeof(TMeshVertex);
    struct {
      const char* name;
      int components, offset;
    } inputs[] = {{"inPosition", 4, 0},  {"inNormal", 3, 16},      {"inColor", 4, 28},
                  {"inTexCoord", 2, 44}, {"inBoneIndices", 4, 52}, {"inBoneWeights", 4, 68}};
    for (const auto& i : inputs) {
      int32_t location = s.GetAttribLocation(i.name);
      // A program that does not use an input has no location for it and reports a negative one, as
      // GL does for inactive attributes. Skipping those lets one vertex format serve all the mesh
      // programs.
      if (location >= 0) device->SetVertexAttribute(location, i.components, stride, i.offset, 4);
    }
    device->DrawTriangles(0, 6);
  }

  // Sixty bones, all far off, and the model and projection matrices.
  void SetMeshMatrices(TShader& s, std::vector<TMat4> bones, const TMat4& model = Identity()) {
    // Pads the list to the 60 matrices the uniform array takes. A program that reads a slot the
    // test did not fill moves the quad about 1000 units away, out of the small target, so a wrong
    // index shows as missing pixels. A list longer than 60 would be cut.
    bones.resize(60, Translation(1000, 1000));
    std::vector<float> flat;
    for (const auto& b : bones) flat.insert(flat.end(), b.begin(), b.end());
    s.SetMat4Array("boneMatrices", 60, flat.data());
    s.SetMat4("modelMatrix", model.data());
    // The model matrix is not multiplied in here. It reaches the program only through its own
    // uniform, so a tilted model does not move the quad on screen.
    s.SetMat4("modelViewProjectionMatrix", Projection());
  }

  // Draws a full-screen quad of a post pass (positions already in clip
  // space) whose texture coordinates run over (u0, v0)-(u1, v1).
  void DrawScreen(TShader& s, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    // Six floats, 24 bytes: the clip-space position fills the first 16 and the texture coordinate
    // follows at offset 16.
    struct TScreenVertex {
      float x, y, z, w, u, v;
    };
    const TScreenVertex q[6] = {{-1, -1, 0, 1, u0, v0}, {1, -1, 0, 1, u1, v0}, {1, 1, 0, 1, u1, v1},
                                {-1, -1, 0, 1, u0, v0}, {1, 1, 0, 1, u1, v1},  {-1, 1, 0, 1, u0, v1}};
    quadBuffer->Upload(static_cast<int32_t>(sizeof q), static_cast<const void*>(q));
    s.Use();
    device->SetVertexAttribute(s.GetAttribLocation("inPosition"), 4, sizeof(TScreenVertex), 0, 4);
    device->SetVertexAttribute(s.GetAttribLocation("inTexCoord"), 2, sizeof(TScreenVertex), 16, 4);
    device->DrawTriangles(0, 6);
  }

  // Nearest sampling is the default because the expected values are taken from single texels;
  // filtering between texels would not match them.
  std::unique_ptr<TTexture> Upload(const TCpuImage& image, bool nearest = true) {
    return MakeTexture(image.width, image.height, image.rgba, nearest);
  }
};

TEST_F(GLModelPrograms, EveryModelPackCompilesAndLinks) {
  for (int i = 0; i < BuiltInShaderCount; ++i) {
    std::string name = BuiltInShaders[i].name;
    // rfind with start 0 can only match at the beginning, so this is a prefix test. A pack added
    // to the table under this prefix is covered without changing the test.
    if (name.rfind("3d_", 0) != 0) continue;
    auto s = LoadShader(name.c_str());
    EXPECT_TRUE(s->IsValid()) << name;
  }
}

// ---- skinning, through the red mask of geomonly

TEST_F(GLModelPrograms, SkinningBlendsTheBonesByTheirWeights) {
  struct {
    const char* what;
    std::array<float, 4> bones, weights;
    int wantX;  // where a one-pixel quad at x = 1 lands
  } cases[] = {
      // Weights (1, 0, 0, any): only the first bone, the fourth weight becomes 0.
      {"one bone", {3, 7, 8, 9}, {1, 0, 0, 0.9f}, 1 + 4},
      {"one bone, last slot", {59, 7, 8, 9}, {1, 0, 0, 0.5f}, 1 + 6},
      // Two bones: 0.75 * 2 + 0.25 * 6.
      {"two bones", {1, 2, 8, 9}, {0.75f, 0.25f, 0, 0}, 1 + 3},
      // The fourth weight is what the first three leave: 0.5 * 0 + 0.25 * 8 + 0.125 * 16 + 0.125 * 24.
      {"four bones", {10, 11, 12, 13}, {0.5f, 0.25f, 0.125f, 0.8f}, 1 + 7},
      // Indices are truncated.
      {"fractional index", {3.9f, 0, 0, 0}, {1, 0, 0, 0}, 1 + 4},
  };
  // Unlisted slots stay far off. That also settles the truncation case: index 3.9 must use bone 3,
  // which moves by 4, whereas rounding up would pick the untouched bone 4.
  std::vector<TMat4> bones(60, Translation(1000, 1000));
  bones[1] = Translation(2, 0);
  bones[2] = Translation(6, 0);
  bones[3] = Translation(4, 0);
  bones[59] = Translation(6, 0);
  // A bone that does not move still counts in the blend. In the four-bone case it contributes 0.5
  // * 0, and the supplied last weight 0.8 differs from the 0.125 the program has to use, so taking
  // it as given would miss the expected pixel 8.
  bones[10] = Translation(0, 0);
  bones[11] = Translation(8, 0);
  bones[12] = Translation(16, 0);
  bones[13] = Translation(24, 0);
  auto s = LoadShader("3d_geomonly.bin");
  for (const auto& c : cases) {
    MakeTarget(16, 3);
    SetMeshMatrices(*s, bones);
    TMeshInputs in;
    in.bones = c.bones;
    in.weights = c.weights;
    // The quad covers just pixel (1, 1), so its shift can be read off as a whole number of pixels.
    // Checking all 48 pixels also catches a quad that is stretched or drawn twice.
    DrawMesh(*s, 1, 1, 2, 2, in);
    auto got = ReadTarget(16, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 16; ++x)
        ExpectNear(Pixel(got, 16, x, y), x == c.wantX && y == 1 ? TRgba{1, 0, 0, 1} : TRgba{0, 0, 0, 0}, kTol, c.what,
                   x, y);
  }
}

TEST_F(GLModelPrograms, NormalsFollowBonesAndModelWithYNegated) {
  // A turned bone that also moves: the move must not reach the normal.
  TMat4 bone = Times(Translation(4, 0), Rotation(2, 1.5707963f));
  // Tilts the normal out of the plane of the bone's turn, so that leaving out either matrix, or
  // swapping the two, changes the result.
  TMat4 model = Rotation(0, 0.6f);
  // Normals chosen so that the written colour is positive in every channel.
  const std::array<float, 3> outputs[] = {Normalized(0.2f, 0.6f, 0.77f), Normalized(0.9f, 0.1f, 0.3f)};
  auto s = LoadShader("3d_normal.bin");
  for (const auto& o : outputs) {
    MakeTarget(4, 4);
    // The bone maps (x, y) to (4 - y, x), which carries the square 0..4 onto itself. The turned
    // quad therefore still fills the target and each pixel can be compared.
    SetMeshMatrices(*s, {bone}, model);
    // Back from the wanted world normal to the model's: transposes undo turns.
    TMat4 turn = Times(model, Rotation(2, 1.5707963f));
    // The transpose inverts turn only because turn is a pure rotation. That is why it is built
    // from the rotation alone and not from bone, which also has a translation.
    TMat4 back{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) back[c * 4 + r] = turn[r * 4 + c];
    // Works backwards from the colour o: the program negates y last, so y is negated first here,
    // and w is 0 because a normal is a direction.
    TVec4 n = Apply(back, {o[0], -o[1], o[2], 0});
    TMeshInputs in;
    in.normal = {n[0] * 3, n[1] * 3, n[2] * 3};  // not unit: the program normalises
    DrawMesh(*s, 0, 0, 4, 4, in);
    auto got = ReadTarget(4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) ExpectNear(Pixel(got, 4, x, y), {o[0], o[1], o[2], 1}, kTol, "normal", x, y);
  }
}

// ---- lit meshes

struct TLightCase {
  const char* what;
  std::array<float, 3> normal, light;
  int useTexture;
};

const TLightCase kLightCases[] = {
    {"lit from the front", {0, 0, 1}, {0.3f, 0.2f, 1}, 0},
    {"y negated on both", {0.5f, 0.7f, 0.5f}, {0.1f, 0.9f, 0.4f}, 0},
    {"facing away: ambient only", {0, 0, 1}, {0, 0.3f, -1}, 0},
    {"picture", {0.2f, -0.4f, 0.9f}, {0.5f, -0.5f, 0.7f}, 1},
    {"picture only for 1", {0, 0, 1}, {0.3f, 0.2f, 1}, 2},
};

// Gives the cosine between normal and light, cut off at 0 for faces turned away. Both y values are
// negated, so the product is the same as with neither, but negating just one would show: in the
// second case the unscaled sum is 0.05 + 0.63 + 0.2 = 0.88, against 0.05 - 0.63 + 0.2 = -0.38.
float LightFactor(const TLightCase& c) {
  auto n = Normalized(c.normal[0], -c.normal[1], c.normal[2]);
  auto l = Normalized(c.light[0], c.light[1], c.light[2]);
  l[1] = -l[1];
  return std::max(0.0f, n[0] * l[0] + n[1] * l[1] + n[2] * l[2]);
}

TEST_F(GLModelPrograms, DiffuseLightsVertexColourOrPicture) {
  const TCpuImage picture = RandomImage(4, 4, 21);
  auto tex = Upload(picture);
  const TRgba ambient{0.2f, 0.3f, 0.1f, 0.5f}, diffuse{0.7f, 0.6f, 0.9f, 0.4f};
  const TRgba vertexColour{200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1};
  auto s = LoadShader("3d_diffuse.bin");
  for (const auto& c : kLightCases) {
    MakeTarget(4, 4);
    // One identity bone and the identity model leave the normal as given, so only the lighting is
    // under test.
    SetMeshMatrices(*s, {Identity()});
    s->SetVec3("lightPosition", c.light.data());
    s->SetVec4("lightAmbientColor", ambient.data());
    s->SetVec4("lightDiffuseColor", diffuse.data());
    s->SetInt("useTexture", c.useTexture);
    s->SetInt("_texture", 0);
    tex->Bind(0);
    TMeshInputs in;
    in.normal = c.normal;
    in.color = {200, 100, 50, 255};
    DrawMesh(*s, 0, 0, 4, 4, in);
    float f = LightFactor(c);
    auto got = ReadTarget(4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        // Picture and target are both 4 x 4 with coordinates 0..1, so pixel (x, y) samples the
        // centre of texel (x, y).
        TRgba base = c.useTexture == 1 ? picture.Texel(x, y) : vertexColour;
        // Alpha goes through the same sum as the colours. For a face turned away f is 0, and the
        // vertex colour's alpha of 1 gives 1 * 0.5 = 0.5.
        ExpectNear(Pixel(got, 4, x, y), Add(Mul(base, ambient), Scale(Mul(base, diffuse), f)), kTol, c.what, x, y);
      }
  }
}

TEST_F(GLModelPrograms, ToonLooksTheLightUpInItsRampAndIsOpaque) {
  const TCpuImage picture = RandomImage(4, 4, 22);
  // Four ramp steps; a light factor f reads step floor(4 f).
  const TCpuImage ramp{4, 1, {30, 60, 90, 10, 100, 140, 180, 20, 170, 200, 230, 40, 250, 250, 250, 60}};
  auto tex = Upload(picture);
  auto rampTex = Upload(ramp);
  const TRgba ambient{0.2f, 0.3f, 0.1f, 0.5f}, diffuse{0.7f, 0.6f, 0.9f, 0.4f};
  const TRgba vertexColour{200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 0.5f};
  auto s = LoadShader("3d_toon.bin");
  int drawn = 0;
  for (const auto& c : kLightCases) {
    // The fraction within a ramp step. For the first case f is about 0.941, so f * 4 is about
    // 3.76: step 3, fraction 0.76, well clear of the edges. A factor of exactly 0 is the fixed
    // left end of the ramp and is not skipped.
    float f = LightFactor(c);
    // Keep clear of the edges between ramp steps.
    float step = f * 4 - std::floor(f * 4);
    if (f > 0 && (step < 0.05f || step > 0.95f)) continue;
    ++drawn;
    MakeTarget(4, 4);
    SetMeshMatrices(*s, {Identity()});
    s->SetVec3("lightPosition", c.light.data());
    s->SetVec4("lightAmbientColor", ambient.data());
    s->SetVec4("lightDiffuseColor", diffuse.data());
    s->SetInt("useTexture", c.useTexture);
    s->SetInt("_texture", 0);
    s->SetInt("toonTexture", 1);
    tex->Bind(0);
    rampTex->Bind(1);
    TMeshInputs in;
    in.normal = c.normal;
    // 127.5 becomes an alpha of 0.5, so a program that passed the vertex alpha on would fail the
    // check for an alpha of 1.
    in.color = {200, 100, 50, 127.5f};
    DrawMesh(*s, 0, 0, 4, 4, in);
    TRgba toon = ramp.Nearest(f, 0);
    auto got = ReadTarget(4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        TRgba base = c.useTexture == 1 ? picture.Texel(x, y) : vertexColour;
        // The ramp colour replaces the plain factor of the diffuse test and multiplies channel by
        // channel, so it can tint the light as well as dim it.
        TRgba want = Add(Mul(base, ambient), Mul(Mul(base, diffuse), toon));
        want[3] = 1;
        ExpectNear(Pixel(got, 4, x, y), want, kTol, c.what, x, y);
      }
  }
  // All five cases must really have been drawn. A changed light or normal that falls near a ramp
  // edge would otherwise be skipped unnoticed.
  EXPECT_EQ(drawn, 5);
  // rampTex is destroyed when the test returns, so unit 1 is released first.
  device->UnbindTexture(1);
}

// ---- shadows

TEST_F(GLModelPrograms, BlobShadowFadesFromTheCentre) {
  auto s = LoadShader("3d_blobshadow.bin");
  // With 0.5 the blob already ends at distance 0.25. With 1.6 it is solid up to 0.3 and still
  // about 0.34 strong in the corner pixels, which checks the clamp at 1.
  for (float visibility : {1.0f, 0.5f, 1.6f}) {
    MakeTarget(9, 9);
    s->SetMat4("modelViewProjectionMatrix", Projection());
    s->SetFloat("shadowVisibility", visibility);
    DrawMesh(*s, 0, 0, 9, 9, {});
    auto got = ReadTarget(9, 9);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) {
        // Distance from the middle in texture coordinates. The odd size of 9 puts the centre of
        // pixel 4 at exactly 0.5, so the peak value can be checked without tolerance.
        float d = std::hypot((x + 0.5f) / 9 - 0.5f, (y + 0.5f) / 9 - 0.5f);
        ExpectNear(Pixel(got, 9, x, y), {0, 0, 0, std::clamp(visibility - d / 0.5f, 0.0f, 1.0f)}, kTol, "blobshadow", x,
                   y);
        if (visibility == 1.0f && d >= 0.5f) {
          EXPECT_EQ(Pixel(got, 9, x, y)[3], 0.0f) << x << " " << y;
        }
      }
    if (visibility == 1.0f) ExpectNear(Pixel(got, 9, 4, 4), {0, 0, 0, 1}, 0, "blobshadow centre", 4, 4);
  }
}

TEST_F(GLModelPrograms, ShadowProjectionDarkensByTheRedOfItsPicture) {
  const TCpuImage picture = RandomImage(4, 4, 23);
  auto tex = Upload(picture);
  auto s = LoadShader("3d_shadowproj.bin");
  for (float visibility : {1.0f, 0.6f}) {
    MakeTarget(4, 4);
    s->SetMat4("modelViewProjectionMatrix", Projection());
    s->SetFloat("shadowVisibility", visibility);
    s->SetInt("_texture", 0);
    tex->Bind(0);
    DrawMesh(*s, 0, 0, 4, 4, {});
    auto got = ReadTarget(4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        ExpectNear(Pixel(got, 4, x, y), {0, 0, 0, std::clamp(visibility - (1 - picture.Texel(x, y)[0]), 0.0f, 1.0f)},
                   kTol, "shadowproj", x, y);
  }
}

// ---- full-screen post passes

// The post passes step by fixed offsets for 1024-texel images: drawn over an
// 8 x 8 window of a 1024 x 1024 picture, each pixel reads the centre of
// texel (100 + x, 100 + y) and its steps land on texel centres.
class GLPostPasses : public GLModelPrograms {
 public:
  // Far enough from the picture's border that the widest step, four texels either way, reads
  // texels 96 to 111 and no edge rule comes into play.
  static constexpr int kBase = 100;
  void SetUp() override {
    GLModelPrograms::SetUp();
    // The large picture is generated once and kept in the static member; the texture made from it
    // is new for each test.
    if (!big.width) big = RandomImage(1024, 1024, 24);
    bigTex = Upload(big);
  }
  void TearDown() override {
    // A member would live on until the fixture's destructor, after the base TearDown, so the
    // texture is released here first.
    bigTex.reset();
    GLModelPrograms::TearDown();
  }
  void DrawWindow(TShader& s) {
    // Spreads eight texels over eight pixels, which needs an 8 x 8 target. Pixel 3 then reads
    // coordinate 103.5 / 1024, the centre of texel 103.
    DrawScreen(s, kBase / 1024.0f, kBase / 1024.0f, (kBase + 8) / 1024.0f, (kBase + 8) / 1024.0f);
  }
  static TCpuImage big;
  std::unique_ptr<TTexture> bigTex;
};
TCpuImage GLPostPasses::big;

TEST_F(GLPostPasses, BlurWeighsThreeByThreeOverThirteen) {
  MakeTarget(8, 8);
  auto s = LoadShader("3d_blur.bin");
  s->SetInt("_texture", 0);
  bigTex->Bind(0);
  DrawWindow(*s);
  auto got = ReadTarget(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The comparison of the two zero tests is true only for the four direct neighbours, which
      // weigh 2. Centre and corners weigh 1, and 4 * 2 + 5 * 1 = 13 is the divisor.
      TRgba sum{0, 0, 0, 0};
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
          sum = Add(sum, Scale(big.Texel(kBase + x + i, kBase + y + j), (i == 0) != (j == 0) ? 2.0f : 1.0f));
      ExpectNear(Pixel(got, 8, x, y), Scale(sum, 1 / 13.0f), kTol, "3d_blur", x, y);
    }
}

TEST_F(GLPostPasses, NineTapBlursAlongOneAxis) {
  // Sums to 0.99985, so no division follows. The same weights serve both passes, and only the
  // direction of the steps differs.
  const float weights[9] = {0.05f, 0.09f, 0.12f, 0.1505f, 0.17885f, 0.1505f, 0.12f, 0.09f, 0.05f};
  for (const char* pack : {"3d_blurhori.bin", "3d_blurvert.bin"}) {
    bool horizontal = std::string(pack) == "3d_blurhori.bin";
    MakeTarget(8, 8);
    auto s = LoadShader(pack);
    s->SetInt("_texture", 0);
    bigTex->Bind(0);
    DrawWindow(*s);
    auto got = ReadTarget(8, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        TRgba sum{0, 0, 0, 0};
        for (int k = -4; k <= 4; ++k)
          sum = Add(sum, Scale(big.Texel(kBase + x + (horizontal ? k : 0), kBase + y + (horizontal ? 0 : k)),
                               weights[k + 4]));
        ExpectNear(Pixel(got, 8, x, y), sum, kTol, pack, x, y);
      }
  }
}

TEST_F(GLModelPrograms, EdgeMarksStrongLaplaciansInsideTheFrame) {
  const TCpuImage image = RandomImage(8, 8, 25);
  auto tex = Upload(image);
  // The Laplacian's strength at every texel, to place the threshold in a gap.
  std::vector<float> strength(64, 0);
  for (int y = 1; y < 7; ++y)
    for (int x = 1; x < 7; ++x) {
      // Eight times the centre minus its eight neighbours, which is 0 on an even area. The
      // strength is the length of the red, green and blue parts; alpha is left out. Frame texels
      // keep strength 0.
      TRgba e = Scale(image.Texel(x, y), 8);
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
          if (i || j) e = Sub(e, image.Texel(x + i, y + j));
      strength[static_cast<size_t>(y * 8 + x)] = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    }
  std::vector<float> inner;
  for (float v : strength)
    if (v > 0) inner.push_back(v);
  std::sort(inner.begin(), inner.end());
  float threshold = 0;
  // Takes the first gap wider than 0.05 from the median upwards and puts the threshold in its
  // middle. Rounding in the shader then cannot flip a pixel, and there are strengths on both sides
  // of the threshold.
  for (size_t i = inner.size() / 2; i + 1 < inner.size(); ++i)
    if (inner[i + 1] - inner[i] > 0.05f) {
      threshold = (inner[i] + inner[i + 1]) / 2;
      break;
    }
  // Fails if the random picture has no such gap, since the loop below would then run twice with
  // threshold 0.
  ASSERT_GT(threshold, 0);
  const TRgba contour{0.1f, 0.8f, 0.4f, 0.9f};
  auto s = LoadShader("3d_edge.bin");
  for (float t : {threshold, 0.0f}) {
    MakeTarget(8, 8);
    s->SetInt("_texture", 0);
    s->SetFloat("offset", 1 / 8.0f);
    s->SetFloat("size", 8);
    s->SetFloat("threshold", t);
    s->SetVec4("contourColor", contour.data());
    tex->Bind(0);
    DrawScreen(*s);
    auto got = ReadTarget(8, 8);
    int marked = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        bool frame = x == 0 || y == 0 || x == 7 || y == 7;
        bool mark = !frame && strength[static_cast<size_t>(y * 8 + x)] > t;
        marked += mark;
        ExpectNear(Pixel(got, 8, x, y), mark ? contour : TRgba{0, 0, 0, 0}, kTol, "3d_edge", x, y);
      }
    // Threshold 0 marks every inner pixel of a random picture, and never the frame.
    EXPECT_EQ(marked == 36, t == 0) << marked;
  }
}

TEST_F(GLModelPrograms, DilationTakesTheFirstOpaqueNeighbour) {
  TCpuImage image = RandomImage(8, 8, 26);
  std::mt19937 rng(27);
  // Walks the alpha bytes only: about a third become opaque, the rest get 90. This has to happen
  // before the upload so that texture and CPU copy agree.
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = static_cast<uint8_t>(rng() % 3 == 0 ? 255 : 90);
  auto tex = Upload(image);
  MakeTarget(8, 8);
  auto s = LoadShader("3d_dilation.bin");
  s->SetInt("_texture", 0);
  s->SetFloat("offset", 1 / 8.0f);
  s->SetFloat("size", 8);
  tex->Bind(0);
  DrawScreen(*s);
  auto got = ReadTarget(8, 8);
  int taken[5] = {};  // none, above, left, right, below
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      TRgba want = image.Texel(x, y);
      bool frame = x == 0 || y == 0 || x == 7 || y == 7;
      int pick = 0;
      if (!frame && want[3] < 1) {
        // Above is the row before in the picture's top-down order.
        const int order[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
        // Stops at the first opaque neighbour, so the order of the table is the priority. The
        // whole texel is copied, alpha included; with no opaque neighbour the pixel keeps its own.
        for (int k = 0; k < 4 && !pick; ++k)
          if (image.Texel(x + order[k][0], y + order[k][1])[3] == 1) {
            want = image.Texel(x + order[k][0], y + order[k][1]);
            pick = k + 1;
          }
      }
      ++taken[pick];
      ExpectNear(Pixel(got, 8, x, y), want, kTol, "3d_dilation", x, y);
    }
  // The picture exercises every choice.
  for (int k = 1; k < 5; ++k) EXPECT_GT(taken[k], 0) << k;
}

// Sample offsets that must equal the ones in the program. They are summed, so their order does not
// matter, and the third component counts only through the reflection.
const float kAoSamples[16][3] = {
    {-0.010736f, 0.016470f, 0.006243f},  {-0.065334f, 0.364701f, -0.137463f}, {-0.653923f, -0.016726f, -0.530010f},
    {0.409583f, 0.005243f, -0.559112f},  {-0.146537f, 0.098993f, 0.155717f},  {-0.441221f, -0.545880f, 0.049125f},
    {0.037556f, -0.109613f, -0.330403f}, {0.019100f, 0.296528f, 0.066238f},   {0.876532f, 0.011236f, 0.282660f},
    {0.292644f, -0.407942f, 0.159642f},  {0.010350f, -0.586983f, 0.004629f},  {-0.089729f, -0.494082f, 0.328790f},
    {0.711999f, -0.015469f, -0.091837f}, {-0.053382f, 0.059676f, -0.541190f}, {0.035268f, -0.063189f, 0.546027f},
    {-0.477611f, 0.284791f, -0.027172f}};

TEST_F(GLModelPrograms, AmbientOcclusionSumsSixteenSamples) {
  const int n = 20;
  // Depths near 0.3 with small steps, so that occlusion is partial; some
  // pixels at 0.9 and beyond.
  TCpuImage depth{n, n, std::vector<uint8_t>(n * n * 4, 255)};
  std::mt19937 rng(28);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float d = (rng() % 11 == 0) ? 0.9f + (rng() % 20) / 255.0f : 0.3f + (rng() % 5) / 255.0f;
      depth.Set(x, y, {d, 0, 0, 1});
    }
  // One fixed pixel gets the limit value 0.9 whatever the generator yields.
  depth.Set(7, 7, {0.9f, 0, 0, 1});
  const TCpuImage normals = RandomImage(3, 3, 29, true);
  auto depthTex = Upload(depth);
  auto normalTex = Upload(normals);
  // Strength sets both reach and steepness. 400 / 10000 is 0.04 in texture coordinates, 0.8 of a
  // texel here, and a depth step of 1 / 255 gives a distance of about 1.57, so that sample adds
  // about 0.29 instead of 1.
  const float strength = 400;
  MakeTarget(n, n);
  auto s = LoadShader("3d_ao.bin");
  s->SetInt("_texture", 0);
  s->SetInt("randomNormalTexture", 1);
  s->SetFloat("strength", strength);
  depthTex->Bind(0);
  normalTex->Bind(1);
  // The normals are looked up at coordinates of up to about 998, so the 3 x 3 picture has to
  // repeat.
  normalTex->SetWrap(WrapRepeat, 0, 0, 0, 0);
  DrawScreen(*s);
  auto got = ReadTarget(n, n);
  int checked = 0, deep = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
      float here = depth.Texel(x, y)[0];
      if (here >= 0.9f) {
        ++deep;
        ExpectNear(Pixel(got, n, x, y), {0, 0, 0, 0}, 0, "3d_ao deep", x, y);
        continue;
      }
      // Only pixels whose every lookup falls clearly inside one texel.
      if (normals.EdgeDistance(u * 1024, v * 1024) < 0.05f) continue;
      TRgba r = normals.NearestRepeat(u * 1024, v * 1024);
      auto p = Normalized(2 * r[0] - 1, 2 * r[1] - 1, 2 * r[2] - 1);
      float occlusion = 0;
      bool clear = true;
      for (const auto& k : kAoSamples) {
        float kp = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
        // Reflects the sample at the plane whose normal is p, so the small normal picture varies
        // the pattern from pixel to pixel.
        float px = u + strength / 10000 * (k[0] - 2 * kp * p[0]);
        float py = v + strength / 10000 * (k[1] - 2 * kp * p[1]);
        clear = clear && depth.EdgeDistance(px, py) > 0.05f;
        // Only samples nearer than this pixel darken it. Deeper ones are cut to distance 0 and add
        // a full 1, so 16 open samples average to 1 and the alpha becomes 0.
        float dist = strength * std::max(here - depth.Nearest(px, py)[0], 0.0f);
        occlusion += 1 / (1 + dist * dist);
      }
      if (!clear) continue;
      occlusion /= 16;
      ++checked;
      TRgba want = occlusion >= 1 ? TRgba{0, 0, 0, 0} : TRgba{0, 0, 0, 1 - occlusion};
      ExpectNear(Pixel(got, n, x, y), want, kTol, "3d_ao", x, y);
    }
  EXPECT_GT(deep, 3);
  // The two skips above could drop all the pixels without a failure, so a minimum of compared
  // pixels is required.
  EXPECT_GT(checked, 20);
  device->UnbindTexture(1);
}

}  // namespace

}  // namespace gl_model_programs_test

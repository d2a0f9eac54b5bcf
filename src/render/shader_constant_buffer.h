#pragma once
// The uniforms of the Direct3D back ends: their programs read constants from
// one image per stage at offsets fixed when the code was compiled, so the
// by-name setters of TShader become writes into two byte images laid out by
// the pack records' uniform lists. The back end copies a changed image to
// its device before a draw. Texture inputs take their sampler slot from the
// pack description.
//
// Packs are outside data (files, script text): entries that do not fit their
// image or the sampler slots are dropped at load, and every write is checked
// against the image.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/values/hash_map.h"
#include "render/graphics_device.h"
#include "render/shader_pack.h"

class TShaderConstantBuffer : public TShader {
 public:
  // Sampler slots of a stage in both Direct3D versions.
  static constexpr int32_t kSamplerSlots = 16;
  // The largest constant buffer Direct3D takes: 4096 groups of four floats.
  static constexpr int32_t kMaxImageBytes = 65536;

  enum TStage { StageVertex, StagePixel };

  TShaderConstantBuffer();
  ~TShaderConstantBuffer() override;

  // A stage's image size in bytes for a size in floats: a multiple of 16, at
  // least 16 (in 64 bits: pack sizes reach 2^31 floats).
  static int64_t ImageBytes(int32_t floats);
  // Lays out one stage from its record: the uniforms' byte offsets and the
  // zeroed image. Offsets outside the image and texture inputs on slots past
  // kSamplerSlots are dropped with a warning naming the pack. False, with an
  // error line and nothing allocated, for an image above kMaxImageBytes.
  bool LayOutStage(TStage stage, const TShaderSource& source, const char* packName);
  // The vertex inputs of a record: 1 to 4 components of 1 to 4 bytes each,
  // as the back ends' input formats hold them. False, with an error line
  // naming the pack and the input, for any other.
  static bool CheckVertexInputs(const TShaderSource& source, const char* packName);

  // Direct3D back ends cannot compile source text.
  bool CompileSource(const char* pixelSource, const char* vertexSource, const char* geometrySource,
                     const char* const* feedbackVarying) override;
  void BindTextures() override;
  void SetInt(const char* name, int32_t value) override;
  void SetIntAt(int32_t location, int32_t value) override;
  void SetFloat(const char* name, float value) override;
  void SetVec2(const char* name, const float* v) override;
  void SetVec2(const char* name, float x, float y) override;
  void SetVec3(const char* name, const float* v) override;
  void SetVec3(const char* name, float x, float y, float z) override;
  void SetVec4(const char* name, const float* v) override;
  void SetVec4(const char* name, float x, float y, float z, float w) override;
  void SetMat3(const char* name, const float* m) override;
  void SetMat3(const char* name, const TMatrix3& m) override;
  void SetMat4(const char* name, const float* m) override;
  void SetMat4Array(const char* name, int32_t count, const float* m) override;
  void SetMat4(const char* name, const TMatrix4& m) override;
  void SetTexture(const char* name, TFramebuffer* renderTarget) override;
  void SetTexture(const char* name, const char* picturePath) override;
  void SetTextureWrap(const char* name, TWrapMode mode, float r, float g, float b, float a) override;
  // The byte offset in the pixel image; -1 when the pixel stage lacks it.
  int32_t GetUniformLocation(const char* name) override;
  int32_t GetAttribLocation(const char*) override { return 0; }

  struct TTextureInput {
    int32_t slot;
    std::unique_ptr<TShaderPicture> picture;
  };
  struct TWrapSetting {
    float r, g, b, a;
    TWrapMode mode;
  };

  THashMap<std::string, int32_t> vertexUniforms{512};
  THashMap<std::string, int32_t> pixelUniforms{512};
  std::vector<uint8_t> vertexImage;
  std::vector<uint8_t> pixelImage;
  bool vertexDirty = true;
  bool pixelDirty = true;
  std::vector<TTextureInput> textureInputs;
  std::map<int32_t, TWrapSetting> textureWraps;
  // The pack's name, for messages.
  std::string debugName;

 protected:
  // Writes the 32-bit words into every stage that has the name; true when
  // the pixel stage has it.
  bool Write(const char* name, const uint32_t* words, int32_t count);

 private:
  bool WriteStage(THashMap<std::string, int32_t>& map, std::vector<uint8_t>& image, bool& dirty, const char* name,
                  const uint32_t* words, int32_t count, bool asFloats);
  TShaderPicture* InputFor(const char* name);
  bool writingInts_ = false;
};

#pragma once
// The skin: the style sheet and the skin document of the developer GUI, the
// colours and faces derived from them, the default GUI font and the skin
// pictures cached by name.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"
#include "foundation/values/hash_map.h"
#include "gui/skin_faces.h"

class TFreetypeFont;
class TPictureIO;

class GuiSkin {
 public:
  // Becomes the skin the toolkit reaches when there is none yet.
  GuiSkin();
  ~GuiSkin();
  GuiSkin(const GuiSkin&) = delete;
  GuiSkin& operator=(const GuiSkin&) = delete;

  // Also the scale every GUI length is multiplied by.
  void SetScale(float scale);
  float GetScale() const { return scale_; }
  void SetVariant(int32_t variant) { variant_ = variant; }
  int32_t GetVariant() const { return variant_; }

  // Reads "skin.css" from the directory, derives the colours and the default
  // font, then reads the document (once per skin) for colours and faces.
  void Load(const TString& documentPath);

  // "#" with three or six hexadecimal digits, or a named colour; else the default.
  int32_t ParseColor(const std::string& text, int32_t fallback) const;
  int32_t GetScriptColor(const std::string& name) const;
  void SetScriptColor(const std::string& name, int32_t colour) { scriptColours_.Set(name, colour); }
  int32_t GetColor(const std::string& name) const;
  int32_t GetTextBoxColor() const { return textBoxColour_; }
  const std::vector<std::unique_ptr<SkinFace>>& GetFaces() const { return faces_; }
  // A face of the document by name; null when none has it.
  SkinFace* FindFace(const std::string& name) const;

  // A skin picture (an icon) at a point, cached by name.
  void DrawImage(float x, float y, const std::string& name, int32_t tint);
  // The cached picture when it has a texture; null otherwise.
  TPictureIO* GetImage(const std::string& name);

  // Ends with a path separator; names are appended to it as they stand.
  TString directory;

 private:
  TPictureIO* CachedPicture(const std::string& name);
  void ReadDocument(void* plist);
  void ReadChildren(void* element);
  void ReadFace(void* element, const std::string& sourcePath);
  int32_t ReadColorAttribute(void* attribute, int32_t fallback) const;

  float scale_ = 1.0f;
  THashMap<std::string, TPictureIO*> pictures_{128};
  THashMap<std::string, int32_t> namedColours_{64};
  THashMap<std::string, int32_t> scriptColours_{64};
  std::vector<std::unique_ptr<SkinFace>> faces_;
  struct Document;
  std::unique_ptr<Document> document_;
  bool documentFailed_ = false;
  int32_t variant_ = 0;
  // The text box's colour: the default GUI font's.
  int32_t textBoxColour_ = 0xFFFFFF;
};

// The skin of the process; null until one is made.
GuiSkin* GetGuiSkin();
// The font object the skin loads as the default GUI font.
TFreetypeFont& GuiDefaultFont();

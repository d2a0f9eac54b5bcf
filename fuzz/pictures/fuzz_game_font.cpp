// Font objects come from game data: arbitrary cell lists, alphabets and
// kerning texts go through a bitmap font's set-up, its letter texture over a
// fixed font picture, measuring and line breaking, on the recording device.
//
// Input: one byte n (cells, at most 63), n cells of four little-endian
// int16 (x, y, width, height), bytes for the space width, letter spacing and
// maximum width, then alphabet, kerning text and the measured text as UTF-8,
// separated by 0xFF bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "objectmodel/database.h"
#include "objectmodel/field_value.h"
#include "objectmodel/table.h"
#include "pictures/fonts/font_manager.h"
#include "pictures/picture_io.h"
#include "pictures/picture_png.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "schema/game_ids.h"
#include "schema/game_layouts.h"
#include "schema/schema_data.h"

namespace fuzz_game_font {

namespace fid = schema::id;

// A game database with the full schema but no project loaded. The type group and the tables must
// exist before SetDataVersion defines fields in them. The constructor calls it itself, because a
// base constructor cannot reach this override.
class TFuzzGameDb : public TKestralune {
 public:
  TFuzzGameDb() : TKestralune(new TTypeGroup(), schema::kProgramDataVersion) {
    schema::ConstructGameTypeGroup(*GetGameTypeGroup(), schema::table::Game, &GetFieldIdTable());
    schema::RegisterGameTables(*this);
    SetDataVersion(schema::kProgramDataVersion);
    ResetDatabase();
  }
  void SetDataVersion(int32_t version) override {
    // The id table is emptied first, then filled by the game's own fields and those of each
    // registered table.
    GetFieldIdTable().Reset(schema::kFieldIdTableSize);
    schema::DefineGameFields(*GetGameTypeGroup(), schema::table::Game, version, schema::kProgramDataVersion);
    for (int8_t index : schema::TableRegistrationOrder())
      if (TTable* table = TableAt(index))
        schema::DefineGameFields(*table->GetTypeGroup(), index, version, schema::kProgramDataVersion);
    SetDataVersionField(version);
  }
};

TFuzzGameDb* g_db = nullptr;
TSprite g_sprite;

// A 48 x 24 picture of small opaque boxes on transparency.
void WriteFontPicture(const std::string& path) {
  TPictureMEM picture;
  picture.SetSize(48, 24);
  if (!picture.Reserve(true)) return;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 48; ++x) {
      uint8_t* p = picture.GetRow(y) + x * 4;
      // Ink covers columns 2 to 5 of every 8 and rows 3 to 9 of every 12, which makes 6 x 2 boxes,
      // each 4 wide and 7 high.
      const bool ink = (x % 8 > 1 && x % 8 < 6) && (y % 12 > 2 && y % 12 < 10);
      p[0] = static_cast<uint8_t>(x * 5);
      p[1] = static_cast<uint8_t>(y * 9);
      p[2] = 200;
      p[3] = ink ? 255 : 0;
    }
  TPicturePNG png;
  png.Save(TString::ConstructFromUtf8(path), picture, 48, 24, 4, true);
}

void SetUpOnce() {
  SetLogLevel(-1);
  auto* device = new TRecordingDevice();
  GraphicsDevice = device;
  InstallPictureHooks();
  GraphicsManager = new TGraphicsManager(false, false, 1024, 1, 1024, false, false, false, 640, 480);
  TPoint render(640, 480);
  TRect viewport;
  GraphicsManager->Init(TPoint(640, 480), render, viewport);
  char name[] = "/tmp/kes-fuzz-letters-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  // mkstemp only serves to claim a unique name. The picture goes to that name with .png added, and
  // the empty placeholder is removed below.
  const std::string path = std::string(name) + ".png";
  WriteFontPicture(path);
  unlink(name);
  g_sprite.SetPath(TCompactString(TString::ConstructFromUtf8(path)));
  g_sprite.SetTransparency(eTransparencyAlpha, 0);
  g_db = new TFuzzGameDb();
}

// Little-endian and signed: FF FF gives 65535, which becomes -1. A lone last byte is dropped and p
// moves to the end, so later reads give 0 as well.
int16_t ReadInt16(const uint8_t*& p, const uint8_t* end) {
  if (end - p < 2) {
    p = end;
    return 0;
  }
  const auto v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
  p += 2;
  return v;
}

uint8_t ReadByte(const uint8_t*& p, const uint8_t* end) { return p < end ? *p++ : 0; }

// 0xFF never occurs in valid UTF-8, so it can part the texts. Without one the text takes all that
// is left, and the texts after it come out empty.
TString ReadText(const uint8_t*& p, const uint8_t* end) {
  const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
  if (!stop) stop = end;
  std::string bytes(reinterpret_cast<const char*>(p), static_cast<size_t>(stop - p));
  p = stop < end ? stop + 1 : end;
  return TString::ConstructFromUtf8(bytes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (SetUpOnce(), true);
  (void)ready;
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  const int32_t count = ReadByte(p, end) & 63;
  TRectList cells;
  // Stops early when the input ends. A cell cut short is still kept, with zeros for the fields it
  // lacks.
  for (int32_t i = 0; i < count && p < end; ++i) {
    TRect r;
    r.x = ReadInt16(p, end);
    r.y = ReadInt16(p, end);
    r.width = ReadInt16(p, end);
    r.height = ReadInt16(p, end);
    cells.push_back(r);
  }
  // The signed byte times 3 spans -384 to 381, so negative space widths are tried too.
  const int32_t spaceWidth = static_cast<int8_t>(ReadByte(p, end)) * 3;
  const int32_t spacing = static_cast<int8_t>(ReadByte(p, end));
  // A zero byte gives -1 and reads no further. Any other byte is only a flag, and the next one is
  // the width: 5, 100 gives 100, and 5, 0 gives 0.
  const int32_t maximum = ReadByte(p, end) == 0 ? -1 : ReadByte(p, end);
  const TString alphabet = ReadText(p, end);
  const TString kerning = ReadText(p, end);
  const TString text = ReadText(p, end);

  TKesObjRef object = g_db->CreateObject(schema::table::Fonts, g_db->GetGameObject(), -1, false);
  object.SetRects(fid::FontLetters, cells, kSetSilent);
  object.SetStr(fid::FontAlphabet, alphabet, kSetSilent);
  object.SetStr(fid::FontKerning, kerning, kSetSilent);
  object.SetSprite(fid::FontSprite, g_sprite, kSetSilent);
  object.SetInt(fid::FontSpaceWidth, spaceWidth, kSetSilent);
  object.SetInt(fid::FontLetterSpacing, spacing, kSetSilent);
  {
    // The manager lives in its own scope, so it and its fonts are gone before the object they were
    // made from is deleted.
    TFontManager manager;
    TKesObjRefList list;
    list.PushBack(object, false);
    manager.CreateFonts(list);
    TCFont* font = manager.FindFont(object);
    // An object that yielded no font is no failure; the input then ends with the clean-up.
    if (font) {
      font->BuildLetterTexture();
      int32_t width = 0, height = 0;
      font->MeasureText(text, width, height);
      std::vector<TString> lines;
      font->BreakLines(text, lines, maximum);
      // WrapLines is given no font, so the current one is set first. It then works on the lines
      // BreakLines has already split.
      manager.SetCurrentFont(object, false);
      manager.WrapLines(lines, maximum);
      font->DrawText(TMatrix3(), text, static_cast<int32_t>(size % 7), TPoint(10, 10), 1.0f, -1);
    }
  }
  // The database and the texture cache serve all inputs, so this input's object and textures are
  // removed to keep them from piling up.
  object.DeleteObject();
  GraphicsManager->ClearTextureCache();
  return 0;
}

}  // namespace fuzz_game_font

/*
 * Loads picture files at the UI scale and draws them as a clickable widget or as icons picked by
 * index. The widget takes its size from the normal picture and decides at each paint which picture
 * to show and how. Both kinds of picture go through one drawing helper, which draws nothing until
 * the texture is ready.
 */
#include "gui/bitmap.h"

#include "foundation/log.h"
#include "foundation/text/tstring.h"
#include "pictures/picture_io.h"
#include "render/graphics_device.h"
#include "render/graphics_manager.h"

namespace {

// Returns a picture object even for an empty path or a failed load; callers have to look at loaded
// before they rely on its content.
std::unique_ptr<TPictureIO> LoadAtUiScale(const std::string& path, bool& loaded) {
  auto picture = std::make_unique<TPictureIO>();
  picture->SetScale(GetUiScale());
  loaded = !path.empty() && picture->Load(TString::ConstructFromUtf8(path), 0);
  return picture;
}

void DrawPicture(TPictureIO& picture, const GuiRect& at, float alpha, TShader* shader) {
  if (!GraphicsManager || !picture.WaitForTexture(0)) return;
  TMatrix3 identity;
  const TRect source(0, 0, picture.GetWidth(), picture.GetHeight());
  const float destination[4] = {at.x, at.y, at.width, at.height};
  const int32_t white = 0xFFFFFF;
  GraphicsManager->DrawTextureEntry(picture.GetTextureEntry(), &identity, &source, destination, alpha, false, &white,
                                    shader, false);
}

}  // namespace

TShader* GreyscaleShader() {
  static TShader* shader = nullptr;
  static TGraphicsSubSystem* madeFor = nullptr;
  if (!GraphicsDevice) return nullptr;
  // A new device (a restart of the renderer) needs its own shader object.
  if (madeFor != GraphicsDevice) {
    shader = GraphicsDevice->CreateShader();
    if (shader && !shader->Load("textured_grayscale.bin")) KES_LOG(kLogError, "gui: no grey-scale shader");
    // Noted even when the shader could not be made or loaded, so the error is logged once per
    // device and not at every paint.
    madeFor = GraphicsDevice;
  }
  return shader;
}

Bitmap::Bitmap() : Component("bitmap"), TooltipHolder(this) {}

Bitmap::Bitmap(const std::string& normalPath, const std::string& disabledPath) : Bitmap() {
  SetPictures(normalPath, disabledPath);
}

Bitmap::~Bitmap() = default;

void Bitmap::SetPictures(const std::string& normalPath, const std::string& disabledPath) {
  normal_.reset();
  disabled_.reset();
  normalPath_ = normalPath;
  disabledPath_ = disabledPath;
  disabled_ = LoadAtUiScale(disabledPath, disabledLoaded_);
  normal_ = LoadAtUiScale(normalPath, normalLoaded_);
  if (!normalLoaded_) KES_LOG(kLogError, "couldn't load %s", normalPath);
  float w = float(normal_->GetWidth()), h = float(normal_->GetHeight());
  // Vector pictures are drawn at the size they were rendered at.
  if (normalPath.find(".svg") == std::string::npos) {
    // At a UI scale of 1.5, a raster picture 32 pixels wide takes up 48.
    w *= GetUiScale();
    h *= GetUiScale();
  }
  pictureRect_ = {0, 0, w, h};
  SizeFromPicture();
}

void Bitmap::SizeFromPicture() {
  // padding runs left, top, right, bottom.
  minWidth_ = preferredWidth_ = padding[0] + pictureRect_.width + padding[2];
  minHeight_ = preferredHeight_ = padding[1] + pictureRect_.height + padding[3];
}

void Bitmap::Measure() { SizeFromPicture(); }

bool Bitmap::HandleEvent(Event* event) {
  if (RunHandlers(event)) return true;
  TrackPointer(event);
  // A disabled picture still swallows the event, but neither its hover state nor its click
  // handlers react.
  if (!IsEnabled()) return true;
  if (event->IsMouseEnter() || event->IsMouseLeave()) {
    hovered_ = event->IsMouseEnter();
    Invalidate();
  } else if (event->IsLeftUp()) {
    // Called from a copy, since a handler may add another one and move the vector's storage.
    const std::vector<ClickCallback> clicks = clicks_;
    for (const ClickCallback& click : clicks) click(this);
  }
  return true;
}

Bitmap::Look Bitmap::ChooseLook() const {
  if (IsEnabled()) return {normalLoaded_ ? normal_.get() : nullptr, false, opacity};
  if (disabledLoaded_) return {disabled_.get(), false, opacity};
  // Without a disabled picture the normal one stands in, grey and at half strength: opacity 1
  // becomes 0.5.
  return {normalLoaded_ ? normal_.get() : nullptr, true, opacity / 2};
}

void Bitmap::Paint() {
  Tick();
  const GuiRect rect{PaintOrigin.x, PaintOrigin.y, width_, height_};
  DrawFace(rect, IsEnabled(), hovered_, down_);
  GuiRect at{rect.x + padding[0], rect.y + padding[1], pictureRect_.width, pictureRect_.height};
  // A vector picture is centred on the size of the skin's face.
  if (normalPath_.size() >= 2 && normalPath_[normalPath_.size() - 2] == 'v') {
    CssFace* face = GetFace(Normal);
    if (face && face->width >= 0 && face->height >= 0) {
      at.x = rect.x + float(face->width) / 2 - at.width / 2;
      at.y = rect.y + float(face->height) / 2 - at.height / 2;
    }
  }
  const Look look = ChooseLook();
  if (look.picture) DrawPicture(*look.picture, at, look.alpha, look.grey ? GreyscaleShader() : nullptr);
}

ImageList::ImageList() = default;
ImageList::~ImageList() = default;

void ImageList::Add(const std::string& path) {
  bool loaded = false;
  // Added even when loading failed, so indexes keep matching the order of the Add calls.
  pictures_.push_back(LoadAtUiScale(path, loaded));
}

void ImageList::Draw(int32_t index, float x, float y) {
  if (index < 0 || size_t(index) >= pictures_.size()) return;
  TPictureIO& picture = *pictures_[size_t(index)];
  // The UI scale may have changed since the picture was loaded.
  picture.SetScale(GetUiScale());
  const float side = float(picture.GetWidth()) * GetUiScale();
  DrawPicture(picture, {x, y, side, side}, 1.0f, nullptr);
}

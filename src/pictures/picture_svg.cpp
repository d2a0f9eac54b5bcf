#include "pictures/picture_svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/io/file.h"
#include "foundation/log.h"
#include "foundation/platform/library.h"
#include "pictures/picture_mem.h"

namespace {

// librsvg and what it draws with (cairo, GLib and theirs) are opened on the
// first SVG rather than linked: most games have none, and the libraries
// would otherwise be mapped and relocated at every start.
#define KES_SVG_FUNCTIONS(X)                  \
  X(g_object_unref)                           \
  X(g_memory_input_stream_new_from_data)      \
  X(g_error_free)                             \
  X(rsvg_handle_new_from_stream_sync)         \
  X(rsvg_handle_set_dpi)                      \
  X(rsvg_handle_get_intrinsic_size_in_pixels) \
  X(rsvg_handle_get_intrinsic_dimensions)     \
  X(rsvg_handle_render_document)              \
  X(cairo_image_surface_create_for_data)      \
  X(cairo_surface_status)                     \
  X(cairo_surface_destroy)                    \
  X(cairo_create)                             \
  X(cairo_destroy)                            \
  X(cairo_surface_flush)

struct TSvgApi {
#define KES_SVG_POINTER(name) decltype(&::name) name = nullptr;
  KES_SVG_FUNCTIONS(KES_SVG_POINTER)
#undef KES_SVG_POINTER
};

// Null when the library or one of its functions is missing (logged once).
const TSvgApi* Svg() {
  static const TSvgApi* api = []() -> const TSvgApi* {
    // A search from librsvg's handle also finds the functions of the
    // libraries it depends on.
    // The loader logs why it failed.
    TModuleHandle library = LoadDynamicLibrary(u"librsvg-2.so.2", 0);
    if (library == nullptr) {
      KES_LOG(kLogError, "SVG error: librsvg could not be loaded");
      return nullptr;
    }
    static TSvgApi loaded;
#define KES_SVG_RESOLVE(name)                                                           \
  loaded.name = reinterpret_cast<decltype(loaded.name)>(GetSymbol(library, u"" #name)); \
  if (loaded.name == nullptr) {                                                         \
    KES_LOG(kLogError, "SVG error: librsvg has no " #name);                             \
    return nullptr;                                                                     \
  }
    KES_SVG_FUNCTIONS(KES_SVG_RESOLVE)
#undef KES_SVG_RESOLVE
    return &loaded;
  }();
  return api;
}

}  // namespace

TPictureSVG::~TPictureSVG() { Finish(); }

bool TPictureSVG::Finish() {
  // A handle was made through the loaded library.
  if (handle_) Svg()->g_object_unref(handle_);
  handle_ = nullptr;
  text_.clear();
  text_.shrink_to_fit();
  return true;
}

bool TPictureSVG::ReadHeader(TFile& file, int32_t& width, int32_t& height) {
  Finish();
  std::vector<uint8_t> bytes;
  bool read = false;
  try {
    read = file.Seek(0, SEEK_SET) && ReadRestOfFile(file, bytes);
    if (read) {
      text_.assign(bytes.begin(), bytes.end());
      text_.push_back(0);
    }
  } catch (const std::bad_alloc&) {
    read = false;
  }
  if (!read) {
    Finish();
    KES_LOG(kLogError, "SVG error: the file cannot be read");
    return false;
  }
  const TSvgApi* svg = Svg();
  if (svg == nullptr) {
    Finish();
    return false;
  }
  GInputStream* stream = svg->g_memory_input_stream_new_from_data(text_.data(), gssize(text_.size() - 1), nullptr);
  GError* error = nullptr;
  // No base file: references to other files cannot be resolved.
  handle_ = svg->rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
  svg->g_object_unref(stream);
  if (!handle_) {
    KES_LOG(kLogError, "SVG error: %s", error ? error->message : "no image");
    if (error) svg->g_error_free(error);
    Finish();
    return false;
  }
  svg->rsvg_handle_set_dpi(handle_, kDpi);
  double w = 0, h = 0;
  if (!svg->rsvg_handle_get_intrinsic_size_in_pixels(handle_, &w, &h)) {
    // Without an absolute width and height the view box gives the size.
    gboolean hasViewBox = FALSE;
    RsvgRectangle viewBox = {0, 0, 0, 0};
    svg->rsvg_handle_get_intrinsic_dimensions(handle_, nullptr, nullptr, nullptr, nullptr, &hasViewBox, &viewBox);
    if (!hasViewBox) {
      KES_LOG(kLogError, "SVG error: the picture has no size");
      Finish();
      return false;
    }
    w = viewBox.width;
    h = viewBox.height;
  }
  if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0 || std::ceil(w) > double(INT32_MAX) ||
      std::ceil(h) > double(INT32_MAX)) {
    KES_LOG(kLogError, "SVG error: size %gx%g", w, h);
    Finish();
    return false;
  }
  width_ = w;
  height_ = h;
  width = int32_t(std::ceil(w));
  height = int32_t(std::ceil(h));
  return true;
}

void TPictureSVG::GetScaledSize(float scale, int32_t& width, int32_t& height) const {
  const double w = std::ceil(width_) * double(scale);
  const double h = std::ceil(height_) * double(scale);
  width = std::isfinite(w) && w >= 0 && w < double(INT32_MAX) ? int32_t(w) : -1;
  height = std::isfinite(h) && h >= 0 && h < double(INT32_MAX) ? int32_t(h) : -1;
}

bool TPictureSVG::Decode(TFile&, TPictureMEM& picture) {
  if (!handle_) {
    KES_LOG(kLogError, "SVG error: decoding without a header");
    return false;
  }
  const float scale = picture.GetScale();
  int32_t width = 0, height = 0;
  GetScaledSize(scale, width, height);
  if (!CheckDecodeTarget(picture, width, height, "SVG")) return false;
  ClearPixels(picture);
  if (width == 0 || height == 0) return true;
  uint8_t* pixels = picture.GetPixels();
  const TSvgApi* svg = Svg();
  cairo_surface_t* surface =
      svg->cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4);
  if (svg->cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    KES_LOG(kLogError, "SVG error: no drawing surface for %dx%d pixels", width, height);
    svg->cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = svg->cairo_create(surface);
  const RsvgRectangle viewport = {0, 0, width_ * double(scale), height_ * double(scale)};
  GError* error = nullptr;
  const bool drawn = svg->rsvg_handle_render_document(handle_, cr, &viewport, &error);
  svg->cairo_destroy(cr);
  svg->cairo_surface_flush(surface);
  svg->cairo_surface_destroy(surface);
  if (!drawn) {
    KES_LOG(kLogError, "SVG error: %s", error ? error->message : "the picture cannot be drawn");
    if (error) svg->g_error_free(error);
    return false;
  }
  // Cairo's pixels are premultiplied 32-bit words, blue first in memory on
  // this platform: only the channel order changes.
  uint8_t* p = pixels;
  for (int64_t i = 0, n = int64_t(width) * height; i < n; ++i, p += 4) {
    const uint8_t b = p[0], g = p[1], r = p[2], a = p[3];
    picture.WritePixel(p, r, g, b, a);
  }
  return true;
}

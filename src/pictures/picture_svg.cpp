#include "pictures/picture_svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>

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

bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || uint8_t(c) >= 0x80;
}

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Counts start tags and references to the given entities, each reference
// weighing what its entity expands to; comments, CDATA and processing
// instructions hold no elements. `inEntity`: the text is an entity's value.
int64_t CountIn(std::string_view text, const std::map<std::string, int64_t, std::less<>>& weights, bool inEntity,
                int64_t limit) {
  int64_t count = 0;
  size_t i = 0;
  auto skipPast = [&](std::string_view end) {
    const size_t at = text.find(end, i);
    i = at == std::string_view::npos ? text.size() : at + end.size();
  };
  while (i < text.size() && count <= limit) {
    const char c = text[i];
    if (c == '<') {
      const std::string_view rest = text.substr(i);
      if (rest.starts_with("<!--")) {
        skipPast("-->");
      } else if (rest.starts_with("<![CDATA[")) {
        skipPast("]]>");
      } else if (rest.starts_with("<?")) {
        skipPast("?>");
      } else {
        if (rest.size() > 1 && IsNameStart(rest[1])) ++count;
        ++i;
      }
    } else if (c == '&' && inEntity && text.substr(i).starts_with("&#")) {
      // Character references in a value are replaced when it is declared,
      // so "&#60;" there opens a tag when the entity is used.
      size_t end = i + 2;
      const bool hex = end < text.size() && (text[end] == 'x');
      if (hex) ++end;
      uint32_t code = 0;
      while (end < text.size() && std::isxdigit(uint8_t(text[end])) && code < 0x110000) {
        const char d = text[end++];
        code = code * (hex ? 16 : 10) + uint32_t(std::isdigit(uint8_t(d)) ? d - '0' : (std::tolower(d) - 'a' + 10));
      }
      if (end < text.size() && text[end] == ';') {
        ++end;
        if (code == '<' && end < text.size() && IsNameStart(text[end])) ++count;
      }
      i = end;
    } else if (c == '&' && !weights.empty()) {
      size_t end = i + 1;
      while (end < text.size() && IsNameChar(text[end])) ++end;
      if (end < text.size() && text[end] == ';') {
        const auto found = weights.find(text.substr(i + 1, end - i - 1));
        if (found != weights.end()) count += found->second;
      }
      i = end;
    } else {
      ++i;
    }
  }
  return std::min(count, limit + 1);
}

struct TEntity {
  std::string name;
  std::string_view value;
};

// Reads the internal subset from just after its '[' to its ']': the general
// entities with a literal value, in declaration order. Quoted text and
// comments are skipped whole, so a ']' or '>' inside them ends nothing.
// `uncountable`: the subset uses a parameter entity, whose text may declare
// further entities that this reading does not see.
size_t ReadSubset(std::string_view text, size_t i, std::vector<TEntity>& entities, bool& uncountable) {
  auto skipSpace = [&] {
    while (i < text.size() && std::isspace(uint8_t(text[i]))) ++i;
  };
  auto skipDeclaration = [&] {
    while (i < text.size() && text[i] != '>') {
      if (text[i] == '"' || text[i] == '\'') {
        const size_t close = text.find(text[i], i + 1);
        i = close == std::string_view::npos ? text.size() : close + 1;
      } else {
        ++i;
      }
    }
    if (i < text.size()) ++i;
  };
  while (true) {
    skipSpace();
    if (i >= text.size() || text[i] == ']') return i;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      const size_t close = text.find("-->", i + 4);
      i = close == std::string_view::npos ? text.size() : close + 3;
    } else if (rest.starts_with("<!ENTITY")) {
      i += 8;
      skipSpace();
      if (i < text.size() && text[i] != '%') {
        const size_t nameStart = i;
        while (i < text.size() && IsNameChar(text[i])) ++i;
        std::string name(text.substr(nameStart, i - nameStart));
        skipSpace();
        if (!name.empty() && i < text.size() && (text[i] == '"' || text[i] == '\'')) {
          const size_t close = text.find(text[i], i + 1);
          if (close == std::string_view::npos) return text.size();
          entities.push_back({std::move(name), text.substr(i + 1, close - i - 1)});
          i = close + 1;
        }
      }
      skipDeclaration();
    } else if (text[i] == '<') {
      skipDeclaration();
    } else {
      if (text[i] == '%') uncountable = true;
      ++i;
    }
  }
}

}  // namespace

int64_t TPictureSVG::CountElements(const char* data, size_t size, int64_t limit) {
  const std::string_view text(data, size);
  std::map<std::string, int64_t, std::less<>> weights;
  size_t body = 0;
  // The document type comes only after the prolog's comments and processing
  // instructions; one named inside a comment is none.
  size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (true) {
    while (i < text.size() && std::isspace(uint8_t(text[i]))) ++i;
    const std::string_view rest = text.substr(i);
    const std::string_view end = rest.starts_with("<?") ? "?>" : rest.starts_with("<!--") ? "-->" : "";
    if (end.empty()) break;
    const size_t close = text.find(end, i + 2);
    i = close == std::string_view::npos ? text.size() : close + end.size();
  }
  i = text.substr(i).starts_with("<!DOCTYPE") ? i + 9 : text.size();
  while (i < text.size() && text[i] != '[' && text[i] != '>') {
    if (text[i] == '"' || text[i] == '\'') {
      const size_t close = text.find(text[i], i + 1);
      i = close == std::string_view::npos ? text.size() : close;
    }
    ++i;
  }
  if (i < text.size() && text[i] == '[') {
    std::vector<TEntity> entities;
    bool uncountable = false;
    body = ReadSubset(text, i + 1, entities, uncountable);
    if (uncountable) return limit + 1;
    // An entity may name others declared before or after it: passes in
    // declaration order until no weight grows (one for the usual order, more
    // for names used before their declaration); each weight stops past the
    // limit, so doublings and cycles end there too.
    for (const TEntity& entity : entities) weights.emplace(entity.name, 0);
    constexpr int kMaxPasses = 16;
    bool grew = true;
    for (int pass = 0; pass < kMaxPasses && grew; ++pass) {
      grew = false;
      for (const TEntity& entity : entities) {
        const int64_t weight = CountIn(entity.value, weights, true, limit);
        int64_t& known = weights.find(entity.name)->second;
        if (weight > known) {
          known = weight;
          grew = true;
        }
      }
    }
    if (grew) return limit + 1;  // a chain that long is no picture's
  }
  return CountIn(text.substr(body), weights, false, limit);
}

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
  const TString& name = file.GetFileName().empty() ? file.GetPath() : file.GetFileName();
  if (file.GetSizeLimit() > kMaxFileBytes) {
    KES_LOG(kLogError, u"SVG error: '%s' has %lld bytes, more than the %lld an SVG picture may have", name,
            static_cast<long long>(file.GetSizeLimit()), static_cast<long long>(kMaxFileBytes));
    return false;
  }
  std::vector<uint8_t> bytes;
  bool read = false;
  try {
    read = file.Seek(0, SEEK_SET) && ReadRestOfFile(file, bytes);
    if (read && int64_t(bytes.size()) > kMaxFileBytes) {
      KES_LOG(kLogError, u"SVG error: '%s' has %lld bytes, more than the %lld an SVG picture may have", name,
              static_cast<long long>(bytes.size()), static_cast<long long>(kMaxFileBytes));
      Finish();
      return false;
    }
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
  if (CountElements(text_.data(), text_.size() - 1, kMaxElements) > kMaxElements) {
    KES_LOG(kLogError, u"SVG error: '%s' has more than the %lld elements an SVG picture may have", name,
            static_cast<long long>(kMaxElements));
    Finish();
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

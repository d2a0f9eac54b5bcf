#include "pictures/picture_svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/log.h"
#include "foundation/platform/library.h"
#include "pictures/picture_jpg.h"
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

// Past the prolog's comments and processing instructions, the document
// type's internal subset: its general entities, and where the body starts.
// `uncountable`: a parameter entity is used (see ReadSubset).
size_t ReadPrologue(std::string_view text, std::vector<TEntity>& entities, bool& uncountable) {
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
  if (i < text.size() && text[i] == '[') body = ReadSubset(text, i + 1, entities, uncountable);
  return body;
}

// ---- what librsvg will parse, checked before it sees it -------------------

struct TSvgBudget {
  int64_t elements = 0;
  int64_t pathBytes = 0;
  int64_t embeddedPixelBytes = 0;
  // Filter primitives, and the elements that name a filter; a style sheet
  // that names one may give it to every element.
  int64_t filterPrimitives = 0;
  int64_t filterUses = 0;
  bool filterInStyleSheet = false;
  // Style sheet selectors, those among them that count siblings, and the
  // bytes of text.
  int64_t selectors = 0;
  int64_t siblingSelectors = 0;
  int64_t textBytes = 0;
  int64_t StyleMatches() const { return elements * (selectors + siblingSelectors * elements); }
  // How many times each drawn pixel may pass through a filter primitive.
  int64_t FilterPasses() const {
    return filterPrimitives * (filterInStyleSheet ? std::max(elements, filterUses) : filterUses);
  }
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(uint8_t(text[i])) != std::tolower(uint8_t(prefix[i]))) return false;
  }
  return true;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (StartsWithNoCase(text.substr(i), part)) return true;
  }
  return false;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(uint8_t(c)));
  return out;
}

std::string Number(int64_t n) { return std::to_string(n); }

void AppendUtf8(std::string& out, uint32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

// gzip or zlib data as librsvg would decompress it, stopping past the size
// an SVG picture may have.
bool Inflate(std::string_view in, std::string& out, std::string& why) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) {
    why = "is compressed and cannot be decompressed";
    return false;
  }
  out.clear();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  char chunk[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(chunk, sizeof chunk - z.avail_out);
    if (int64_t(out.size()) > TPictureSVG::kMaxFileBytes) {
      inflateEnd(&z);
      why = "has more than the " + Number(TPictureSVG::kMaxFileBytes) +
            " bytes an SVG picture may have once decompressed";
      return false;
    }
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    why = "is compressed, and its compressed data is damaged";
    return false;
  }
  return true;
}

// The text as UTF-8, from the encodings the XML parser detects by their
// first bytes or is told by the declaration; those whose markup cannot be
// read byte by byte here are refused by name.
bool ToUtf8Text(std::string_view raw, std::string& utf8, std::string& why) {
  auto at = [&](size_t i) { return i < raw.size() ? uint8_t(raw[i]) : 0x100; };
  const bool ucs4 = (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) ||
                    (at(0) == 0 && at(1) == 0 && (at(2) == 0xFE || at(2) == 0x3C || at(3) == 0x3C)) ||
                    (at(0) == 0x3C && at(1) == 0 && at(2) == 0 && at(3) == 0) ||
                    (at(0) == 0 && at(1) == 0x3C && at(2) == 0 && at(3) == 0);
  if (ucs4) {
    why = "is in UCS-4, an encoding SVG pictures may not use";
    return false;
  }
  if (at(0) == 0x4C && at(1) == 0x6F && at(2) == 0xA7 && at(3) == 0x94) {
    why = "is in EBCDIC, an encoding SVG pictures may not use";
    return false;
  }
  int wide = 0;  // 1: UTF-16 little-endian, 2: big-endian
  size_t start = 0;
  if (at(0) == 0xFF && at(1) == 0xFE) {
    wide = 1;
    start = 2;
  } else if (at(0) == 0xFE && at(1) == 0xFF) {
    wide = 2;
    start = 2;
  } else if (at(0) == 0x3C && at(1) == 0) {
    wide = 1;
  } else if (at(0) == 0 && at(1) == 0x3C) {
    wide = 2;
  }
  if (wide != 0) {
    utf8.clear();
    utf8.reserve(raw.size());
    for (size_t i = start; i + 1 < raw.size(); i += 2) {
      uint32_t unit = wide == 1 ? uint32_t(at(i)) | uint32_t(at(i + 1)) << 8 : uint32_t(at(i)) << 8 | at(i + 1);
      if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < raw.size()) {
        const uint32_t low =
            wide == 1 ? uint32_t(at(i + 2)) | uint32_t(at(i + 3)) << 8 : uint32_t(at(i + 2)) << 8 | at(i + 3);
        if (low >= 0xDC00 && low < 0xE000) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      AppendUtf8(utf8, unit);
    }
  } else {
    utf8.assign(raw);
  }
  // The declaration's encoding: one that keeps ASCII's bytes, or UTF-16 in
  // a text that is UTF-16.
  const std::string_view text = std::string_view(utf8).substr(utf8.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  if (!text.starts_with("<?xml")) return true;
  const std::string_view declaration = text.substr(0, text.find("?>"));
  const size_t key = declaration.find("encoding");
  if (key == std::string_view::npos) return true;
  size_t i = key + 8;
  while (i < declaration.size() && (std::isspace(uint8_t(declaration[i])) || declaration[i] == '=')) ++i;
  if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return true;
  const size_t close = declaration.find(declaration[i], i + 1);
  const std::string name = Lower(declaration.substr(i + 1, close == std::string_view::npos ? 0 : close - i - 1));
  const bool asciiBased = name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii" ||
                          name.starts_with("iso-8859-") || name.starts_with("iso8859-") || name == "latin1" ||
                          name.starts_with("windows-125") || name.starts_with("cp125");
  const bool utf16 = name == "utf-16" || name == "utf-16le" || name == "utf-16be";
  if (wide != 0 ? utf16 : asciiBased) return true;
  why = "declares the encoding '" + name + "', which SVG pictures may not use";
  return false;
}

// A character or predefined entity reference at text[i] ('&'), decoded;
// false when it is neither.
bool DecodeReference(std::string_view text, size_t& i, std::string& out) {
  const size_t end = text.find(';', i);
  if (end == std::string_view::npos || end - i > 12) return false;
  const std::string_view name = text.substr(i + 1, end - i - 1);
  if (name.starts_with("#")) {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    uint32_t code = 0;
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    for (char d : digits) {
      if (!(hex ? std::isxdigit(uint8_t(d)) : std::isdigit(uint8_t(d)))) return false;
      code = code * (hex ? 16 : 10) + uint32_t(std::isdigit(uint8_t(d)) ? d - '0' : std::tolower(d) - 'a' + 10);
      if (code > 0x10FFFF) return false;
    }
    AppendUtf8(out, code);
  } else if (name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos") {
    out += name == "lt" ? '<' : name == "gt" ? '>' : name == "amp" ? '&' : name == "quot" ? '"' : '\'';
  } else {
    return false;
  }
  i = end + 1;
  return true;
}

// The body with every general entity replaced by its text (character
// references in a value are replaced where it is declared), as the parser
// builds the document; false past `cap` bytes or `kMaxDepth` levels.
class TEntityExpander {
 public:
  TEntityExpander(const std::vector<TEntity>& entities, size_t cap) : cap_(cap) {
    for (const TEntity& entity : entities) {
      std::string value;
      for (size_t i = 0; i < entity.value.size();) {
        if (entity.value[i] == '&' && i + 1 < entity.value.size() && entity.value[i + 1] == '#' &&
            DecodeReference(entity.value, i, value))
          continue;
        value += entity.value[i++];
      }
      texts_.emplace(entity.name, std::move(value));  // the first declaration holds
    }
  }
  bool Expand(std::string_view text, std::string& out, int depth = 0) {
    constexpr int kMaxDepth = 40;
    if (depth > kMaxDepth) return false;
    size_t i = 0;
    while (i < text.size()) {
      const std::string_view rest = text.substr(i);
      size_t copy = 1;
      if (rest.starts_with("<!--") || rest.starts_with("<![CDATA[") || rest.starts_with("<?")) {
        const std::string_view end = rest[1] == '!' ? (rest[2] == '-' ? "-->" : "]]>") : "?>";
        const size_t close = rest.find(end, 2);
        copy = close == std::string_view::npos ? rest.size() : close + end.size();
      } else if (rest[0] == '&' && rest.size() > 1 && rest[1] != '#') {
        size_t end = 1;
        while (end < rest.size() && IsNameChar(rest[end])) ++end;
        if (end < rest.size() && rest[end] == ';') {
          const auto found = texts_.find(rest.substr(1, end - 1));
          if (found != texts_.end()) {
            if (!Expand(found->second, out, depth + 1)) return false;
            i += end + 1;
            continue;
          }
        }
      }
      if (out.size() + copy > cap_) return false;
      out.append(rest.substr(0, copy));
      i += copy;
    }
    return true;
  }

 private:
  size_t cap_;
  std::map<std::string, std::string, std::less<>> texts_;
};

bool CheckDocument(std::string_view raw, TSvgBudget& budget, int depth, std::string* forLibrary, std::string& why);

// A data URL's bytes: base64 or percent-encoded, up to a fragment.
std::string DataUrlBytes(std::string_view url, bool& base64) {
  const size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::string();
  const std::string meta = Lower(url.substr(5, comma - 5));
  base64 = meta.ends_with(";base64");
  std::string_view payload = url.substr(comma + 1);
  payload = payload.substr(0, payload.find('#'));
  std::string out;
  out.reserve(payload.size());
  if (base64) {
    uint32_t bits = 0;
    int count = 0;
    for (char c : payload) {
      int v = -1;
      if (c >= 'A' && c <= 'Z') v = c - 'A';
      if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
      if (c >= '0' && c <= '9') v = c - '0' + 52;
      if (c == '+' || c == '-') v = 62;
      if (c == '/' || c == '_') v = 63;
      if (v < 0) continue;
      bits = (bits << 6) | uint32_t(v);
      if (++count == 4) {
        out += char(bits >> 16);
        out += char(bits >> 8);
        out += char(bits);
        bits = 0;
        count = 0;
      }
    }
    if (count == 2) out += char(bits >> 4);
    if (count == 3) {
      out += char(bits >> 10);
      out += char(bits >> 2);
    }
  } else {
    for (size_t i = 0; i < payload.size(); ++i) {
      if (payload[i] == '%' && i + 2 < payload.size() && std::isxdigit(uint8_t(payload[i + 1])) &&
          std::isxdigit(uint8_t(payload[i + 2]))) {
        out += char(std::stoi(std::string(payload.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += payload[i];
      }
    }
  }
  return out;
}

uint32_t BigEndian(std::string_view b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int k = 0; k < bytes; ++k) v = (v << 8) | (at + size_t(k) < b.size() ? uint8_t(b[at + size_t(k)]) : 0);
  return v;
}

// A picture in a data URL, as librsvg would load it: raster pictures
// within the raster formats' bounds (all of a document's together), SVG
// pictures by the same rules as the document.
bool CheckDataUrl(std::string_view url, TSvgBudget& budget, int depth, std::string& why) {
  bool base64 = false;
  const std::string bytes = DataUrlBytes(url, base64);
  if (bytes.empty()) return true;  // nothing to load
  int64_t width = -1, height = -1;
  const std::string_view b(bytes);
  if (b.starts_with("\x89PNG\r\n\x1a\n")) {
    if (b.size() < 24 || b.substr(12, 4) != "IHDR") {
      why = "embeds a damaged PNG picture";
      return false;
    }
    width = BigEndian(b, 16, 4);
    height = BigEndian(b, 20, 4);
  } else if (b.starts_with("\xFF\xD8")) {
    int64_t scans = 0;
    for (size_t i = 0; i + 1 < b.size(); ++i) scans += uint8_t(b[i]) == 0xFF && uint8_t(b[i + 1]) == 0xDA;
    if (scans > TPictureJPG::kMaxScans) {
      why = "embeds a JPEG picture of more than the " + Number(TPictureJPG::kMaxScans) + " scans a JPEG may have";
      return false;
    }
    for (size_t i = 2; i + 8 < b.size();) {
      if (uint8_t(b[i]) != 0xFF) {
        ++i;
        continue;
      }
      const uint8_t marker = uint8_t(b[i + 1]);
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        height = BigEndian(b, i + 5, 2);
        width = BigEndian(b, i + 7, 2);
        break;
      }
      if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
        i += marker == 0xFF ? 1 : 2;
        continue;
      }
      if (marker == 0xDA || marker == 0xD9) break;
      i += 2 + BigEndian(b, i + 2, 2);
    }
    if (width < 0) {
      why = "embeds a JPEG picture without a size";
      return false;
    }
  } else {
    size_t first = b.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (first < b.size() && std::isspace(uint8_t(b[first]))) ++first;
    const bool svg = b.starts_with("\x1F\x8B") || b.starts_with("\xFF\xFE") || b.starts_with("\xFE\xFF") ||
                     (first < b.size() && (b[first] == '<' || b[first] == 0)) ||
                     (b.size() > 1 && b[1] == 0 && b[0] == '<');
    if (!svg) {
      why = "embeds a picture that is not PNG, JPEG or SVG, the kinds an SVG picture may embed";
      return false;
    }
    if (depth + 1 > TPictureSVG::kMaxNesting) {
      why = "nests embedded SVG pictures more than " + Number(TPictureSVG::kMaxNesting) + " deep";
      return false;
    }
    return CheckDocument(b, budget, depth + 1, nullptr, why);
  }
  // The sides first: a header's 32-bit sides multiplied would overflow.
  const bool tooLarge = width > TPictureMEM::kMaxSide || height > TPictureMEM::kMaxSide;
  const int64_t pixelBytes = tooLarge ? 0 : width * height * 4;
  if (tooLarge || budget.embeddedPixelBytes + pixelBytes > TPictureMEM::kMaxBufferBytes) {
    why = "embeds a picture of " + Number(width) + "x" + Number(height) + " pixels, past the " +
          Number(TPictureMEM::kMaxBufferBytes) + " bytes of pixels an SVG picture may embed";
    return false;
  }
  budget.embeddedPixelBytes += pixelBytes;
  return true;
}

// A style sheet's selectors (comments left out, at-rules' own preludes not
// counted), and how many of them count siblings.
void CountSelectors(std::string_view sheet, TSvgBudget& budget) {
  std::string css;
  for (size_t k = 0; k < sheet.size(); ++k) {
    if (sheet.substr(k).starts_with("/*")) {
      const size_t end = sheet.find("*/", k + 2);
      if (end == std::string_view::npos) break;
      k = end + 1;
      css += ' ';
      continue;
    }
    css += sheet[k];
  }
  size_t start = 0;
  for (size_t k = 0; k < css.size(); ++k) {
    if (css[k] == '}' || css[k] == ';') start = k + 1;
    if (css[k] != '{') continue;
    std::string_view prelude = std::string_view(css).substr(start, k - start);
    start = k + 1;
    while (!prelude.empty() && std::isspace(uint8_t(prelude.front()))) prelude.remove_prefix(1);
    if (prelude.starts_with('@')) continue;
    for (size_t from = 0; from <= prelude.size();) {
      const size_t comma = std::min(prelude.find(',', from), prelude.size());
      const std::string_view selector = prelude.substr(from, comma - from);
      ++budget.selectors;
      if (ContainsNoCase(selector, ":nth-") || ContainsNoCase(selector, "-of-type") ||
          ContainsNoCase(selector, ":has(") || selector.find('~') != std::string_view::npos)
        ++budget.siblingSelectors;
      from = comma + 1;
    }
  }
}

// Each start tag of the expanded body: no XInclude, no data outside an
// href, the pictures that hrefs embed, the path data's size, the style
// sheets' selectors and the bytes of text.
bool ScanTags(std::string_view text, TSvgBudget& budget, int depth, std::string& why) {
  size_t i = 0;
  // Text elements open around this point, the bytes of the outermost one,
  // and where the last tag ended.
  int textDepth = 0;
  int64_t elementText = 0;
  size_t tagEnd = 0;
  const auto countText = [&](int64_t bytes) {
    if (textDepth == 0) return true;
    elementText += bytes;
    budget.textBytes += bytes;
    if (elementText > TPictureSVG::kMaxTextElementBytes) {
      why = "has a text element of more than the " + Number(TPictureSVG::kMaxTextElementBytes) +
            " bytes of text an SVG text element may have";
      return false;
    }
    if (budget.textBytes > TPictureSVG::kMaxTextBytes) {
      why = "has more than the " + Number(TPictureSVG::kMaxTextBytes) + " bytes of text an SVG picture may have";
      return false;
    }
    return true;
  };
  while ((i = text.find('<', i)) != std::string_view::npos) {
    if (!countText(int64_t(i - std::min(tagEnd, i)))) return false;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--") || rest.starts_with("<![CDATA[") || rest.starts_with("<?")) {
      const std::string_view end = rest[1] == '!' ? (rest[2] == '-' ? "-->" : "]]>") : "?>";
      const size_t close = rest.find(end, 2);
      const size_t at = i;
      i = close == std::string_view::npos ? text.size() : i + close + end.size();
      if (rest.starts_with("<![CDATA[") && !countText(int64_t(i - at))) return false;
      tagEnd = i;
      continue;
    }
    if (rest.starts_with("</")) {
      size_t j = 2;
      while (j < rest.size() && IsNameChar(rest[j])) ++j;
      const std::string_view element = rest.substr(2, j - 2);
      if (element.substr(element.rfind(':') + 1) == "text" && textDepth > 0 && --textDepth == 0) elementText = 0;
      const size_t close = rest.find('>');
      i = close == std::string_view::npos ? text.size() : i + close + 1;
      tagEnd = i;
      continue;
    }
    if (rest.size() < 2 || !IsNameStart(rest[1])) {
      tagEnd = i++;
      continue;
    }
    size_t j = 1;
    while (j < rest.size() && IsNameChar(rest[j])) ++j;
    const std::string_view element = rest.substr(1, j - 1);
    const std::string_view local = element.substr(element.rfind(':') + 1);
    if (local == "include") {
      why = "uses XInclude (" + std::string(element) + "), which SVG pictures may not";
      return false;
    }
    if (local.size() > 2 && local.starts_with("fe") && std::isupper(uint8_t(local[2]))) ++budget.filterPrimitives;
    // The attributes, up to the tag's end.
    while (j < rest.size()) {
      while (j < rest.size() && std::isspace(uint8_t(rest[j]))) ++j;
      if (j >= rest.size() || rest[j] == '>' || rest[j] == '/') break;
      const size_t nameStart = j;
      while (j < rest.size() && !std::isspace(uint8_t(rest[j])) && rest[j] != '=' && rest[j] != '>') ++j;
      const std::string_view attribute = rest.substr(nameStart, j - nameStart);
      while (j < rest.size() && std::isspace(uint8_t(rest[j]))) ++j;
      if (j >= rest.size() || rest[j] != '=') continue;
      ++j;
      while (j < rest.size() && std::isspace(uint8_t(rest[j]))) ++j;
      if (j >= rest.size() || (rest[j] != '"' && rest[j] != '\'')) break;
      const size_t close = rest.find(rest[j], j + 1);
      if (close == std::string_view::npos) return true;  // the parser refuses it
      const std::string_view quoted = rest.substr(j + 1, close - j - 1);
      j = close + 1;
      std::string value;
      for (size_t k = 0; k < quoted.size();) {
        if (quoted[k] == '&' && DecodeReference(quoted, k, value)) continue;
        value += quoted[k++];
      }
      const std::string_view attributeLocal = attribute.substr(attribute.rfind(':') + 1);
      size_t first = 0;
      while (first < value.size() && std::isspace(uint8_t(value[first]))) ++first;
      const std::string_view trimmed = std::string_view(value).substr(first);
      if (attributeLocal == "href" && StartsWithNoCase(trimmed, "data:")) {
        if (!CheckDataUrl(trimmed, budget, depth, why)) return false;
      } else if (ContainsNoCase(value, "data:")) {
        why = "embeds data in its attribute '" + std::string(attribute) + "', where SVG pictures may not";
        return false;
      }
      if ((attribute == "filter" && trimmed != "none") || (attribute == "style" && ContainsNoCase(value, "filter")))
        ++budget.filterUses;
      if (attribute == "d" || attribute == "points") {
        budget.pathBytes += int64_t(value.size());
        if (budget.pathBytes > TPictureSVG::kMaxPathDataBytes) {
          why = "has more than the " + Number(TPictureSVG::kMaxPathDataBytes) +
                " bytes of path data an SVG picture may have";
          return false;
        }
      }
    }
    // A style sheet may name no data either.
    if (local == "style") {
      const size_t end = text.find("</", i + j);
      const std::string_view sheet =
          text.substr(i + j, end == std::string_view::npos ? std::string_view::npos : end - i - j);
      if (ContainsNoCase(sheet, "data:")) {
        why = "embeds data in a style sheet, where SVG pictures may not";
        return false;
      }
      budget.filterInStyleSheet = budget.filterInStyleSheet || ContainsNoCase(sheet, "filter");
      CountSelectors(sheet, budget);
    }
    if (j < rest.size() && rest[j] == '/') {
      ++j;
    } else if (local == "text") {
      ++textDepth;
    }
    i += j;
    if (i < text.size() && text[i] == '>') ++i;
    tagEnd = i;
  }
  return true;
}

// One document (the file, or a picture it embeds): decompressed, as UTF-8,
// its elements counted, its entities expanded and its tags checked.
// `forLibrary`: the bytes librsvg is to parse (decompressed, encoding kept).
bool CheckDocument(std::string_view raw, TSvgBudget& budget, int depth, std::string* forLibrary, std::string& why) {
  std::string inflated;
  for (int round = 0; raw.starts_with("\x1F\x8B"); ++round) {
    if (round == 2) {
      why = "is compressed more than twice over";
      return false;
    }
    std::string out;
    if (!Inflate(raw, out, why)) return false;
    inflated = std::move(out);
    raw = inflated;
  }
  std::string utf8;
  if (!ToUtf8Text(raw, utf8, why)) return false;
  const int64_t room = TPictureSVG::kMaxElements - budget.elements;
  const int64_t count = TPictureSVG::CountElements(utf8.data(), utf8.size(), room);
  if (count > room) {
    why = "has more than the " + Number(TPictureSVG::kMaxElements) + " elements an SVG picture may have" +
          (depth > 0 ? " with the pictures it embeds" : "");
    return false;
  }
  budget.elements += count;
  std::vector<TEntity> entities;
  bool uncountable = false;
  const size_t body = ReadPrologue(utf8, entities, uncountable);
  std::string expanded;
  std::string_view scanned = std::string_view(utf8).substr(std::min(body, utf8.size()));
  if (!entities.empty()) {
    TEntityExpander expander(entities, size_t(TPictureSVG::kMaxExpandedBytes));
    if (!expander.Expand(scanned, expanded)) {
      why =
          "expands its entities past the " + Number(TPictureSVG::kMaxExpandedBytes) + " bytes an SVG picture may have";
      return false;
    }
    scanned = expanded;
  }
  // librsvg loads the sheet such an instruction names (a data URL here),
  // which would pass by the checks on style sheets.
  if (ContainsNoCase(utf8, "<?xml-stylesheet") || ContainsNoCase(scanned, "<?xml-stylesheet")) {
    why = "uses a style sheet instruction (xml-stylesheet), which SVG pictures may not";
    return false;
  }
  if (!ScanTags(scanned, budget, depth, why)) return false;
  if (depth == 0 && budget.StyleMatches() > TPictureSVG::kMaxStyleMatches) {
    why = "has " + Number(budget.selectors) + " style sheet selectors over " + Number(budget.elements) +
          " elements, more than the " + Number(TPictureSVG::kMaxStyleMatches) +
          " selector matches an SVG picture may need";
    return false;
  }
  if (forLibrary != nullptr) forLibrary->assign(raw);
  return true;
}

}  // namespace

int64_t TPictureSVG::CountElements(const char* data, size_t size, int64_t limit) {
  const std::string_view text(data, size);
  std::map<std::string, int64_t, std::less<>> weights;
  std::vector<TEntity> entities;
  bool uncountable = false;
  const size_t body = ReadPrologue(text, entities, uncountable);
  if (uncountable) return limit + 1;
  if (!entities.empty()) {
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
  filterPasses_ = 0;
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
  // librsvg gets what was checked: the text decompressed here, in its own
  // encoding.
  std::string parsed;
  std::string why;
  TSvgBudget budget;
  if (!CheckDocument(std::string_view(text_.data(), text_.size() - 1), budget, 0, &parsed, why)) {
    KES_LOG(kLogError, u"SVG error: '%s' %s", name, WideFromUtf8(why.c_str()));
    Finish();
    return false;
  }
  text_.assign(parsed.begin(), parsed.end());
  text_.push_back(0);
  name_ = name;
  filterPasses_ = budget.FilterPasses();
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
  // Filters cost each pixel they cover, once per primitive and use: a
  // drawing far past a frame's time is refused rather than run.
  const double filterWork = double(filterPasses_) * double(width) * double(height);
  if (filterWork > double(kMaxFilterPixelPasses)) {
    KES_LOG(kLogError,
            u"SVG error: '%s' at %dx%d pixels would pass %lld times through filters, more than the %lld pixel "
            u"passes an SVG picture may take",
            name_, width, height, static_cast<long long>(filterWork), static_cast<long long>(kMaxFilterPixelPasses));
    return false;
  }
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

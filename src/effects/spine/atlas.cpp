/*
 * Parses atlas text in a single pass into pages and regions, and looks regions up by name. Both
 * constructors end in load(), which cuts the text into trimmed lines and tells names from entries
 * by the colon. A name opens a page or a region, and the entries after it fill in whichever is
 * open. Results gather in local lists and reach the members only when the whole text has been
 * read, so a failure leaves just error_ set.
 */
#include "effects/spine/atlas.h"

#include <charconv>
#include <cmath>

#include "effects/spine/spine_extension.h"

namespace spine {

namespace {

// Page sizes and rectangles beyond this are not pictures but damage.
constexpr long kMaxPixels = 1 << 20;

// Carriage returns count as blanks, so text with CRLF line ends reads the same as text with LF.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// "key: a, b, c" split into the key and up to four trimmed values.
struct Entry {
  // The key and values are views into the atlas text, so whatever outlives the parse has to be
  // copied into a std::string.
  std::string_view key;
  std::string_view values[4];
  int count = 0;
};

// Returns false for a line without a colon, which load() takes as a name. "size: 64, 32" gives the
// key "size" and a count of 2; "size:" still gives a count of 1, with an empty value.
bool SplitEntry(std::string_view line, Entry& out) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  out.key = Trim(line.substr(0, colon));
  out.count = 0;
  std::string_view rest = line.substr(colon + 1);
  while (true) {
    size_t comma = rest.find(',');
    std::string_view value = Trim(rest.substr(0, comma));
    // Values past the fourth are dropped but still counted, so a check for exactly 4 refuses a
    // line with 5.
    if (out.count < 4) out.values[out.count] = value;
    ++out.count;
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return true;
}

bool ToInt(std::string_view s, long& out) {
  if (s.empty()) return false;
  // std::from_chars does not accept a leading plus sign.
  if (s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be used up, so "12px" fails. The range check also makes the later
  // narrowing from long to int lossless.
  return ec == std::errc() && end == s.data() + s.size() && out >= -kMaxPixels && out <= kMaxPixels;
}

bool ToFloat(std::string_view s, float& out) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // std::from_chars also reads "inf" and "nan", which the finite check turns away.
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

}  // namespace

Atlas::Atlas(const char* data, size_t length, const char* dir) { load(data, length, dir ? dir : ""); }

Atlas::Atlas(const std::string& path) {
  std::string text;
  if (!SpineExtension::getInstance()->readFile(path, text)) {
    error_ = "cannot read atlas file " + path;
    return;
  }
  size_t slash = path.find_last_of("/\\");
  load(text.data(), text.size(), slash == std::string::npos ? std::string() : path.substr(0, slash));
}

Atlas::~Atlas() = default;

// A linear search in file order. The atlas keeps ownership of the region returned.
AtlasRegion* Atlas::findRegion(const std::string& name) const {
  for (const auto& region : regions_) {
    if (region->name == name) return region.get();
  }
  return nullptr;
}

void Atlas::load(const char* data, size_t length, const std::string& dir) {
  std::vector<std::unique_ptr<AtlasPage>> pages;
  std::vector<std::unique_ptr<AtlasRegion>> regions;
  int lineNumber = 0;
  // Returns void, so load() can record the error and leave in one statement with "return
  // fail(...)".
  auto fail = [&](const std::string& what) {
    error_ = "atlas line " + std::to_string(lineNumber) + ": " + what;
    return;
  };
  // Null data reads as an empty text, which gives an empty atlas and no error.
  std::string_view text(data ? data : "", data ? length : 0);
  AtlasPage* page = nullptr;
  AtlasRegion* region = nullptr;
  bool regionHasOriginal = false;
  // A region's sizes are settled when the next name (or the end) comes.
  auto finishRegion = [&]() -> bool {
    if (!region) return true;
    // The check waits until here because ToInt lets negative numbers through and the entries may
    // come in any order. An error found here carries the number of the line that ended the region,
    // not of the line with the bad value.
    if (region->width < 0 || region->height < 0 || region->x < 0 || region->y < 0) {
      fail("region " + region->name + " has a negative rectangle");
      return false;
    }
    // Without orig or offsets the picture counts as untrimmed.
    if (!regionHasOriginal) {
      region->originalWidth = region->width;
      region->originalHeight = region->height;
    }
    if (region->originalWidth < 0 || region->originalHeight < 0) {
      fail("region " + region->name + " has a negative original size");
      return false;
    }
    float w = float(page->width), h = float(page->height);
    bool turned = region->rotate();
    region->u = region->x / w;
    region->v = region->y / h;
    // A quarter turn swaps the sides on the page. On a 100 by 100 page, a 30 by 40 picture at 10,
    // 20 turned by 90 degrees covers 40 by 30 pixels, so u2 is 0.5 and v2 is 0.5. The page size
    // cannot be zero, as no region opens before it is set.
    region->u2 = (region->x + (turned ? region->height : region->width)) / w;
    region->v2 = (region->y + (turned ? region->width : region->height)) / h;
    region = nullptr;
    return true;
  };
  bool pageNext = true;  // at the start and after a blank line a name starts a page
  size_t pos = 0;
  // With "<=" a text that ends in a newline yields one last empty line. Without that newline, end
  // is the text size and pos steps past it, which stops the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNumber;
    if (line.empty()) {
      if (!finishRegion()) return;
      pageNext = true;
      continue;
    }
    Entry entry;
    bool isEntry = SplitEntry(line, entry);
    if (!isEntry) {
      if (!finishRegion()) return;
      if (pageNext) {
        pages.push_back(std::make_unique<AtlasPage>());
        // The raw pointer stays good while the list grows, since only the unique_ptrs move and not
        // the pages they own. The same holds for region below.
        page = pages.back().get();
        page->name = std::string(line);
        page->texturePath = dir.empty() ? page->name : dir + "/" + page->name;
        pageNext = false;
      } else {
        // The size has to come before the first region, because finishRegion() divides by it.
        if (page->width <= 0 || page->height <= 0) return fail("page " + page->name + " has no size");
        regions.push_back(std::make_unique<AtlasRegion>());
        region = regions.back().get();
        region->page = page;
        region->name = std::string(line);
        regionHasOriginal = false;
      }
      continue;
    }
    if (!page) return fail("an entry before the first page name");
    long n[4] = {0, 0, 0, 0};
    // Reads all values into n, and fails unless there are exactly count of them and each is a
    // whole number in range.
    auto ints = [&](int count) {
      if (entry.count != count) return false;
      for (int i = 0; i < count; ++i) {
        if (!ToInt(entry.values[i], n[i])) return false;
      }
      return true;
    };
    // No region is open between a page name and its first region name, so "size" here means the
    // page and further down the region.
    if (!region) {
      // Page entries; format, filter, repeat and scale do not change the geometry.
      if (entry.key == "size") {
        if (!ints(2) || n[0] <= 0 || n[1] <= 0) return fail("bad page size");
        page->width = int(n[0]);
        page->height = int(n[1]);
      } else if (entry.key == "pma") {
        // Anything but the exact word "true" turns it off.
        page->pma = entry.values[0] == "true";
      } else if (pageNext) {
        return fail("an entry outside a page");
      }
      continue;
    }
    if (entry.key == "xy") {
      if (!ints(2)) return fail("bad xy of region " + region->name);
      region->x = int(n[0]);
      region->y = int(n[1]);
    } else if (entry.key == "size") {
      if (!ints(2)) return fail("bad size of region " + region->name);
      region->width = int(n[0]);
      region->height = int(n[1]);
    } else if (entry.key == "bounds") {
      if (!ints(4)) return fail("bad bounds of region " + region->name);
      region->x = int(n[0]);
      region->y = int(n[1]);
      region->width = int(n[2]);
      region->height = int(n[3]);
    } else if (entry.key == "offset") {
      float f[2];
      if (entry.count != 2 || !ToFloat(entry.values[0], f[0]) || !ToFloat(entry.values[1], f[1]))
        return fail("bad offset of region " + region->name);
      region->offsetX = f[0];
      region->offsetY = f[1];
    } else if (entry.key == "orig") {
      if (!ints(2)) return fail("bad orig of region " + region->name);
      region->originalWidth = int(n[0]);
      region->originalHeight = int(n[1]);
      regionHasOriginal = true;
    } else if (entry.key == "offsets") {
      if (!ints(4)) return fail("bad offsets of region " + region->name);
      region->offsetX = float(n[0]);
      region->offsetY = float(n[1]);
      region->originalWidth = int(n[2]);
      region->originalHeight = int(n[3]);
      regionHasOriginal = true;
    } else if (entry.key == "rotate") {
      if (entry.count != 1) return fail("bad rotate of region " + region->name);
      if (entry.values[0] == "true") {
        region->degrees = 90;
      } else if (entry.values[0] == "false") {
        // ToInt runs first and fills n[0], which the remainder test then reads.
        region->degrees = 0;
      } else if (!ToInt(entry.values[0], n[0]) || n[0] % 90 != 0) {
        return fail("bad rotate of region " + region->name);
      } else {
        // Brings negative and large turns into 0 to 270: -90 becomes 270 and 450 becomes 90.
        region->degrees = int(((n[0] % 360) + 360) % 360);
      }
    } else if (entry.key == "index") {
      if (!ints(1)) return fail("bad index of region " + region->name);
      region->index = int(n[0]);
    }
    // split, pad and any other entry change nothing we draw.
  }
  // Closes a region still open when the text ends without a blank line.
  if (!finishRegion()) return;
  pages_ = std::move(pages);
  regions_ = std::move(regions);
}

}  // namespace spine

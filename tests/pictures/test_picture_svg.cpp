// SVG pictures: sizes in pixels at 96 dpi rounded up and scaled, the
// premultiplied channels, agreement with rsvg-convert, and that a picture
// cannot pull in other files.
#include <gtest/gtest.h>
#include <zlib.h>

#include "foundation/io/file.h"
#include "pictures/picture_png.h"
#include "pictures/picture_svg.h"
#include "pictures/support/picture_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

// librsvg sets up fontconfig on some drawings; fontconfig keeps its
// configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// A picture drawn at a scale, as picture objects are.
class TScaledPicture : public TPictureMEM {
 public:
  explicit TScaledPicture(float scale) : scale_(scale) {}
  float GetScale() const override { return scale_; }

 private:
  float scale_;
};

std::string Svg(const std::string& size, const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + size + ">" + body +
         "</svg>";
}

// Refused at its header, with one line that names the file and the reason.
void ExpectRefused(const TDecoded& d, const TLogCapture& log, const std::string& reason) {
  EXPECT_FALSE(d.header);
  EXPECT_EQ(log.Count("p.svg"), 1) << log.Joined();
  EXPECT_TRUE(log.Has(reason)) << log.Joined();
}

// A picture of `count` elements.
std::string Elements(int64_t count) {
  std::string body;
  for (int64_t i = 1; i < count; ++i) body += "<g/>";
  return Svg("width=\"4\" height=\"4\"", body);
}

class PictureSvg : public testing::Test {
 protected:
  // Decodes at the scale, the buffer sized as picture objects size it.
  TDecoded Decode(const std::string& text, float scale, int32_t* headerWidth = nullptr,
                  int32_t* headerHeight = nullptr) {
    tree_.WriteFile("p.svg", text);
    TPictureSVG format;
    TScaledPicture picture(scale);
    TDecoded d = DecodeFile(format, tree_.At("p.svg"), picture, [&](int32_t& w, int32_t& h) {
      if (headerWidth) *headerWidth = w;
      if (headerHeight) *headerHeight = h;
      format.GetScaledSize(scale, w, h);
    });
    d.width = picture.GetPixelWidth();
    d.height = picture.GetPixelHeight();
    return d;
  }
  TempTree tree_;
};

TEST_F(PictureSvg, SizesAreRoundedUpPixelsAt96DpiTimesTheScale) {
  struct Case {
    std::string size;
    float scale;
    int32_t headerWidth, headerHeight;
    int32_t width, height;
  };
  const Case cases[] = {
      {"width=\"100.2px\" height=\"50\"", 1.0f, 101, 50, 101, 50},
      {"width=\"100.2px\" height=\"50\"", 1.5f, 101, 50, 151, 75},
      {"width=\"1in\" height=\"0.5in\"", 1.0f, 96, 48, 96, 48},
      {"width=\"10mm\" height=\"2.54cm\"", 2.0f, 38, 96, 76, 192},
      {"viewBox=\"0 0 30.5 20\"", 1.0f, 31, 20, 31, 20},
      {"width=\"12\" height=\"7\"", 0.5f, 12, 7, 6, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size + " at " + std::to_string(c.scale));
    int32_t w = 0, h = 0;
    TDecoded d = Decode(Svg(c.size, "<rect width=\"100%\" height=\"100%\" fill=\"blue\"/>"), c.scale, &w, &h);
    ASSERT_TRUE(d.decoded);
    EXPECT_EQ(w, c.headerWidth);
    EXPECT_EQ(h, c.headerHeight);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    // The fill reaches the drawn area's far corner.
    const uint8_t* corner = d.pixels.data() + (size_t(c.height / 2) * size_t(c.width) + size_t(c.width / 2)) * 4;
    EXPECT_EQ(corner[2], 255);
    EXPECT_EQ(corner[3], 255);
  }
}

TEST_F(PictureSvg, ColoursArePremultipliedOnce) {
  // Red at alpha 128 (opacity 0.502) is stored with red 128.
  TDecoded d = Decode(
      Svg("width=\"4\" height=\"4\"", "<rect width=\"4\" height=\"4\" fill=\"#ff0000\" fill-opacity=\"0.502\"/>"),
      1.0f);
  ASSERT_TRUE(d.decoded);
  for (size_t i = 0; i < d.pixels.size(); i += 4) {
    EXPECT_NEAR(d.pixels[i], 128, 1) << i;
    EXPECT_EQ(d.pixels[i + 1], 0) << i;
    EXPECT_EQ(d.pixels[i + 2], 0) << i;
    EXPECT_NEAR(d.pixels[i + 3], 128, 1) << i;
  }
}

TEST_F(PictureSvg, AgreesWithRsvgConvert) {
  const std::string text =
      Svg("width=\"64\" height=\"40\"",
          "<circle cx=\"20\" cy=\"20\" r=\"15\" fill=\"#30c050\" fill-opacity=\"0.7\"/>"
          "<path d=\"M 30 5 L 60 35 L 30 35 Z\" fill=\"none\" stroke=\"#2040ff\" stroke-width=\"3\"/>"
          "<text x=\"2\" y=\"38\" font-size=\"9\" fill=\"black\">Kes</text>");
  TDecoded d = Decode(text, 1.0f);
  ASSERT_TRUE(d.decoded);
  ASSERT_TRUE(RunTool("rsvg-convert -f png -o " + tree_.At("ref.png") + " " + tree_.At("p.svg")));
  TPicturePNG png;
  TPictureMEM reference;  // alpha mode, premultiplied as the SVG decoder gives it
  TDecoded r = DecodeFile(png, tree_.At("ref.png"), reference);
  ASSERT_TRUE(r.decoded);
  ASSERT_EQ(r.width, 64);
  ASSERT_EQ(r.height, 40);
  EXPECT_LE(MaxChannelDifference(d.pixels, r.pixels), 2);
}

TEST_F(PictureSvg, OtherFilesAreNotPulledIn) {
  // A picture beside the file, referred to relatively and absolutely.
  tree_.WriteFile("dot.ppm", PpmBytes(PatternImage(8, 8, false)));
  ASSERT_TRUE(RunTool("pnmtopng " + tree_.At("dot.ppm") + " > " + tree_.At("dot.png")));
  for (const std::string& href : {std::string("dot.png"), "file://" + tree_.At("dot.png")}) {
    SCOPED_TRACE(href);
    TLogCapture log(kLogMax);
    TDecoded d =
        Decode(Svg("width=\"8\" height=\"8\"", "<image width=\"8\" height=\"8\" xlink:href=\"" + href + "\"/>"), 1.0f);
    if (!d.decoded) continue;  // refusing the picture is as good
    for (size_t i = 3; i < d.pixels.size(); i += 4) ASSERT_EQ(d.pixels[i], 0) << i;
  }
}

TEST_F(PictureSvg, BadTextAndWrongBuffersAreRefused) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"not xml", "this is no picture"},
      {"cut", Svg("width=\"4\" height=\"4\"", "<rect").substr(0, 60)},
      {"no size", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"4\" height=\"4\"/></svg>"},
      {"huge", Svg("width=\"1e300\" height=\"4\"", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLogCapture log(kLogError);
    TDecoded d = Decode(c.text, 1.0f);
    EXPECT_FALSE(d.header);
    EXPECT_TRUE(log.Has("SVG error")) << log.Joined();
  }
  tree_.WriteFile("s.svg", Svg("width=\"10\" height=\"10\"", ""));
  TFile file;
  ASSERT_TRUE(file.OpenForRead(W(tree_.At("s.svg"))));
  TPictureSVG format;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(format.ReadHeader(file, w, h));
  TScaledPicture picture(2.0f);
  picture.SetSize(w, h);  // not scaled: the buffer is too small
  ASSERT_TRUE(picture.Reserve(true));
  TLogCapture log(kLogError);
  EXPECT_FALSE(format.Decode(file, picture));
  EXPECT_TRUE(log.Has("does not fit")) << log.Joined();
  EXPECT_TRUE(format.Finish());
  EXPECT_TRUE(format.Finish());
  EXPECT_FALSE(format.Decode(file, picture));
}

// Everything librsvg would make an element of counts, entity expansions
// included; what holds none does not.
TEST(PictureSvgElements, CountsWhatParsingWouldMake) {
  const int64_t limit = 1000;
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  std::string laughs = "<!DOCTYPE svg [<!ENTITY l0 \"<g/>\">";
  for (int i = 1; i <= 12; ++i) {
    laughs +=
        "<!ENTITY l" + std::to_string(i) + " \"&l" + std::to_string(i - 1) + ";&l" + std::to_string(i - 1) + ";\">";
  }
  laughs += "]><svg>&l12;</svg>";
  struct Case {
    const char* name;
    std::string text;
    int64_t expected;
  } cases[] = {
      {"plain", "<?xml version=\"1.0\"?><svg><g><rect/><rect></rect></g></svg>", 4},
      {"no elements in comments, CDATA, instructions or text",
       "<!-- <g/> --><svg><![CDATA[<g/>]]><?x <g/>?><text>a &lt;g/&gt; b</text></svg>", 2},
      {"an entity used often", "<!DOCTYPE svg [<!ENTITY r \"<rect/><rect/>\">]><svg>" + repeat("&r;", 100) + "</svg>",
       201},
      {"entities that double stop past the limit", laughs, limit + 1},
      {"declared after use", "<!DOCTYPE svg [<!ENTITY a \"&b;&b;&b;\"><!ENTITY b \"<g/>\">]><svg>&a;&a;</svg>", 7},
      {"a cycle", "<!DOCTYPE svg [<!ENTITY a \"<g/>&b;\"><!ENTITY b \"&a;\">]><svg>&a;</svg>", limit + 1},
      {"a character reference in a value opens a tag",
       "<!DOCTYPE svg [<!ENTITY c \"&#60;g/>&#x3C;g/>\">]><svg>&c;&c;</svg>", 5},
      {"quoted brackets end no subset",
       "<!DOCTYPE svg [<!ENTITY q \"]>\"><!-- ]> --><!ENTITY r \"<g/><g/>\">]><svg>&r;&r;</svg>", 5},
      {"a document type inside a comment is none",
       "<!-- <!DOCTYPE svg [<!ENTITY r \"\">]> --><!DOCTYPE svg [<!ENTITY r \"<g/><g/><g/>\">]><svg>&r;</svg>", 4},
      {"a million plain tags stop at the limit", "<svg>" + repeat("<g/>", 1000000) + "</svg>", limit + 1},
      {"a parameter entity may declare what is not seen",
       "<!DOCTYPE svg [<!ENTITY % d \"<!ENTITY x '&#60;g/>'>\"> %d;]><svg>&x;</svg>", limit + 1},
      {"a parameter entity only declared changes nothing",
       "<!DOCTYPE svg [<!ENTITY % d \"<!ENTITY x 'y'>\">]><svg><g/></svg>", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TPictureSVG::CountElements(c.text.data(), c.text.size(), limit), c.expected);
  }
}

TEST_F(PictureSvg, FilesOverTheSizeOrElementLimitAreRefusedByName) {
  struct Case {
    const char* name;
    std::string text;
    const char* limit;
  } cases[] = {
      {"elements", Elements(TPictureSVG::kMaxElements + 1), "more than the 25000 elements"},
      {"bytes", Svg("width=\"4\" height=\"4\"", "<!--" + std::string(size_t(TPictureSVG::kMaxFileBytes), ' ') + "-->"),
       "more than the 8388608 an SVG picture may have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLogCapture log(kLogError);
    ExpectRefused(Decode(c.text, 1.0f), log, c.limit);
  }
  // At the element limit the picture is still drawn.
  TLogCapture log(kLogError);
  TDecoded d = Decode(Elements(TPictureSVG::kMaxElements), 1.0f);
  EXPECT_TRUE(d.header);
  EXPECT_TRUE(d.decoded);
  EXPECT_EQ(d.width, 4);
  EXPECT_EQ(log.Joined(), "");
}

// gzip as a compressed SVG file holds it.
std::string Gzip(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, uLong(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// UTF-16 little-endian with its byte order mark, from ASCII text.
std::string Utf16(const std::string& text) {
  std::string out = "\xFF\xFE";
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string Base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

// The start of a PNG file that claims a size: what a loader reads first.
std::string PngHeader(uint32_t width, uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr = "IHDR";
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += char(v >> shift);
  }
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  png += std::string("\x00\x00\x00\x0d", 4) + ihdr;
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), uInt(ihdr.size())));
  for (int shift = 24; shift >= 0; shift -= 8) png += char(crc >> shift);
  return png;
}

// The forms that hid what librsvg parses from the limits: each is refused
// by name, whatever wraps it (compression, another encoding, an entity, an
// embedded picture).
TEST_F(PictureSvg, WhatTheLibraryWouldParseIsCountedInEveryForm) {
  const int64_t over = TPictureSVG::kMaxElements + 1;
  const std::string many = Elements(over);
  std::string path = "M0 0";
  while (int64_t(path.size()) <= TPictureSVG::kMaxPathDataBytes) path += " L3 1 L1 3 L0 0";
  const std::string xinclude =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xi=\"http://www.w3.org/2001/XInclude\" width=\"4\" "
      "height=\"4\"><xi:include href=\"data:text/xml;base64," +
      Base64(many) + "\" parse=\"xml\"/></svg>";
  auto image = [](const std::string& type, const std::string& bytes) {
    return Svg("width=\"4\" height=\"4\"",
               "<image width=\"4\" height=\"4\" xlink:href=\"data:" + type + ";base64," + Base64(bytes) + "\"/>");
  };
  struct Case {
    const char* name;
    std::string file;
    std::string refusal;
  } cases[] = {
      {"gzip-compressed", Gzip(many), "more than the 25000 elements"},
      {"gzip inside gzip", Gzip(Gzip(many)), "more than the 25000 elements"},
      {"compressed past the size", Gzip(Svg("width=\"4\" height=\"4\"", std::string(9 << 20, ' '))),
       "more than the 8388608 bytes an SVG picture may have once decompressed"},
      {"damaged compression", Gzip(many).substr(0, 200), "its compressed data is damaged"},
      {"UTF-16", Utf16(many), "more than the 25000 elements"},
      {"UTF-16 without a byte order mark", Utf16(many).substr(2), "more than the 25000 elements"},
      {"UCS-4", std::string("\x3C\0\0\0", 4) + std::string("s\0\0\0", 4), "is in UCS-4"},
      {"EBCDIC", "\x4C\x6F\xA7\x94\x93\x40", "is in EBCDIC"},
      {"a declared encoding that hides markup", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>" + many,
       "declares the encoding 'utf-7'"},
      {"xi:include of a data URL", xinclude, "uses XInclude (xi:include)"},
      {"XInclude through an entity",
       "<!DOCTYPE svg [<!ENTITY i \"&#60;x:include href='data:,'/>\">]><svg xmlns=\"http://www.w3.org/2000/svg\" "
       "xmlns:x=\"http://www.w3.org/2001/XInclude\" width=\"4\" height=\"4\">&i;</svg>",
       "uses XInclude (x:include)"},
      {"an embedded PNG past the raster bound", image("image/png", PngHeader(30000, 30000)),
       "embeds a picture of 30000x30000 pixels"},
      {"an embedded PNG whose sides' product overflows", image("image/png", PngHeader(0xFFFFFFF0u, 0xFFFFFFF0u)),
       "embeds a picture of 4294967280x4294967280 pixels"},
      {"an embedded SVG of many elements", image("image/svg+xml", many), "with the pictures it embeds"},
      {"an embedded compressed SVG", image("image/svg+xml", Gzip(many)), "with the pictures it embeds"},
      {"a picture of another kind", image("image/bmp", "BM" + std::string(60, '\0')), "not PNG, JPEG or SVG"},
      {"data outside an href",
       Svg("width=\"4\" height=\"4\"", "<rect width=\"4\" height=\"4\" fill=\"url(d&#97;ta:,x)\"/>"),
       "embeds data in its attribute 'fill'"},
      {"one long path", Svg("width=\"4\" height=\"4\"", "<path d=\"" + path + "\"/>"),
       "bytes of path data an SVG picture may have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLogCapture log(kLogError);
    ExpectRefused(Decode(c.file, 1.0f), log, c.refusal);
  }
}

// The same forms within the limits are drawn: compressed, in UTF-16, and
// with a PNG and an SVG embedded.
TEST_F(PictureSvg, CompressedWideAndEmbeddingPicturesWithinTheLimitsAreDrawn) {
  tree_.WriteFile("dot.ppm", PpmBytes(PatternImage(4, 4, false)));
  ASSERT_TRUE(RunTool("pnmtopng " + tree_.At("dot.ppm") + " > " + tree_.At("dot.png")));
  const std::string png = TempTree::ReadFile(tree_.At("dot.png"));
  const std::string square = Svg("width=\"4\" height=\"4\"", "<rect width=\"4\" height=\"4\" fill=\"blue\"/>");
  auto image = [](const std::string& type, const std::string& bytes) {
    return Svg("width=\"4\" height=\"4\"",
               "<image width=\"4\" height=\"4\" xlink:href=\"data:" + type + ";base64," + Base64(bytes) + "\"/>");
  };
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"gzip-compressed", Gzip(square)},
      {"UTF-16", Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + square)},
      {"an embedded PNG", image("image/png", png)},
      {"an embedded SVG", image("image/svg+xml", square)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLogCapture log(kLogError);
    TDecoded d = Decode(c.file, 1.0f);
    ASSERT_TRUE(d.decoded) << log.Joined();
    EXPECT_EQ(d.width, 4);
    EXPECT_EQ(log.Joined(), "");
    // Every pixel is covered.
    for (size_t i = 3; i < d.pixels.size(); i += 4) EXPECT_EQ(d.pixels[i], 255) << i;
  }
}

// Filters cost each drawn pixel once per primitive and use: past about a
// second of that the picture is refused by name when it is to be drawn, and
// drawn smaller it fits.
TEST_F(PictureSvg, FiltersFarPastAFramesTimeAreRefusedAtTheirDrawnSize) {
  std::string blurs;
  for (int i = 0; i < 40; ++i) blurs += "<feGaussianBlur stdDeviation=\"20\"/>";
  std::string rects;
  for (int i = 0; i < 40; ++i) rects += "<rect width=\"1000\" height=\"1000\" fill=\"red\"/>";
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"forty blurs on one element",
       Svg("width=\"1000\" height=\"1000\"",
           "<filter id=\"f\">" + blurs + "</filter><rect width=\"1000\" height=\"1000\" filter=\"url(#f)\"/>")},
      {"one blur on forty elements through a style sheet",
       Svg("width=\"1000\" height=\"1000\"",
           "<style>rect { filter: url(#f) }</style><filter id=\"f\"><feGaussianBlur "
           "stdDeviation=\"20\"/></filter>" +
               rects)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TLogCapture log(kLogError);
      TDecoded d = Decode(c.file, 1.0f);
      EXPECT_TRUE(d.header);
      EXPECT_FALSE(d.decoded);
      EXPECT_EQ(log.Count("p.svg"), 1) << log.Joined();
      EXPECT_TRUE(log.Has("pixel passes an SVG picture may take")) << log.Joined();
    }
    TLogCapture log(kLogError);
    TDecoded d = Decode(c.file, 0.25f);
    EXPECT_TRUE(d.decoded) << log.Joined();
    EXPECT_EQ(d.width, 250);
  }
}

// Style matching (selectors times elements, a selector that counts
// siblings once per sibling) and text layout grow far past a frame's time
// in pictures of legal size: past their bounds a picture is refused by name,
// just under them it is drawn.
TEST_F(PictureSvg, StyleMatchingAndTextPastTheirBoundsAreRefusedByName) {
  auto rects = [](int count, bool classed) {
    std::string body = "<g>";
    for (int i = 0; i < count; ++i) {
      body += "<rect" + (classed ? " class=\"c" + std::to_string(i % 50) + "\"" : std::string()) + " x=\"" +
              std::to_string(i % 30) + "\" width=\"2\" height=\"2\"/>";
    }
    return body + "</g>";
  };
  auto selectorList = [](int count) {
    std::string sheet;
    for (int i = 0; i < count; ++i) sheet += (i ? ",.c" : ".c") + std::to_string(i);
    return "<style>" + sheet + " { fill: blue }</style>";
  };
  auto texts = [](int count, int bytes) {
    std::string body;
    for (int i = 0; i < count; ++i)
      body += "<text y=\"" + std::to_string(i) + "\">" + std::string(size_t(bytes), 'a') + "</text>";
    return body;
  };
  std::string issueSheet = "<style>";
  for (int i = 0; i < 5000; ++i)
    issueSheet +=
        ".c" + std::to_string(i % 50) + " rect:nth-child(" + std::to_string(i % 7 + 2) + "n+1) { fill: red }\n";
  issueSheet += "</style>";
  const std::string half(512, 'a');
  const std::string size = "width=\"32\" height=\"32\"";
  struct Case {
    const char* name;
    std::string refused;
    std::string refusal;
    std::string drawn;  // just under the bound; empty where the form is refused whatever its size
  } cases[] = {
      {"selectors times elements", Svg(size, selectorList(1100) + rects(12000, true)),
       "has 1100 style sheet selectors over 12003 elements, more than the 12582912 selector matches",
       Svg(size, selectorList(1000) + rects(12000, true))},
      {"a selector that counts siblings",
       Svg(size, "<style>rect:nth-child(2n+1) { fill: blue }</style>" + rects(3600, false)),
       "selector matches an SVG picture may need",
       Svg(size, "<style>rect:nth-child(2n+1) { fill: blue }</style>" + rects(3000, false))},
      {"5000 rules over 12000 rectangles", Svg(size, issueSheet + rects(12000, true)),
       "has 5000 style sheet selectors over 12003 elements", ""},
      {"a sheet hidden in an instruction",
       "<?xml-stylesheet type=\"text/css\" href=\"data:text/css,rect%7Bfill:red%7D\"?>" + Svg(size, rects(1, false)),
       "uses a style sheet instruction (xml-stylesheet)", ""},
      {"one long text element", Svg(size, texts(1, 1025)),
       "has a text element of more than the 1024 bytes of text an SVG text element may have",
       Svg(size, texts(1, 1024))},
      {"one text element's spans together",
       Svg(size, "<text y=\"9\"><tspan>" + half + "</tspan><tspan>" + half + "a</tspan></text>"),
       "has a text element of more than the 1024 bytes",
       Svg(size, "<text y=\"9\"><tspan>" + half + "</tspan><tspan>" + half + "</tspan></text>")},
      {"text in CDATA", Svg(size, "<text y=\"9\"><![CDATA[" + std::string(1100, 'a') + "]]></text>"),
       "has a text element of more than the 1024 bytes", ""},
      {"many text elements", Svg(size, texts(33, 1000)),
       "has more than the 32768 bytes of text an SVG picture may have", Svg(size, texts(32, 1000))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TLogCapture log(kLogError);
      ExpectRefused(Decode(c.refused, 1.0f), log, c.refusal);
    }
    if (c.drawn.empty()) continue;
    TLogCapture log(kLogError);
    TDecoded d = Decode(c.drawn, 1.0f);
    EXPECT_TRUE(d.decoded) << log.Joined();
    EXPECT_EQ(log.Joined(), "");
  }
}

}  // namespace

// Subtitle text from ASS events and language matching for stream choice.
#include <gtest/gtest.h>

#include "audio/movie/movie_state.h"
#include "support/temp_tree.h"

// Checks two kinds of pure lookups against tables of input and expected output, with no movie
// opened. The text tests feed subtitle events in both layouts to the extractors, which skip the
// leading fields, drop brace groups even when nested, and resolve backslash escapes. The language
// tests first pin how a code or name is normalized, then build a bare format context in memory to
// see which stream tags a wanted language matches.
TEST(MovieAssText, DialogueLinesAsTheDrawerGetsThem) {
  struct Case {
    const char* ass;
    const char* text;
  } cases[] = {
      {"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hello\\NWorld", "Hello\nWorld"},
      {"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\b1}Bold{\\i1} text", "Bold text"},
      {"Dialogue: 0,a,b,c,d,e,f,g,,x{outer{inner}still}y", "xy"},
      {"Dialogue: 0,a,b,c,d,e,f,g,,one\\htwo\\nthree\\qfour", "one two\nthreefour"},
      {"Dialogue: 0,a,b,c,d,e,f,g,,commas, stay, here\r\n", "commas, stay, here"},
      {"Dialogue: 0,a,b,c,d,e,f,g,,first\nDialogue: 0,a,b,c,d,e,f,g,,second", "first\nsecond"},
      // A line with fewer than nine commas spoils the whole result.
      {"Dialogue: 0,a,b,c,d,e,f,g,,first\nDialogue: 0,a,b,c", ""},
      {"no dialogue here", ""},
      {"", ""},
      {"Dialogue: 0,a,b,c,d,e,f,g,,trailing backslash\\", "trailing backslash"},
  };
  for (const Case& c : cases) EXPECT_EQ(U(ExtractAssText(c.ass)), c.text) << c.ass;
  EXPECT_TRUE(ExtractAssText(nullptr).empty());
}

TEST(MovieAssText, DecodedEventsHaveOneFieldFewer) {
  // FFmpeg hands decoded subtitles over as "ReadOrder,Layer,Style,Name,
  // MarginL,MarginR,MarginV,Effect,Text".
  EXPECT_EQ(U(ExtractAssEventText("0,0,Default,,0,0,0,,Hello\\NWorld")), "Hello\nWorld");
  // Eight commas stand before the text here, against nine in a Dialogue line. Later commas belong
  // to the text, and the one inside the braces goes away with its group.
  EXPECT_EQ(U(ExtractAssEventText("3,0,Default,,0,0,0,,a, b {\\pos(1,2)}c")), "a, b c");
  // Two commas never reach the text field, so the result is empty rather than a piece of the
  // header.
  EXPECT_TRUE(ExtractAssEventText("0,0,Default").empty());
}

TEST(MovieLanguages, TableFromIsoCodes) {
  EXPECT_EQ(MovieLanguageCount(), 487);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"eng", "English"}, {"en", "English"}, {"English", "English"},
      {"ger", "German"},  {"deu", "German"}, {"de", "German"},
      {"ENG", "ENG"},     {"fre", "French"}, {"fra", "French"},
      {"xx", "xx"},       {"", ""},          {"spa", "Spanish; Castilian"},
  };
  // Lookup is case-sensitive and unknown input comes back unchanged, so "ENG" stays "ENG" while
  // "ger", "deu" and "de" all meet at "German".
  for (const Case& c : cases) EXPECT_EQ(NormalizeLanguage(c.in), c.out) << c.in;
}

TEST(MovieLanguages, StreamTagsMatchAnyCodeOrName) {
  AVFormatContext* ic = avformat_alloc_context();
  ASSERT_NE(ic, nullptr);
  // Streams are numbered in the order of these calls, and the table below relies on that: 0 is
  // English audio, 3 has no language tag.
  auto add = [&](AVMediaType kind, const char* language) {
    AVStream* st = avformat_new_stream(ic, nullptr);
    st->codecpar->codec_type = kind;
    if (language) av_dict_set(&st->metadata, "language", language, 0);
  };
  add(AVMEDIA_TYPE_AUDIO, "eng");
  add(AVMEDIA_TYPE_AUDIO, "spa");
  add(AVMEDIA_TYPE_SUBTITLE, "ger");
  add(AVMEDIA_TYPE_AUDIO, nullptr);
  struct Case {
    // 7 and -1 lie outside the four streams and must give no match.
    int stream;
    AVMediaType kind;
    // Either name of "Spanish; Castilian" matches on its own, but a mere prefix such as "Span"
    // does not.
    const char* wanted;
    bool match;
  } cases[] = {
      {0, AVMEDIA_TYPE_AUDIO, "eng", true},       {0, AVMEDIA_TYPE_AUDIO, "en", true},
      {0, AVMEDIA_TYPE_AUDIO, "English", true},   {0, AVMEDIA_TYPE_AUDIO, "ENG", false},
      {0, AVMEDIA_TYPE_SUBTITLE, "eng", false},   {1, AVMEDIA_TYPE_AUDIO, "Spanish", true},
      {1, AVMEDIA_TYPE_AUDIO, "Castilian", true}, {1, AVMEDIA_TYPE_AUDIO, "es", true},
      {1, AVMEDIA_TYPE_AUDIO, "Span", false},     {2, AVMEDIA_TYPE_SUBTITLE, "German", true},
      {2, AVMEDIA_TYPE_SUBTITLE, "deu", true},    {3, AVMEDIA_TYPE_AUDIO, "eng", false},
      {7, AVMEDIA_TYPE_AUDIO, "eng", false},      {-1, AVMEDIA_TYPE_AUDIO, "eng", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StreamHasLanguage(ic, c.stream, c.kind, c.wanted), c.match) << c.stream << " " << c.wanted;
  // Frees the added streams and their metadata too; the EXPECT checks above do not return early,
  // so this is reached after a mismatch.
  avformat_free_context(ic);
}

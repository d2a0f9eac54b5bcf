#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "objectmodel/xml_names.h"

namespace xml_names_test {

namespace {

// The table is process-wide and append-only, so the whole life of it is one
// test, starting from the empty table.
TEST(XMLNames, RegistrationAndLookup) {
  ASSERT_EQ(XMLNameCount(), 0);
  SetLogLevel(3);

  testing::internal::CaptureStdout();
  EXPECT_FALSE(AddXMLName(u"x", 2));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("AddXMLName failed: x"), std::string::npos) << out;
  EXPECT_EQ(XMLNameCount(), 0);
  EXPECT_TRUE(AddXMLName(u"x", 1));
  EXPECT_FALSE(AddXMLName(u"y", 1));  // an id is never registered twice
  EXPECT_EQ(XMLNameCount(), 1);

  // The generic words continue from id 2 and run only once.
  RegisterGenericXMLNames();
  ASSERT_EQ(XMLNameCount(), 99);
  RegisterGenericXMLNames();
  EXPECT_EQ(XMLNameCount(), 99);

  struct Case {
    int32_t id;
    const char* word;
  } words[] = {{1, "x"},         {2, "y"},         {12, "name"},         {13, "id"},          {15, "Link"},
               {16, "Links"},    {19, "tableId"},  {21, "parentLink"},   {26, "text"},        {36, "LinkAny"},
               {43, "Field"},    {44, "value"},    {50, "Transparency"}, {51, "TranspColor"}, {58, "Text"},
               {59, "DSunused"}, {60, "DSunused"}, {99, "DSunused"}};
  for (const auto& c : words) {
    EXPECT_STREQ(GetXMLName(c.id), c.word) << c.id;
    EXPECT_EQ(Utf8FromWide(GetXMLNameWide(c.id)), c.word);
  }
  for (int id = 1; id <= kXmlLastGenericName; ++id) {
    // Every generic word answers with its own id.
    EXPECT_EQ(FindXMLNameId(GetXMLName(id)), id) << id;
  }
  EXPECT_EQ(GetXMLNameId(u"DSunused"), 99);  // the latest registration wins
  EXPECT_EQ(FindXMLNameId("DSunused"), 99);
  EXPECT_EQ(GetXMLNameId(u"Text"), 58);
  EXPECT_EQ(GetXMLNameId(u"text"), 26);
  EXPECT_EQ(GetXMLNameId(u"Name"), -1);  // case-sensitive
  EXPECT_EQ(FindXMLNameId("nope"), -1);
  EXPECT_EQ(FindXMLNameId(nullptr), -1);

  // "T" and a decimal number name that id directly.
  EXPECT_EQ(FindXMLNameId("T512"), 512);
  EXPECT_EQ(FindXMLNameId("T0"), 0);
  EXPECT_EQ(FindXMLNameId("Text"), 58);
  EXPECT_EQ(FindXMLNameId("T"), -1);
  EXPECT_EQ(FindXMLNameId("T5x"), -1);
  EXPECT_EQ(FindXMLNameId("T99999999999"), -1);
  const char unterminated[] = {'T', '1', '2', '3'};
  EXPECT_EQ(FindXMLNameId(unterminated, 3), 12);
  const char name[] = {'n', 'a', 'm', 'e', 'X'};
  EXPECT_EQ(FindXMLNameId(name, 4), 12);

  // Game words follow from 100 on.
  for (int id = 100; id <= 905; ++id) {
    const std::string digits = std::to_string(id);
    ASSERT_TRUE(AddXMLName(TString(u"Word") + TString(digits.begin(), digits.end()), id));
  }
  EXPECT_STREQ(GetXMLName(905), "Word905");
  EXPECT_EQ(FindXMLNameId("Word321"), 321);
  EXPECT_STREQ(GetXMLName(0), "");
  EXPECT_STREQ(GetXMLName(906), "");
  EXPECT_STREQ(GetXMLName(-5), "");
  EXPECT_TRUE(GetXMLNameWide(906).empty());
  EXPECT_TRUE(GetXMLNameWide(0).empty());

  // Texts handed out stay valid as the table grows.
  const char* early = GetXMLName(12);
  for (int id = 906; id <= 2100; ++id) ASSERT_TRUE(AddXMLName(u"more", id));
  EXPECT_STREQ(early, "name");
  EXPECT_EQ(GetXMLNameId(u"more"), 2100);
  EXPECT_EQ(GetXMLNameId(u"\u00e9"), -1);
  EXPECT_TRUE(AddXMLName(u"\u00e9t\u00e9", 2101));
  EXPECT_EQ(FindXMLNameId("\xc3\xa9t\xc3\xa9"), 2101);

  // Look-ups are cached per thread: words of every length, words that share
  // their first and last bytes and differ only inside, and prefixes of each
  // other must still answer apart, however often and in whatever order.
  std::vector<std::pair<std::string, int32_t>> similar;
  int32_t nextId = 2102;
  for (size_t length = 1; length <= 30; ++length) {
    for (char middle : {'a', 'b'}) {
      std::string word(length, middle);
      word.front() = 'S';
      word.back() = 'E';
      if (length >= 8) word.replace(0, 4, "Same").replace(length - 4, 4, "Ends");
      if (std::find_if(similar.begin(), similar.end(), [&](const auto& e) { return e.first == word; }) !=
          similar.end()) {
        continue;
      }
      ASSERT_TRUE(AddXMLName(WideFromUtf8(word.c_str()), nextId));
      similar.emplace_back(word, nextId++);
    }
  }
  // Words that differ from each other in a single byte, at every position.
  for (size_t length = 1; length <= 26; ++length) {
    for (size_t at = 0; at < length; ++at) {
      std::string word(length, 'm');
      word[at] = 'x';
      ASSERT_TRUE(AddXMLName(WideFromUtf8(word.c_str()), nextId));
      similar.emplace_back(word, nextId++);
    }
  }
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < similar.size(); ++i) {
      const auto& e = similar[round == 1 ? similar.size() - 1 - i : i];
      ASSERT_EQ(FindXMLNameId(e.first.c_str()), e.second) << e.first;
      ASSERT_EQ(FindXMLNameId(e.first.c_str(), e.first.size() - 1),
                GetXMLNameId(WideFromUtf8(e.first.substr(0, e.first.size() - 1).c_str())))
          << e.first;
    }
  }
  // A word first asked for while unknown answers once it is registered.
  EXPECT_EQ(FindXMLNameId("registeredLater"), -1);
  ASSERT_TRUE(AddXMLName(u"registeredLater", nextId));
  EXPECT_EQ(FindXMLNameId("registeredLater"), nextId);
}

}  // namespace

}  // namespace xml_names_test

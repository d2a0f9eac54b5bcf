/*
 * Checks that the model and foundation globals are ready once a test body runs, and what clearing
 * the XML names leaves behind.
 */
#include <gtest/gtest.h>

#include "foundation/platform/process_globals.h"
#include "objectmodel/model_globals.h"
#include "objectmodel/xml_names.h"

namespace model_globals_test {

TEST(ModelGlobals, SetUpBeforeMainWithTheFoundationFirst) {
  EXPECT_TRUE(ObjectModelGlobalsSetUp());
  EXPECT_TRUE(FoundationGlobalsSetUp());
  EXPECT_EQ(XMLNameIndexBucketCount(), 1024);
  EXPECT_FALSE(GetOrderedTablesSwitch());
  SetOrderedTablesSwitch(true);
  EXPECT_TRUE(GetOrderedTablesSwitch());
  // The switch outlives this test, so it goes back to the false that the first check expects.
  SetOrderedTablesSwitch(false);
}

TEST(ModelGlobals, ClearXMLNamesEmptiesTheWordsAndKeepsTheIndex) {
  RegisterGenericXMLNames();
  ASSERT_EQ(GetXMLNameId(TString(u"position")), kXmlPosition);
  ASSERT_STREQ(GetXMLName(kXmlPosition), "position");
  ClearXMLNames();
  EXPECT_EQ(XMLNameCount(), 0);
  EXPECT_STREQ(GetXMLName(kXmlPosition), "");
  EXPECT_TRUE(GetXMLNameWide(kXmlPosition).empty());
  // Only id to word is emptied; word to id still answers.
  EXPECT_EQ(GetXMLNameId(TString(u"position")), kXmlPosition);
}

}  // namespace model_globals_test

/*
 * Checks the global tables that the schema layer and the two layers below it set up during static
 * initialisation. The tests look names up in both directions and then run the schema set-up again
 * by hand. They read process-wide state and restore nothing, which works because the repeated
 * set-up must change nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/process_globals.h"
#include "objectmodel/model_globals.h"
#include "objectmodel/xml_names.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/schema_globals.h"

namespace schema_globals_test {

// Nothing in this program makes a game database: the set-up must have run
// during static initialisation all the same.
TEST(SchemaGlobals, SetUpBeforeMainAfterTheLibrariesBelow) {
  EXPECT_TRUE(SchemaGlobalsSetUp());
  EXPECT_TRUE(ObjectModelGlobalsSetUp());
  EXPECT_TRUE(FoundationGlobalsSetUp());
}

TEST(SchemaGlobals, GameXMLNamesFollowTheGenericOnes) {
  struct Row {
    int32_t id;
    const char* name;
  } const rows[] = {
      {kXmlPosition, "position"},
      {schema::kFirstGameXmlId, "KestraluneAdventure"},
      {schema::id::CharacterTint, "CharacterTint"},
      {schema::id::DialogPartLinkedAction, "DialogPartLinkedAction"},
      {schema::kLastGameXmlId, "KestraluneAdventureMax"},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(GetXMLName(r.id), r.name) << r.id;
    EXPECT_EQ(FindXMLNameId(r.name), r.id) << r.name;
  }
  EXPECT_EQ(XMLNameCount(), schema::kLastGameXmlId);
}

TEST(SchemaGlobals, SecondSetUpChangesNothing) {
  const int32_t count = XMLNameCount();
  // The address is compared as well as the text, so a second set-up that rebuilt an equal string
  // would still fail.
  const TString* action = &DefaultActionName();
  SetUpSchemaGlobals();
  EXPECT_EQ(XMLNameCount(), count);
  EXPECT_EQ(&DefaultActionName(), action);
  EXPECT_EQ(DefaultActionName(), TString(u"Action"));
}

}  // namespace schema_globals_test

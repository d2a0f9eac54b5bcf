// Action areas: entering and leaving raise the game control's event and
// start the area actions meant for this character.
#include "runtime/characters/character_test_fixture.h"
#include "scene/scenes/action_areas.h"

namespace chartest {
namespace {

// Walks a character through a polygon and checks which area actions start on the way in and out.
// `AreaAction` links an action of the character to an area and sets whom it is meant for; the
// areas are then built from that data, so all actions must exist before `BuildActionAreas`. The
// test drains the services' log after every frame and compares the collected order.
class ActionAreaTest : public CharacterTest {
 public:
  // The built areas go before the base fixture takes down the data they were built from.
  void TearDown() override {
    DestroyActionAreas();
    CharacterTest::TearDown();
  }
  // An area action of `area` running `name` for `bound` (null: anyone).
  void AreaAction(const TKesObjRef& area, const char16_t* name, int32_t executionType, const TKesObjRef& bound,
                  bool any = false) {
    TKesObjRef areaAction = db().Make(table::AreaActions, name, area, ActionAreaActions);
    TKesObjRef action = db().Make(table::Actions, name, character, CharacterActions);
    action.SetInt(ActionExecutionType, executionType, kSetSilent);
    // Three cases follow: the "any" link, a link to one character, or no link at all. The first
    // and last both apply to everyone.
    areaAction.SetLink(AreaActionAction, action, false);
    if (any)
      areaAction.SetLinkAny(AreaActionCharacter, false);
    else if (!bound.IsNull())
      areaAction.SetLink(AreaActionCharacter, bound, false);
  }
};

TEST_F(ActionAreaTest, EnteringAndLeaving) {
  BuildRoom(false);
  TKesObjRef pond = db().Make(table::ActionAreas, u"pond", f.scene, SceneActionAreas);
  pond.SetPoints(ActionAreaPolygon, TPointList{{200, 100}, {300, 100}, {300, 200}, {200, 200}}, kSetSilent);
  TKesObjRef smithData = db().Make(table::Characters, u"Smith", db().GetGameObject(), GameCharacterLinks);
  AreaAction(pond, u"splash", 29, TKesObjRef());
  AreaAction(pond, u"anyone", 29, TKesObjRef(), true);
  AreaAction(pond, u"mine", 29, character);
  AreaAction(pond, u"smiths", 29, smithData);  // bound to another character: never for this one
  AreaAction(pond, u"dry", 30, TKesObjRef());
  BuildActionAreas({f.scene});
  THCharacter& h = Place({100, 150});
  // Drops whatever placing the character logged, so that only the walk is compared.
  services.log.clear();
  character.SetPoint(CharacterDestination, TPoint(390, 150), kSetNotify);
  std::vector<std::string> seen;
  for (int i = 0; i < 100 && h.GetWalkState() == kWalkWalking; ++i) {
    Frame(100);
    // Each line is prefixed with x / 100 in whole numbers: 2 means the character was at 200 to
    // 299, inside the pond, and 3 that it had passed the right edge at 300.
    for (const std::string& line : services.log) seen.push_back(std::to_string(h.GetPosition().x / 100) + " " + line);
    services.log.clear();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"2 area entered pond Hero", "2 action splash", "2 action anyone",
                                            "2 action mine", "3 area left pond Hero", "3 action dry"}));
}

}  // namespace
}  // namespace chartest

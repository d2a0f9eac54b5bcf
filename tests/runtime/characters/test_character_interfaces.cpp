// A character's interfaces: the list built from the game control's runtime
// interfaces, the reaction to CharacterInterfaces and CharacterItems, and the
// entity's shader set.
#include <map>

#include "render/recording/recording_device.h"
#include "render/script_render_state.h"
#include "runtime/characters/character_test_fixture.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/interfaces/interface.h"
#include "support/log_capture.h"

namespace chartest {
namespace {

// Gives a runtime interface a name the tests can print. The base is built on an empty object
// reference, so nothing ties it to a database object; that tie exists only in the runtime map of
// InterfaceServices.
struct FakeInterface : TGInterface {
  explicit FakeInterface(std::string n) : TGInterface(TKesObjRef()), name(std::move(n)) {}
  void UpdateButtons(bool) override {}
  std::string name;
};

// Joins the names with commas in list order, so comparing the string also checks the order. An
// empty list gives an empty string.
std::string Names(const TKesObjRefList& list) {
  std::string s;
  for (const TKesObjRef& o : list) s += (s.empty() ? "" : ",") + std::string(o.GetName().c_str());
  return s;
}

// Stands in for the game control. Its calls and the listeners' command writes go to the same log,
// so a test can check the order between a service call and a field write, not just that both
// happened.
struct InterfaceServices : RecordingCharacterServices {
  // An object without an entry gives null. The fixture uses this for the "map" interface, which
  // exists in the database but has no runtime counterpart.
  TGInterface* FindInterface(const TKesObjRef& object) override {
    auto found = runtime.find(object.Get());
    return found == runtime.end() ? nullptr : found->second;
  }
  // The cast holds only because the fixture puts nothing but FakeInterface objects into the
  // runtime map; another kind of interface there would break this and Listed.
  void SetInterfaceItems(TGInterface* i, const TKesObjRefList& items) override {
    log.push_back("items " + static_cast<FakeInterface*>(i)->name + " " + Names(items));
  }
  void RebuildActiveInterfaces() override { log.push_back("rebuild active"); }
  void UpdateCharacterInterfaces() override { log.push_back("place"); }
  // Pointers are borrowed: the fixture's fakes own the interfaces, and the keys are the database
  // objects' addresses.
  std::map<TKestraluneObject*, TGInterface*> runtime;
};

// Hears the interface's active command being written.
struct CommandListener : TEventHandlerInterface {
  // Other fields of the interface also arrive here, such as its order number, and are ignored. The
  // log pointer must be set before the listener is added, since it is used without a check.
  void OnFieldChanged(int32_t fieldId, TKestraluneObject*) override {
    if (fieldId == InterfaceActiveCommand) log->push_back("command of " + name);
  }
  std::vector<std::string>* log = nullptr;
  std::string name;
};

class CharacterInterfaceTest : public CharacterTest {
 public:
  // The base set-up comes first, and this fixture's services are installed after it and before the
  // room is built, so they are the ones in force from then on.
  void SetUp() override {
    CharacterTest::SetUp();
    SetCharacterServices(&services);
    BuildRoom(false);
    // The three vectors grow together, so one index means the same interface in each: 0 is verbs,
    // 1 is inventory, 2 is map. Give and Button take these indexes.
    for (const char16_t* name : {u"verbs", u"inventory", u"map"}) {
      TKesObjRef object = db().Make(table::Interfaces, name, db().GetGameObject(), GameInterfaces);
      interfaces.push_back(object);
      fakes.push_back(std::make_unique<FakeInterface>(Utf8FromWide(name)));
      listeners.push_back(std::make_unique<CommandListener>());
      listeners.back()->log = &services.log;
      listeners.back()->name = Utf8FromWide(name);
      // The object gets a raw pointer. Each listener sits in its own unique_ptr, so its address
      // stays the same when the vector grows.
      object.AddListener(listeners.back().get());
    }
    // Sorted by order number: inventory, map, verbs. The map has no runtime
    // interface.
    interfaces[0].Get()->SetOrder(3);
    interfaces[1].Get()->SetOrder(1);
    interfaces[2].Get()->SetOrder(2);
    services.runtime[interfaces[0].Get()] = fakes[0].get();
    services.runtime[interfaces[1].Get()] = fakes[1].get();
  }
  void TearDown() override {
    // Listeners are taken off while the fixture still owns them and before the base tears down, so
    // no object is left with a pointer to a listener destroyed with the fixture.
    for (size_t i = 0; i < interfaces.size(); ++i) interfaces[i].RemoveListener(listeners[i].get());
    CharacterTest::TearDown();
  }
  // CharacterInterfaces with these entries.
  void Give(std::initializer_list<int> order) {
    // Writes the links without a notification, so that the test decides when the character reacts,
    // by UpdateInterfaces or by NotifyFieldChanged.
    TKesObjRefList list;
    for (int i : order) list.PushBack(interfaces[static_cast<size_t>(i)], false);
    character.SetLinks(CharacterInterfaces, list, false);
  }
  std::string Listed(const THCharacter& h) {
    std::string s;
    for (TGInterface* i : h.GetInterfaces()) s += (s.empty() ? "" : ",") + static_cast<FakeInterface*>(i)->name;
    return s;
  }
  // The button is made under interface i, and that parent is what decides whose command it counts
  // as.
  TKesObjRef Button(int i, const char16_t* name) {
    return db().Make(table::Buttons, name, interfaces[static_cast<size_t>(i)], InterfaceButtons);
  }

  InterfaceServices services;
  std::vector<TKesObjRef> interfaces;
  std::vector<std::unique_ptr<FakeInterface>> fakes;
  std::vector<std::unique_ptr<CommandListener>> listeners;
};

TEST_F(CharacterInterfaceTest, TheListFollowsOrderNumbersAndSkipsInterfacesWithoutRuntime) {
  THCharacter& h = Place({100, 150});
  EXPECT_EQ(Listed(h), "");
  // Given as verbs, map, inventory with order numbers 3, 2, 1. Sorting gives inventory, map,
  // verbs, and dropping the map leaves the two expected names.
  Give({0, 2, 1});
  h.UpdateInterfaces();
  EXPECT_EQ(Listed(h), "inventory,verbs");
  // Verbs now has 0 against inventory's 1, so the two swap although the character's own links are
  // unchanged.
  interfaces[0].Get()->SetOrder(0);
  h.UpdateInterfaces();
  EXPECT_EQ(Listed(h), "verbs,inventory");
  Give({});
  h.UpdateInterfaces();
  EXPECT_EQ(Listed(h), "");
}

TEST_F(CharacterInterfaceTest, InterfacesChangeRebuildsRewritesTheCommandAndPlaces) {
  TKesObjRef look = Button(0, u"look");
  TKesObjRef use = Button(1, u"use");
  // Neither given to the character nor entered in the runtime map, so its button stands for a
  // command that none of the character's interfaces owns.
  TKesObjRef stranger = db().Make(table::Interfaces, u"stranger", db().GetGameObject(), GameInterfaces);
  TKesObjRef foreign = db().Make(table::Buttons, u"foreign", stranger, InterfaceButtons);
  // Verbs keeps this active command in all cases, while the inventory's is switched per case. With
  // the inventory's empty, verbs is therefore the next interface that has one to write.
  interfaces[0].SetLink(InterfaceActiveCommand, look, false);
  struct Case {
    const char* name;
    bool current;
    TKesObjRef command;
    bool inventoryCommand;
    std::initializer_list<int> order;
    std::vector<std::string> log;
  } cases[] = {
      // The first interface (by order number) with an active command writes
      // it again.
      {"current, no command", true, TKesObjRef(), true, {0, 1},
       {"rebuild active", "command of inventory", "place"}},
      {"first without a command", true, TKesObjRef(), false, {0, 1},
       {"rebuild active", "command of verbs", "place"}},
      {"command of another interface", true, foreign, true, {0, 1},
       {"rebuild active", "command of inventory", "place"}},
      {"command of a listed interface", true, look, true, {0, 1}, {"rebuild active", "place"}},
      // Its interface would set the current character's command.
      {"not the current character", false, TKesObjRef(), true, {1, 0}, {"place"}},
      // The map has no runtime interface and is not one of the character's.
      {"no interface left", true, TKesObjRef(), true, {2}, {"rebuild active", "place"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THCharacter& h = Place({100, 150});
    interfaces[1].SetLink(InterfaceActiveCommand, c.inventoryCommand ? use : TKesObjRef(), false);
    db().GetGameObject().SetLink(GameCurrentCharacter, c.current ? character : TKesObjRef(), false);
    character.SetLink(CharacterActiveCommand, c.command, false);
    Give(c.order);
    // Cleared after all the links are set, so the comparison sees only what the notification below
    // causes.
    services.log.clear();
    character.NotifyFieldChanged(CharacterInterfaces, TObjectId());
    EXPECT_EQ(services.log, c.log);
    // The only case with a single entry is the one giving just the map, which has no runtime
    // interface and so leaves the list empty. The others give verbs and inventory, hence two.
    EXPECT_EQ(h.GetInterfaces().size(), c.order.size() == 1 ? 0u : 2u);
  }
}

TEST_F(CharacterInterfaceTest, ItemsGoToTheInterfacesOfTheCurrentCharacter) {
  TKesObjRef key = db().Make(table::Objects, u"key", f.scene, SceneObjects);
  TKesObjRef coin = db().Make(table::Objects, u"coin", f.scene, SceneObjects);
  THCharacter& h = Place({100, 150});
  Give({0, 1});
  h.UpdateInterfaces();
  TKesObjRefList items;
  items.PushBack(key, false);
  items.PushBack(coin, false);

  services.log.clear();
  character.SetLinks(CharacterItems, items, true);
  EXPECT_EQ(services.log, std::vector<std::string>{});  // not the current character

  db().GetGameObject().SetLink(GameCurrentCharacter, character, false);
  // Removes the key, so only the coin is passed on. Inventory hears it before verbs because its
  // order number is 1 against 3, although verbs was given first.
  items.Erase(items.begin());
  character.SetLinks(CharacterItems, items, true);
  EXPECT_EQ(services.log, (std::vector<std::string>{"items inventory coin", "items verbs coin"}));

  // A restore gives the items whoever is current.
  db().GetGameObject().SetLink(GameCurrentCharacter, TKesObjRef(), false);
  services.log.clear();
  h.RestoreFromData();
  EXPECT_EQ(services.log, (std::vector<std::string>{"items inventory coin", "items verbs coin"}));
}

// Without a game control the interface calls log once each and find none.
TEST_F(CharacterInterfaceTest, WithoutTheGameControlTheCallsReportThemselves) {
  // Lacks the overrides of InterfaceServices, so the three interface calls end in the base
  // behaviour, which reports them.
  RecordingCharacterServices bare;
  SetCharacterServices(&bare);
  db().GetGameObject().SetLink(GameCurrentCharacter, character, false);
  THCharacter& h = Place({100, 150});
  Give({0, 1});
  TLogCapture log(kLogError);
  character.NotifyFieldChanged(CharacterInterfaces, TObjectId());
  // The second notification makes the same calls again, yet each message must be counted once. The
  // character was made the current one because the rebuild call is made only for it.
  character.NotifyFieldChanged(CharacterInterfaces, TObjectId());
  EXPECT_TRUE(h.GetInterfaces().empty());
  for (const char* what : {"FindInterface", "RebuildActiveInterfaces", "UpdateCharacterInterfaces"}) {
    SCOPED_TRACE(what);
    EXPECT_EQ(log.Count(std::string("Characters: no game control installed, ") + what + " not carried out"), 1)
        << log.Joined();
  }
}

TEST_F(CharacterInterfaceTest, ShaderSetChoosesAScriptShader) {
  TRecordingDevice device;
  TShader* valid = device.CreateShader();
  ASSERT_TRUE(valid->Load("textured.bin"));
  TShader* invalid = device.CreateShader();
  // The shader set counts from 1: set 1 is the loaded shader and set 2 the one that was never
  // loaded. Set 3 lies past the end.
  scriptShaders = {valid, invalid};
  character.SetInt(CharacterShaderSet, 1, kSetSilent);
  THCharacter& h = Place({100, 150});
  TEntityWorld& world = GetEntityWorld();
  // Built with the entity.
  ASSERT_TRUE(world.Has<TShader*>(h.entity));
  struct Case {
    int32_t set;
    TShader* expected;
  } cases[] = {{0, nullptr}, {1, valid}, {2, valid}, {3, valid}, {-5, nullptr}};
  // The cases run in order on one character. An unloaded shader or a number past the end still
  // leaves it with the valid one, while zero and negative numbers give none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    character.SetInt(CharacterShaderSet, c.set, kSetNotify);
    TShader** shader = world.TryGet<TShader*>(h.entity);
    // A missing component and a component holding null both count as no shader.
    EXPECT_EQ(shader ? *shader : nullptr, c.expected);
  }
  // Emptied before the deletes so that the list never holds freed pointers. The last case has also
  // left the entity without a shader.
  scriptShaders.clear();
  delete valid;
  delete invalid;
}

TEST_F(CharacterInterfaceTest, FadesWriteTheVisibilityField) {
  THCharacter& h = Place({100, 150});
  character.SetInt(CharacterVisibility, 100, kSetNotify);
  // Written silently and ahead of the destination, whose notification starts the fade, so the
  // duration is already in place. 100 of 400 ms is a quarter of the way from 100 to 0, giving 75
  // and an alpha of 0.75.
  character.SetInt(CharacterTimeToDestVisibility, 400, kSetSilent);
  character.SetInt(CharacterDestVisibility, 0, kSetNotify);
  RunEntitySystems(100, TPoint(0, 0));
  EXPECT_EQ(character.GetInt(CharacterVisibility), 75);
  EXPECT_FLOAT_EQ(GetEntityWorld().Get<RColor>(h.entity).alpha, 0.75f);
}

}  // namespace
}  // namespace chartest

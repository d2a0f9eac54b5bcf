// Settings texts of the bus graph: defaults, every key of every kind written,
// read and written again, references, the group rules, loading trees.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/engine/audio_bus.h"
#include "audio/engine/mix_bus.h"
#include "audio/engine/random_bus.h"
#include "audio/engine/source_bus.h"
#include "audio/engine/switch_bus.h"
#include "audio/engine/sync_bus.h"
#include "foundation/text/text_convert.h"
#include "schema/game_ids.h"
#include "schema/game_upgrade.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "schema/support/versioned_db.h"
#include "support/log_capture.h"

using namespace soundengine;
namespace id = schema::id;
namespace table = schema::table;
using gametest::TGameDb;

namespace {

// Goes through c_str(), so a text with an embedded zero character would be cut at that character.
TString W16(const std::string& utf8) {
  TString out;
  Utf8ToWide(out, utf8.c_str());
  return out;
}

// Value i holds i + 1, so the three objects read 1, 2 and 3 and a bound reference can never be
// mistaken for the 0 that an empty one gives. db is declared before values, so the references are
// destroyed before the database they came from.
struct TBusFixture {
  TGameDb db;
  std::vector<TKesObjRef> values;

  TBusFixture() {
    for (int i = 0; i < 3; ++i) {
      // The digit is made by adding i to u'0', which gives a proper digit only up to 9.
      values.push_back(db.Make(table::Values, (u"value" + std::u16string(1, char16_t(u'0' + i))).c_str()));
      values.back().SetFloat(id::ValueFloat, float(i + 1), kSetSilent);
    }
  }

  // The order of linked matters: an 'sx' in the text is an index into it, so with the three
  // fixture values 'sx':2 means the object holding 3. An empty text is left for the loader to fill
  // in.
  TKesObjRef Bus(int32_t type, const std::string& text, const std::vector<TKesObjRef>& linked = {}) {
    TKesObjRef bus = db.Make(table::AudioBusses, u"bus");
    bus.SetInt(id::AudioBusType, type, kSetSilent);
    bus.SetStr(id::AudioBusSettings, W16(text), kSetSilent);
    TKesObjRefList list;
    for (const TKesObjRef& o : linked) list.PushBack(o, true);
    bus.SetLinks(id::AudioBusLinkedObjects, list, false);
    return bus;
  }

  // Tree structure goes through AudioBusLinks, apart from the AudioBusLinkedObjects that 'sx'
  // indexes. The loader builds child nodes in the order given here.
  void Children(TKesObjRef& bus, const std::vector<TKesObjRef>& children) {
    TKesObjRefList list;
    for (const TKesObjRef& o : children) list.PushBack(o, true);
    bus.SetLinks(id::AudioBusLinks, list, false);
  }
};

// The id list starts empty on every call, so the 'sx' numbers in the returned text count from 0
// and index the list handed out through idsOut. Without idsOut the ids are dropped and just the
// text can be compared.
std::string Saved(AudioBus& bus, std::vector<TObjectId>* idsOut = nullptr) {
  std::string text;
  std::vector<TObjectId> ids;
  bus.SaveSettings(text, ids);
  if (idsOut != nullptr) *idsOut = ids;
  return text;
}

}  // namespace

// Loading has a side effect on the object: an empty settings text is replaced by the default for
// its type. The text is therefore read back after LoadBusGraph. Types that make no node keep their
// empty text.
TEST(BusSettings, DefaultTexts) {
  TBusFixture f;
  struct Case {
    int32_t type;
    const char16_t* text;
    bool makesNode;
  };
  const Case cases[] = {{0, u"[{'type':'mix'}]", true},
                        {2, u"[{'type':'random'}]", true},
                        {3, u"[{'type':'sound'}]", true},
                        {4, u"[{'type':'sync'}]", true},
                        {5, u"[{'type':'switch'}]", true},
                        {1, u"", false},
                        {6, u"", false},
                        {9, u"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TKesObjRef bus = f.Bus(c.type, "");
    std::unique_ptr<AudioBus> node = LoadBusGraph(bus);
    EXPECT_EQ(node != nullptr, c.makesNode);
    EXPECT_EQ(bus.GetStr(id::AudioBusSettings), TString(c.text));
    // A sound bus with no 'src' is still a valid node. It has no data source, and rendering it
    // must return 0 frames of sound instead of failing.
    if (c.type == 3) {
      auto* source = dynamic_cast<AudioSourceBus*>(node.get());
      ASSERT_NE(source, nullptr);
      EXPECT_EQ(source->GetDataSource(), nullptr);
      float out[64] = {};
      EXPECT_EQ(source->Render(out, 64), 0);
    }
  }
}

// Each text is in the form the writer gives, so reading and writing it again
// must give it back unchanged, and the linked ids in order of first use.
TEST(BusSettings, EveryKeyOfEveryKindRoundTrips) {
  TBusFixture f;
  TLogCapture quiet;  // the sound files of these texts do not exist
  const std::string texts[] = {
      "[{'type':'sound','src':'kespath:music\\\\it`s.ogg','volume':-3.5,'pitch':2.0,'hpf':10.0,'lpf':20.25,"
      "'loops':2,'looping':true}]",
      "[{'type':'sound','src':'','volume':0.0,'pitch':0.0,'hpf':0.0,'lpf':0.0,'loops':0,'looping':false}]",
      "[{'type':'mix','blendtracks':[{'sx':0,'c':[{'id':0,'s':0.0,'l':0.5,'mi':true,'mo':false,'bi':0.25,'bo':0.75},"
      "{'id':1,'s':0.25,'l':0.75,'mi':false,'mo':true,'bi':0.0,'bo':0.5}]}],'auto':[{'sx':1,'tid':-1,'t':0,'m':0,"
      "'c':[0.0,1.0],'cv':[0.0,2.0]},{'sx':0,'tid':1,'t':3,'m':4,'c':[],'cv':[]}],'volume':-6.0,'pitch':-1.0,"
      "'hpf':0.0,'lpf':50.0,'loops':0,'looping':false}]",
      "[{'type':'random','volume':1.5,'pitch':0.5,'hpf':2.0,'lpf':3.0,'loops':4,'looping':true,'random':0,"
      "'continuous':1,'ctype':2,'cdelay':0.5,'delay':2.0,'pitchr':1.5,'volr':3.0,'dontrp':1}]",
      "[{'type':'switch','sx':0,'cont':true,'cfade':true,'cflen':250,'volume':0.0,'pitch':0.0,'hpf':0.0,'lpf':0.0,"
      "'loops':0,'looping':false}]",
      "[{'type':'sync','tracks':[{'p':0.0,'l':4.5,'s':0.25,'i':0,'t':1},{'p':4.0,'l':2.0,'s':0.0,'i':1,'t':0}],"
      "'markers':[{'bar':1,'beat':2,'len':0.0,'id':7,'bi':3,'n':'loop start','p':1.5,'tar':8,'tem':120,'typ':1,"
      "'sx':0,'v':3,'o':4},{'bar':0,'beat':0,'len':0.5,'id':8,'bi':0,'n':'','p':0.0,'tar':0,'tem':0,'typ':0,"
      "'v':0,'o':0}],'auto':[{'sx':1,'tid':1,'t':0,'m':1,'c':[],'cv':[]}],'volume':0.0,'pitch':12.0,'hpf':0.0,"
      "'lpf':0.0,'loops':2,'looping':true}]",
  };
  // Runs parallel to texts by index: the first two are sounds, then mix, random, switch and sync.
  // A text added above needs its type added here at the same place, or the loop reads past the end
  // of this array.
  const int32_t types[] = {3, 3, 0, 2, 5, 4};
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(texts[i]);
    // All three values are linked although no text refers to the third. Saving must list just the
    // objects in use, not copy the old list.
    TKesObjRef bus = f.Bus(types[i], texts[i], {f.values[0], f.values[1], f.values[2]});
    std::unique_ptr<AudioBus> node = LoadBusGraph(bus);
    ASSERT_NE(node, nullptr);
    // The id check below works because first uses in the texts run 0, then 1. In the mix text the
    // blend track uses 'sx':0, the first automation 'sx':1 and the second 'sx':0 again, so the ids
    // are value0 and value1, with the repeat sharing the first entry.
    std::vector<TObjectId> ids;
    EXPECT_EQ(Saved(*node, &ids), texts[i]);
    // The ids name the objects referred to, in order of first use.
    for (size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(ids[k], f.values[k].GetId()) << k;
    // A clone writes the same text.
    std::unique_ptr<AudioBus> clone = node->Clone();
    // Comparing the text covers the references too: a clone that lost one would write 'sx':-1
    // where the original has an index.
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Saved(*clone), texts[i]);
  }
}

TEST(BusSettings, QuotesAndAccents) {
  TBusFixture f;
  TLogCapture quiet;
  // As stored: a grave accent for the apostrophe, an escaped apostrophe for
  // the double quote.
  TKesObjRef bus = f.Bus(3, "[{'type':'sound','src':'kespath:it`s \\'a\\'.wav'}]");
  // Reading turns the grave accent into an apostrophe and the escaped apostrophes into double
  // quotes, and GetFileName leaves out the 'kespath:' prefix. Saving has to undo all three, or the
  // stored text would drift with each load and save.
  std::unique_ptr<AudioBus> node = LoadBusGraph(bus);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(static_cast<AudioSourceBus&>(*node).GetFileName(), "it's \"a\".wav");
  // Saved: the same form again.
  EXPECT_EQ(Saved(*node),
            "[{'type':'sound','src':'kespath:it`s \\'a\\'.wav','volume':0.0,'pitch':0.0,'hpf':0.0,'lpf':0.0,"
            "'loops':0,'looping':false}]");
}

// A numeric 'sid' names an object by id and wins over 'sx'. If no object has that id the reference
// is empty, with no fall back to 'sx'. A 'sid' of the wrong type counts as absent, so 'sx' is
// used. Negative, too large or non-numeric indices also give an empty reference.
TEST(BusSettings, References) {
  TBusFixture f;
  struct Case {
    std::string reference;
    int expected;  // index into values, -1 empty
  };
  // The id of value 2 is paired with 'sx':0 below, so a result of 2 can only come from the id and
  // not from the index.
  const std::string sid = std::to_string(f.values[2].GetId().GetObjectId());
  const Case cases[] = {
      {"'sx':0", 0},
      {"'sx':2", 2},
      {"'sx':-1", -1},
      {"'sx':3", -1},
      {"'sx':'0'", -1},
      {"'sid':" + sid + ",'sx':0", 2},
      {"'sid':999,'sx':0", -1},
      {"'sid':'x','sx':1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    TKesObjRef bus = f.Bus(5, "[{'type':'switch'," + c.reference + "}]", {f.values[0], f.values[1], f.values[2]});
    std::unique_ptr<AudioBus> node = LoadBusGraph(bus);
    ASSERT_NE(node, nullptr);
    auto& sw = static_cast<SwitchBus&>(*node);
    if (c.expected < 0) {
      EXPECT_TRUE(sw.value.IsNull());
      EXPECT_EQ(sw.switchValue, 0.0f);
    } else {
      EXPECT_TRUE(sw.value.Equals(f.values[size_t(c.expected)]));
      // Value i holds i + 1, so 'sx':2 must give a switch value of 3.
      EXPECT_EQ(sw.switchValue, float(c.expected + 1));
    }
    // Written as "sx" only: the position in the new list, -1 when empty.
    std::vector<TObjectId> ids;
    const std::string saved = Saved(*node, &ids);
    EXPECT_NE(saved.find(c.expected < 0 ? "'sx':-1" : "'sx':0"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("sid"), std::string::npos);
    // The list is built afresh on saving: a reference read as 'sx':2 is written as 'sx':0 beside a
    // list of one object. An empty reference adds no id.
    EXPECT_EQ(ids.size(), c.expected < 0 ? 0u : 1u);
  }
}

TEST(BusSettings, GroupRulesAndWrongTypes) {
  TBusFixture f;
  struct Case {
    std::string keys;
    float volume, pitch, lpf;
    int32_t loops;
    bool looping;
  };
  // Two keys act as gates: without a valid 'volume' the rest of the group is skipped, and without
  // a valid 'loops' so is 'looping'. The last two cases differ in that 2.5 is not accepted as a
  // loop count, while 2 is, and there the 1 given for 'looping' still does not count as true.
  const Case cases[] = {
      {"'pitch':5,'loops':3,'looping':true", 0, 0, 0, 0, false},            // no "volume": nothing
      {"'volume':-2,'loops':3,'looping':true", -2, 0, 0, 3, true},          // pitch missing in the group: 0
      {"'volume':-2,'pitch':1,'looping':true", -2, 1, 0, 0, false},         // no "loops": looping not read
      {"'volume':'loud','pitch':5", 0, 0, 0, 0, false},                     // a text is not a volume
      {"'volume':1,'lpf':[1],'loops':2.5,'looping':1", 1, 0, 0, 0, false},  // wrong types read as absent
      {"'volume':1,'loops':2,'looping':1", 1, 0, 0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TKesObjRef bus = f.Bus(0, "[{'type':'mix'," + c.keys + "}]");
    std::unique_ptr<AudioBus> node = LoadBusGraph(bus);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->volume, c.volume);
    EXPECT_EQ(node->pitch, c.pitch);
    EXPECT_EQ(node->lpf, c.lpf);
    EXPECT_EQ(node->loops, c.loops);
    EXPECT_EQ(node->looping, c.looping);
  }
  // Kind keys of the wrong type never stop a load.
  const std::string odd[] = {
      "[{'type':'mix','blendtracks':5,'auto':[1,'x']}]",
      "[{'type':'mix','blendtracks':[3,{'c':7},{'c':[1,{'id':'a','s':'b'}]}]}]",
      "[{'type':'sync','tracks':[{'p':'a'}],'markers':{},'auto':[{'c':[1,'x',2],'cv':3}]}]",
      "[{'type':'random','random':'yes','pitchr':[0]}]",
      "[{'type':'sound','src':7}]",
  };
  for (const std::string& text : odd) {
    SCOPED_TRACE(text);
    // The object has type 0 throughout although the texts name other kinds. What is kept of the
    // odd values is not pinned down here, just that a node results and that saving it, which walks
    // the partly read lists, yields some text.
    TKesObjRef bus = f.Bus(0, text);
    std::unique_ptr<AudioBus> node = LoadBusGraph(bus);
    ASSERT_NE(node, nullptr);
    std::string saved;
    std::vector<TObjectId> ids;
    node->SaveSettings(saved, ids);
    EXPECT_FALSE(saved.empty());
  }
}

TEST(BusSettings, TreesAndTheirFailures) {
  TBusFixture f;
  struct Case {
    const char* what;
    std::string text;
    bool loads;
  };
  // None of these texts is empty, so the default text for type 0 cannot stand in for a bad one.
  const Case cases[] = {
      {"not JSON", "[{'type':'mix'", false},
      {"an empty array", "[]", false},
      {"not an array", "{'type':'mix'}", false},
      {"a mixer is no bus", "[{'type':'mixer'}]", false},
      {"no type", "[{'volume':1}]", false},
      {"only the first element counts", "[{'type':'random'},{'type':'nothing'}]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoadBusGraph(f.Bus(0, c.text)) != nullptr, c.loads);
  }
  // Children in their order; one that does not parse is left out.
  TKesObjRef root = f.Bus(0, "[{'type':'mix'}]");
  TKesObjRef a = f.Bus(2, "[{'type':'random'}]");
  TKesObjRef broken = f.Bus(3, "[{'type':");
  TKesObjRef b = f.Bus(5, "");
  TKesObjRef grandchild = f.Bus(3, "");
  f.Children(root, {a, broken, b});
  f.Children(b, {grandchild});
  std::unique_ptr<AudioBus> tree = LoadBusGraph(root);
  ASSERT_NE(tree, nullptr);
  // Three children were linked and two remain: the slot of the broken one closes up, so b moves
  // from place 2 to index 1.
  ASSERT_EQ(tree->children.size(), 2u);
  EXPECT_NE(dynamic_cast<RandomBus*>(tree->children[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<SwitchBus*>(tree->children[1].get()), nullptr);
  EXPECT_EQ(tree->children[1]->parent, tree.get());
  ASSERT_EQ(tree->children[1]->children.size(), 1u);
  EXPECT_EQ(tree->children[1]->children[0]->parent, tree->children[1].get());
  EXPECT_EQ(tree->name, "bus");
  EXPECT_EQ(tree->objectId, root.GetId().GetObjectId());
  // A bus that is its own descendant is left out where it comes back.
  f.Children(grandchild, {root});
  // There are now two loops: root to a and back to a, and root to b to grandchild and back to
  // root. Each is cut where the repeated object would be added, so a and the grandchild load
  // without children, with one message for each loop.
  f.Children(a, {a});
  TLogCapture log;
  tree = LoadBusGraph(root);
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(tree->children[0]->children.empty());
  EXPECT_TRUE(tree->children[1]->children[0]->children.empty());
  EXPECT_EQ(log.Count("contains itself"), 2) << log.Joined();
}

TEST(BusSettings, ParametersPassDown) {
  TBusFixture f;
  TKesObjRef root = f.Bus(0, "[{'type':'mix','volume':-6.0,'pitch':12.0,'hpf':10,'lpf':40}]");
  TKesObjRef child = f.Bus(0, "[{'type':'mix','volume':0,'pitch':-12.0,'hpf':30,'lpf':20}]");
  f.Children(root, {child});
  std::unique_ptr<AudioBus> tree = LoadBusGraph(root);
  ASSERT_NE(tree, nullptr);
  tree->equaliser[0] = 2.0f;
  // The parent goes first because the child's expected values below are built from the parent's
  // results.
  tree->UpdateParameters();
  // A free root: the double semitone factor, not 2^(1/12).
  EXPECT_FLOAT_EQ(tree->pitchRatio, float(std::pow(1.059460309435929, 12)));
  EXPECT_NEAR(tree->pitchRatio, 1.99994, 0.00001);
  // Decibels to a linear factor: 10^(-6/20) is 0.501187.
  EXPECT_NEAR(tree->gain, 0.501187, 1e-6);
  AudioBus& c = *tree->children[0];
  c.UpdateParameters();
  // The child multiplies the parent's ratio by its own factor, here the float form of the semitone
  // constant. With +12 above and -12 here the two nearly cancel, to about 1.
  EXPECT_FLOAT_EQ(c.pitchRatio, tree->pitchRatio * std::pow(1.0594602823257446f, -12.0f));
  // Filter amounts are not added down the tree; the larger one wins. For lpf that is the parent's
  // 40 over 20, for hpf the child's 30 over 10.
  EXPECT_EQ(c.effectiveLpf, 40.0f);
  EXPECT_EQ(c.effectiveHpf, 30.0f);
  EXPECT_EQ(c.equaliser[0], 2.0f);
  // With a mixer, the mixer's values replace the parent's.
  AudioMixerOutput mixer;
  mixer.effectiveLpf = 60;
  mixer.effectiveHpf = 5;
  mixer.effectivePitch = 1;
  mixer.equaliser[6] = 0.5f;
  tree->mixer = &mixer;
  tree->UpdateParameters();
  // The same larger-wins rule against the mixer: 60 beats the bus's own 40, while its own 10 beats
  // the mixer's 5. Pitches add up in semitones, 12 + 1 = 13. The equaliser is taken whole from the
  // mixer, so band 0 drops from the 2 set earlier to the mixer's 1.
  EXPECT_EQ(tree->effectiveLpf, 60.0f);
  EXPECT_EQ(tree->effectiveHpf, 10.0f);
  EXPECT_FLOAT_EQ(tree->pitchRatio, std::pow(1.0594602823257446f, 13.0f));
  EXPECT_EQ(tree->equaliser[6], 0.5f);
  EXPECT_EQ(tree->equaliser[0], 1.0f);
}

TEST(BusSettings, AutomationMapping) {
  AutomationEntry e;
  // Times and values pair up by index, giving a straight line from (0, 0) to (1, 10).
  e.curve.times = {0, 1};
  e.curve.values = {0, 10};
  struct Case {
    int32_t mode;
    float input, expected;
  };
  // Mode 0 reads the curve, so 0.5 gives 5. Mode 1 turns decibels into a factor: -20 gives
  // 10^(-20/20) = 0.1. Mode 4 divides by 100 and mode 5 multiplies by it. Modes outside the known
  // range, such as 6 and -1, pass the input through unchanged.
  const Case cases[] = {{0, 0.5f, 5.0f},  {1, -20.0f, 0.1f}, {1, 0.0f, 1.0f}, {2, 7.0f, 7.0f}, {3, 16.0f, 4.0f},
                        {4, 50.0f, 0.5f}, {5, 0.25f, 25.0f}, {6, 3.0f, 3.0f}, {-1, 3.0f, 3.0f}};
  for (const Case& c : cases) {
    e.mode = c.mode;
    e.input = c.input;
    EXPECT_FLOAT_EQ(e.Map(), c.expected) << c.mode;
  }
  EXPECT_EQ(ClampParameter(5, 0, 2), 2.0f);
  EXPECT_EQ(ClampParameter(2, 0, 2), 2.0f);
  EXPECT_EQ(ClampParameter(-1, 0, 2), 0.0f);
  // NaN compares false with both bounds, so a clamp that only tests for too low and too high would
  // let it through. It has to end at the lower bound.
  EXPECT_EQ(ClampParameter(std::nanf(""), 0, 2), 0.0f);
  EXPECT_EQ(ClampParameter(1, 0, 2), 1.0f);
}

// Data below version 194: the upgrade rewrites bus texts through the engine.
TEST(BusSettings, OlderDataIsRewritten) {
  // The upgrade reaches the bus code through a writer held outside this test, so it must be
  // installed before UpgradeGameData runs. The last line of the test takes it out again so that
  // later tests do not inherit it.
  InstallBusSettingsWriter();
  upgradetest::TGameDb db(193);
  TKesObjRef game = db.GetGameObject();
  db.CreateObject(table::Scenes, game, id::GameSceneLinks, false);
  TKesObjRef hero = db.CreateObject(table::Characters, game, id::GameCharacterLinks, false);
  game.SetLink(id::GameFirstCharacter, hero, false);
  TKesObjRef value = db.New(table::Values, game, -1);
  TKesObjRef bus = db.New(table::AudioBusses, game, id::GameAudioMixLinks);
  bus.SetInt(id::AudioBusType, 5, kSetSilent);
  // The old form names its value by object id and the bus has no linked objects yet. The upgrade
  // has to turn 'sid' into 'sx':0, link the value itself, and write out the keys that are absent
  // here with their defaults.
  bus.SetStr(id::AudioBusSettings,
             W16("[{'type':'switch','sid':" + std::to_string(value.GetId().GetObjectId()) + ",'volume':-1}]"),
             kSetSilent);
  TKesObjRef mixer = db.New(table::AudioBusses, game, id::GameAudioMixLinks);
  mixer.SetInt(id::AudioBusType, 1, kSetSilent);
  mixer.SetStr(id::AudioBusSettings, TString(u"[{'type':'mixer'}]"), kSetSilent);
  ASSERT_TRUE(schema::UpgradeGameData(db, 193, false));
  EXPECT_EQ(WideToUtf8(bus.GetStr(id::AudioBusSettings)),
            "[{'type':'switch','sx':0,'cont':false,'cfade':false,'cflen':0,'volume':-1.0,'pitch':0.0,'hpf':0.0,"
            "'lpf':0.0,'loops':0,'looping':false}]");
  TKesObjRefList linked;
  bus.GetLinks(id::AudioBusLinkedObjects, linked, false);
  // Nothing above linked an object to this bus, so the single entry can only come from the
  // upgrade.
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_TRUE(linked[0].Equals(value));
  // Mixers are rewritten by their own writer, with real double quotes.
  EXPECT_EQ(WideToUtf8(mixer.GetStr(id::AudioBusSettings)),
            "[{\"type\":\"mixer\",\"volume\":0.0,\"pitch\":0.0,\"lpf\":0.0,\"hpf\":0.0,\"auto\":[],\"send\":[]}]");
  schema::SetAudioBusSettingsWriter(nullptr);
}

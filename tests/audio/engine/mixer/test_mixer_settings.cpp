// Mixer and effect texts, mixer trees, the tree cache and the automation;
// all without an OpenAL device.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/engine/audio_bus.h"
#include "audio/engine/audio_mixer.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/model_globals.h"
#include "schema/game_ids.h"
#include "schema/game_upgrade.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "schema/support/versioned_db.h"
#include "support/log_capture.h"

using namespace soundengine;
namespace id = schema::id;
namespace table = schema::table;

namespace {

TString MixerW16(const std::string& utf8) {
  TString out;
  Utf8ToWide(out, utf8.c_str());
  return out;
}

// The database behind each test, plus one Values object at 0.5 that serves as an automation input
// or as a link target of the wrong kind. Tests declare the fixture first, so the trees and object
// references made later are destroyed before the database.
struct TMixerFixture {
  gametest::TGameDb db;
  TKesObjRef value;

  TMixerFixture() {
    value = db.Make(table::Values, u"value");
    value.SetFloat(id::ValueFloat, 0.5f, kSetSilent);
  }

  // Types used here are 1 for a mixer, 6 for an effect and 3 for a sound. The linked objects are
  // what "sx" and "eq" in the text point into, by position from 0. Child mixers are a separate
  // list, AudioBusLinks, which tests fill through Link.
  TKesObjRef Bus(int32_t type, const std::string& text, const std::vector<TKesObjRef>& linked = {},
                 const char16_t* name = u"mixer") {
    TKesObjRef bus = db.Make(table::AudioBusses, name);
    bus.SetInt(id::AudioBusType, type, kSetSilent);
    bus.SetStr(id::AudioBusSettings, MixerW16(text), kSetSilent);
    Link(bus, id::AudioBusLinkedObjects, linked);
    return bus;
  }

  // The order of the vector becomes the order of the links, and both positions in the text and the
  // order of children depend on it.
  static void Link(TKesObjRef& bus, int32_t field, const std::vector<TKesObjRef>& objects) {
    TKesObjRefList list;
    for (const TKesObjRef& o : objects) list.PushBack(o, true);
    bus.SetLinks(field, list, false);
  }
};

// The text alone is not complete: its "sx" and "eq" numbers are positions in the ids written
// beside it. Pass idsOut when the text is to be stored again.
std::string Text(AudioMixer& mixer, std::vector<TObjectId>* idsOut = nullptr) {
  std::string text;
  std::vector<TObjectId> ids;
  mixer.WriteText(text, ids);
  if (idsOut != nullptr) *idsOut = ids;
  return text;
}

// Restores the flag and empties the cache whatever a test leaves.
struct TDebuggingGuard {
  explicit TDebuggingGuard(bool on) { SetScriptDebugging(on); }
  // Runs even when a failed ASSERT leaves the test early. The flag goes to false whatever it was
  // before.
  ~TDebuggingGuard() {
    SetScriptDebugging(false);
    ClearMixerTreeCache();
  }
};

}  // namespace

TEST(MixerSettings, TextsRoundTripOverEveryKey) {
  TMixerFixture f;
  TKesObjRef echo = f.Bus(6, "[{'type':'effect','effect':4,'settings':{'38':0.25}}]", {}, u"echo");
  TKesObjRef eq = f.Bus(6, "[{'type':'effect','effect':9,'settings':{'58':2.0}}]", {}, u"eq");
  // Object ids are handed out when the objects are made, so this text has to be put together at
  // run time.
  const std::string sidSend = "{'sid':" + std::to_string(echo.GetId().GetObjectId()) + ",'send':0.75}";
  struct Case {
    int32_t type;
    std::string stored;
    std::vector<TKesObjRef> linked;
    std::string written;
    size_t ids;
  };
  // Stored texts use single quotes and may leave keys out; written ones have double quotes, a
  // fixed key order and the defaults filled in. The ids count the objects the writer refers to.
  // The first case has three: value at 0, echo at 1 and eq at 2. In the second the "sid" turns
  // into position 0, while {'sx':-1} stays -1 and adds no id.
  const Case cases[] = {
      {1,
       "[{'type':'mixer','volume':-3.5,'pitch':2.0,'lpf':10.0,'hpf':20.0,'auto':[{'sx':0,'tid':-1,'t':8,'m':1,"
       "'c':[0.0,1.0],'cv':[0.5,1.5]}],'send':[{'sx':1,'send':0.25,'scale':0.5}],'eq':2}]",
       {f.value, echo, eq},
       "[{\"type\":\"mixer\",\"volume\":-3.5,\"pitch\":2.0,\"lpf\":10.0,\"hpf\":20.0,\"auto\":[{\"sx\":0,\"tid\":-1,"
       "\"t\":8,\"m\":1,\"c\":[0.0,1.0],\"cv\":[0.5,1.5]}],\"send\":[{\"sx\":1,\"send\":0.25,\"scale\":0.5}],"
       "\"eq\":2}]",
       3},
      // "sid" names an AudioBusses object; "scale" absent is 1; an "eq" past
      // the list is no equaliser.
      {1, "[{'type':'mixer','volume':1,'send':[" + sidSend + ",{'sx':-1}],'eq':5}]", {},
       "[{\"type\":\"mixer\",\"volume\":1.0,\"pitch\":0.0,\"lpf\":0.0,\"hpf\":0.0,\"auto\":[],\"send\":[{\"sx\":0,"
       "\"send\":0.75,\"scale\":1.0},{\"sx\":-1,\"send\":1.0,\"scale\":1.0}]}]",
       1},
      {1, "[{'type':'mixer'}]", {},
       "[{\"type\":\"mixer\",\"volume\":0.0,\"pitch\":0.0,\"lpf\":0.0,\"hpf\":0.0,\"auto\":[],\"send\":[]}]", 0},
      // Any type but "effect" is a mixer.
      {1, "[{'type':'mix','volume':2}]", {},
       "[{\"type\":\"mixer\",\"volume\":2.0,\"pitch\":0.0,\"lpf\":0.0,\"hpf\":0.0,\"auto\":[],\"send\":[]}]", 0},
      // Names that are not integers and values that are not numbers are
      // skipped; the order is kept.
      {6, "[{'type':'effect','effect':4,'settings':{'41':0.5,'-2':3,'x1':1,'1.5':1,'':1,'39':'a','38':0.25}}]", {},
       "[{\"type\":\"effect\",\"effect\":4,\"settings\":{\"41\":0.5,\"-2\":3.0,\"38\":0.25}}]", 0},
      // Without "effect" nothing is read; an effect reads no mixer keys.
      {6, "[{'type':'effect','volume':-6,'settings':{'1':2}}]", {},
       "[{\"type\":\"effect\",\"effect\":0,\"settings\":{}}]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    TKesObjRef bus = f.Bus(c.type, c.stored, c.linked);
    std::unique_ptr<AudioMixer> tree = LoadMixerTree(bus);
    ASSERT_NE(tree, nullptr);
    std::vector<TObjectId> ids;
    const std::string written = Text(*tree, &ids);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(ids.size(), c.ids);
    // Stored as written, with the ids as linked objects, it reads back the same.
    std::vector<TKesObjRef> linked;
    for (const TObjectId& objectId : ids) {
      TKesObjRef o;
      // The objects must be linked in the order of the ids, since position n in the written text
      // means the nth id.
      f.db.FindObjectRef(objectId, o, true);
      linked.push_back(o);
    }
    TKesObjRef again = f.Bus(c.type, written, linked);
    std::unique_ptr<AudioMixer> reread = LoadMixerTree(again);
    ASSERT_NE(reread, nullptr);
    // Writing the reread tree must give the same text again. For the "sid" case this also shows
    // that the position that replaced the id finds the same kind of entry through the links.
    EXPECT_EQ(Text(*reread), written);
  }
  ClearMixerTreeCache();
}

TEST(MixerSettings, DefaultTextsAndRefusedTexts) {
  TMixerFixture f;
  TKesObjRef effect = f.Bus(6, "");
  std::unique_ptr<AudioMixer> tree = LoadMixerTree(effect);
  ASSERT_NE(tree, nullptr);
  // Loading changes the object: an empty text is replaced by a default one, chosen by the bus
  // type, before it is read. Type 6 gets the effect text and type 1 the mixer text.
  EXPECT_EQ(effect.GetStr(id::AudioBusSettings), TString(u"[{'type':'effect'}]"));
  ASSERT_NE(tree->AsEffect(), nullptr);
  EXPECT_EQ(tree->AsEffect()->effectType, 0);
  EXPECT_TRUE(tree->AsEffect()->settings.empty());

  TKesObjRef mixer = f.Bus(1, "");
  tree = LoadMixerTree(mixer);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(mixer.GetStr(id::AudioBusSettings), TString(u"[{'type':'mixer'}]"));
  // AsEffect is how callers tell the two kinds of node apart; it gives null for a mixer.
  EXPECT_EQ(tree->AsEffect(), nullptr);
  EXPECT_EQ(tree->name, "mixer");
  EXPECT_EQ(tree->objectId, mixer.GetId().GetObjectId());

  // The first has no element to read, the second is cut off before its brackets close, and the
  // third is an object where an array is expected. Each gives no tree at all, not a tree of
  // defaults.
  for (const char* text : {"[]", "[{'type':'mixer'", "{'type':'mixer'}", "[3]"}) {
    SCOPED_TRACE(text);
    std::unique_ptr<AudioMixer> refused = LoadMixerTree(f.Bus(1, text));
    // A first element that is no object reads as a plain mixer of defaults.
    if (std::string(text) == "[3]") {
      ASSERT_NE(refused, nullptr);
      EXPECT_EQ(refused->volume, 0.0f);
    } else {
      EXPECT_EQ(refused, nullptr);
    }
  }
}

TEST(MixerSettings, KeyGroups) {
  TMixerFixture f;
  TKesObjRef eq = f.Bus(6, "[{'type':'effect','effect':9,'settings':{'56':2}}]");
  // "volume" absent: nothing else is read.
  std::unique_ptr<AudioMixer> tree = LoadMixerTree(
      f.Bus(1, "[{'type':'mixer','pitch':3,'lpf':4,'hpf':5,'auto':[{'sx':0,'t':0}],'send':[{'sx':1}],'eq':1}]",
            {f.value, eq}));
  ASSERT_NE(tree, nullptr);
  // The text asks for pitch 3, lpf 4 and an equaliser from the effect at position 1, so these
  // defaults show that "volume" opens the whole group.
  EXPECT_EQ(tree->pitch, 0.0f);
  EXPECT_EQ(tree->lpf, 0.0f);
  EXPECT_TRUE(tree->automation.empty());
  EXPECT_TRUE(tree->sends.empty());
  EXPECT_TRUE(tree->equaliserObject.IsNull());
  EXPECT_EQ(tree->equaliser, kDefaultEqualiser);

  // "pitch" and "hpf" come with "lpf" only; inside the group a missing key is 0.
  tree = LoadMixerTree(f.Bus(1, "[{'type':'mixer','volume':-1,'pitch':3,'hpf':5}]"));
  EXPECT_EQ(tree->volume, -1.0f);
  EXPECT_EQ(tree->pitch, 0.0f);
  EXPECT_EQ(tree->hpf, 0.0f);
  tree = LoadMixerTree(f.Bus(1, "[{'type':'mixer','volume':-1,'lpf':7,'hpf':5}]"));
  EXPECT_EQ(tree->pitch, 0.0f);
  EXPECT_EQ(tree->lpf, 7.0f);
  EXPECT_EQ(tree->hpf, 5.0f);
  // Wrong types read as absent.
  tree = LoadMixerTree(f.Bus(1, "[{'type':'mixer','volume':'-1','lpf':7}]"));
  // The volume is a string here, so it counts as missing and the lpf of 7 goes unread with it.
  EXPECT_EQ(tree->lpf, 0.0f);
  ClearMixerTreeCache();
}

TEST(MixerSettings, EqualiserComesFromAnEffectOnly) {
  TMixerFixture f;
  // Key 58 appears twice on purpose, to settle which of two equal keys counts.
  TKesObjRef eqEffect =
      f.Bus(6, "[{'type':'effect','effect':9,'settings':{'56':0.5,'57':150,'58':2,'59':700,'60':1.5,'61':3,"
               "'62':2500,'63':0.75,'64':0.25,'65':8000,'58':4}}]");
  TKesObjRef partial = f.Bus(6, "[{'type':'effect','effect':9,'settings':{'64':0.125}}]");
  TKesObjRef plainMixer = f.Bus(1, "[{'type':'mixer','volume':0}]");
  const std::string text = "[{'type':'mixer','volume':0,'eq':0}]";

  std::unique_ptr<AudioMixer> tree = LoadMixerTree(f.Bus(1, text, {eqEffect}));
  // mid-1 gain (the last 58 wins), centre, width; mid-2 gain, centre, width;
  // low gain, cutoff; high gain, cutoff.
  const TEqualiser full = {4, 700, 1.5, 3, 2500, 0.75, 0.5, 150, 0.25, 8000};
  EXPECT_EQ(tree->equaliser, full);
  EXPECT_TRUE(tree->equaliserObject.Get() == eqEffect.Get());

  tree = LoadMixerTree(f.Bus(1, text, {partial}));
  TEqualiser expected = kDefaultEqualiser;
  // Element 8 belongs to key 64. The nine elements without a key keep their defaults instead of
  // falling to 0.
  expected[8] = 0.125f;
  EXPECT_EQ(tree->equaliser, expected);

  tree = LoadMixerTree(f.Bus(1, text, {plainMixer}));
  EXPECT_EQ(tree->equaliser, kDefaultEqualiser);
  // The reference is kept although the object is a mixer and gives no values, so a set
  // equaliserObject does not mean that the equaliser differs from the default.
  EXPECT_TRUE(tree->equaliserObject.Get() == plainMixer.Get());

  // A linked object that is not a bus at all also leaves the defaults, without failing the load.
  tree = LoadMixerTree(f.Bus(1, text, {f.value}));
  EXPECT_EQ(tree->equaliser, kDefaultEqualiser);
  ClearMixerTreeCache();
}

TEST(MixerSettings, TreesTakeMixerChildrenInLinkOrderAndStopAtCycles) {
  TMixerFixture f;
  TKesObjRef root = f.Bus(1, "[{'type':'mixer','volume':0}]", {}, u"root");
  TKesObjRef b = f.Bus(1, "[{'type':'mixer','volume':-2}]", {}, u"b");
  TKesObjRef a = f.Bus(1, "[{'type':'mixer','volume':-1}]", {}, u"a");
  TKesObjRef effect = f.Bus(6, "", {}, u"effect");
  TKesObjRef sound = f.Bus(3, "[{'type':'sound'}]", {}, u"sound");
  TKesObjRef broken = f.Bus(1, "[{'type'", {}, u"broken");
  // Only b and a can become children of root: the effect and the sound have other types, and the
  // text of broken does not parse. Leaving one out must not disturb the order of the rest.
  TMixerFixture::Link(root, id::AudioBusLinks, {b, effect, sound, broken, a});
  TMixerFixture::Link(b, id::AudioBusLinks, {root, a});

  TLogCapture log(kLogError);
  std::unique_ptr<AudioMixer> tree = LoadMixerTree(root);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->children.size(), 2u);
  EXPECT_EQ(tree->children[0]->name, "b");
  EXPECT_EQ(tree->children[1]->name, "a");
  EXPECT_EQ(tree->children[0]->parent, tree.get());
  // b's link back to root is left out; its own child a loads.
  ASSERT_EQ(tree->children[0]->children.size(), 1u);
  // a loads here and again directly under root. Only an object that is its own ancestor counts as
  // a cycle, so the check has to follow the current path; a set of everything visited would lose
  // the second a.
  EXPECT_EQ(tree->children[0]->children[0]->name, "a");
  EXPECT_EQ(tree->children[0]->children[0]->parent, tree->children[0].get());
  // Exactly one message, for b's link to root. The repeated a and the broken text must not be
  // reported as cycles.
  EXPECT_EQ(log.Count("refers back to itself"), 1);

  // An "eq" that leads back to the mixer being loaded ends there too.
  TKesObjRef selfEq = f.Bus(1, "[{'type':'mixer','volume':0,'eq':0}]", {}, u"self");
  TKesObjRef other = f.Bus(1, "[{'type':'mixer','volume':0,'eq':0}]", {selfEq}, u"other");
  // The loop needs both objects to exist, so selfEq gets its link only now. Loading selfEq leads
  // to other through "eq", and the "eq" of other leads back.
  TMixerFixture::Link(selfEq, id::AudioBusLinkedObjects, {other});
  tree = LoadMixerTree(selfEq);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->equaliser, kDefaultEqualiser);
  // The log still holds the message from the first tree, so 2 means at least one new one.
  EXPECT_GE(log.Count("refers back to itself"), 2);
  ClearMixerTreeCache();
}

TEST(MixerAutomation, ParametersClampAndFlowDownTheTree) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    int32_t parameter;
    float input;
    float AudioMixer::*member;
    float expected;
  };
  // Parameter 0 turns an amplitude into decibels: 0.5 gives 20 * log10(0.5) = -6.0206. It tops out
  // at an amplitude of 2, so 5.0 gives 6.0206, and 0 or less gives minus infinity. Pitch is held
  // within 24 either way and the two filters within 0 to 100, where NaN becomes 0. Parameter 1
  // must leave the volume at its default.
  const Case cases[] = {
      {0, 0.0f, &AudioMixer::volume, -inf},         {0, 0.5f, &AudioMixer::volume, -6.0206f},
      {0, 5.0f, &AudioMixer::volume, 6.0206f},      {0, -1.0f, &AudioMixer::volume, -inf},
      {2, 30.0f, &AudioMixer::pitch, 24.0f},        {2, -30.0f, &AudioMixer::pitch, -24.0f},
      {2, 3.5f, &AudioMixer::pitch, 3.5f},          {3, 150.0f, &AudioMixer::lpf, 100.0f},
      {3, -5.0f, &AudioMixer::lpf, 0.0f},           {3, std::nanf(""), &AudioMixer::lpf, 0.0f},
      {4, 42.0f, &AudioMixer::hpf, 42.0f},          {4, 101.0f, &AudioMixer::hpf, 100.0f},
      {1, 7.0f, &AudioMixer::volume, 0.0f},  // no such parameter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parameter << " " << c.input);
    AudioMixer mixer;
    AutomationEntry entry;
    entry.parameter = c.parameter;
    entry.input = c.input;
    mixer.automation.push_back(entry);
    mixer.EvaluateAutomation();
    // Two equal infinities differ by NaN, which no tolerance accepts, so these are compared
    // directly.
    if (std::isinf(c.expected)) {
      EXPECT_EQ(mixer.*c.member, c.expected);
    } else {
      EXPECT_NEAR(mixer.*c.member, c.expected, 1e-4);
    }
  }
  // Input 0 on the volume silences the mixer.
  AudioMixer silent;
  AutomationEntry zero;
  // A default entry already drives parameter 0 with input 0. The volume becomes minus infinity,
  // and its linear gain is exactly 0.
  silent.automation.push_back(zero);
  silent.EvaluateAutomation();
  EXPECT_EQ(silent.effectiveGain, 0.0f);

  // Sends 8-11 drive the send gains, 12-15 the dry scales; a send that is
  // not there is left alone.
  AudioMixer sends;
  sends.sends.resize(2);
  // The send index is the parameter minus 8 for gains and minus 12 for dry scales, both clamped to
  // 0 to 1. So 8 sets send 0 from 2.0 to 1, and 12 sets its dry scale from -1.0 to 0. With two
  // sends, 10 and 15 would reach sends 2 and 3, which must not be touched or created.
  const std::pair<int32_t, float> drives[] = {{9, 0.3f}, {8, 2.0f}, {12, -1.0f}, {13, 0.25f}, {10, 0.5f}, {15, 0.5f}};
  for (const auto& [parameter, input] : drives) {
    AutomationEntry entry;
    entry.parameter = parameter;
    entry.input = input;
    sends.automation.push_back(entry);
  }
  sends.EvaluateAutomation();
  EXPECT_EQ(sends.sends[0].gain, 1.0f);
  EXPECT_FLOAT_EQ(sends.sends[1].gain, 0.3f);
  EXPECT_EQ(sends.sends[0].dryScale, 0.0f);
  EXPECT_EQ(sends.sends[1].dryScale, 0.25f);

  // Gains multiply, pitches add, filters take the larger.
  auto root = std::make_unique<AudioMixer>();
  root->volume = -6.0206f;
  root->pitch = 2;
  root->lpf = 30;
  root->hpf = 5;
  auto child = std::make_unique<AudioMixer>();
  child->volume = -6.0206f;
  child->pitch = 1;
  child->lpf = 10;
  child->hpf = 50;
  // LoadMixerTree normally sets the parent; a tree built by hand has to set it as well as the
  // entry in children.
  child->parent = root.get();
  // Taken before the move: ownership passes to root, but the node keeps its address.
  AudioMixer* c = child.get();
  root->children.push_back(std::move(child));
  // One call on the root covers the child too. The child's effective values build on the parent's,
  // so the parent has to be worked out first: the gain is 0.5 * 0.5 = 0.25, the pitch 2 + 1 = 3,
  // lpf the larger of 30 and 10, and hpf the larger of 5 and 50.
  root->EvaluateAutomation();
  EXPECT_NEAR(root->effectiveGain, 0.5f, 1e-5);
  EXPECT_NEAR(c->effectiveGain, 0.25f, 1e-5);
  EXPECT_EQ(c->effectivePitch, 3.0f);
  EXPECT_EQ(c->effectiveLpf, 30.0f);
  EXPECT_EQ(c->effectiveHpf, 50.0f);
}

TEST(MixerAutomation, InputsComeFromValueObjectsDownTheTree) {
  TMixerFixture f;
  // Positions count within each mixer's own linked objects, so the value is linked to root and to
  // child separately, at 0 in both.
  TKesObjRef root = f.Bus(1, "[{'type':'mixer','volume':0,'auto':[{'sx':0,'t':0,'m':2}]}]", {f.value});
  TKesObjRef child = f.Bus(1, "[{'type':'mixer','volume':0,'auto':[{'sx':0,'t':0,'m':2}]}]", {f.value});
  TMixerFixture::Link(root, id::AudioBusLinks, {child});
  std::unique_ptr<AudioMixer> tree = LoadMixerTree(root);
  ASSERT_EQ(tree->children.size(), 1u);
  // This has to come before EvaluateAutomation, which works from the stored inputs and would
  // otherwise see the default 0 and silence both mixers.
  tree->UpdateAutomationInputs();
  EXPECT_EQ(tree->automation[0].input, 0.5f);
  EXPECT_EQ(tree->children[0]->automation[0].input, 0.5f);
  tree->EvaluateAutomation();
  // Each mixer takes 0.5 from the value, and the child multiplies in its parent's gain: 0.5 * 0.5.
  EXPECT_NEAR(tree->children[0]->effectiveGain, 0.25f, 1e-5);
}

TEST(MixerTreeCache, OneFreshTreeWithoutDebuggingAndOnePerObjectWithIt) {
  TMixerFixture f;
  TKesObjRef a = f.Bus(6, "[{'type':'effect','effect':4}]", {}, u"a");
  TKesObjRef b = f.Bus(6, "[{'type':'effect','effect':2}]", {}, u"b");
  {
    TDebuggingGuard debugging(false);
    std::shared_ptr<AudioMixer> first = GetMixerTree(a);
    std::shared_ptr<AudioMixer> second = GetMixerTree(a);
    ASSERT_NE(first, nullptr);
    // first is still held, so a new tree cannot sit at the same address and the comparison is
    // meaningful.
    EXPECT_NE(first, second);
    // The second tree took the place of the first, and the tree for b does the same below: without
    // debugging the cache keeps just the latest one.
    EXPECT_EQ(MixerTreeCacheSize(), 1u);
    // The tree that left the cache is still whole for its holder.
    EXPECT_EQ(first->name, "a");
    EXPECT_EQ(first->AsEffect()->effectType, 4);
    std::shared_ptr<AudioMixer> third = GetMixerTree(b);
    EXPECT_EQ(MixerTreeCacheSize(), 1u);
    EXPECT_EQ(third->name, "b");
    EXPECT_EQ(GetMixerTree(TKesObjRef()), nullptr);
  }
  {
    TDebuggingGuard debugging(true);
    std::shared_ptr<AudioMixer> first = GetMixerTree(a);
    // With debugging on, the same object must give the same shared tree, so that holders of it see
    // one another's changes. Trees for a and b then stay side by side.
    EXPECT_EQ(GetMixerTree(a), first);
    EXPECT_NE(GetMixerTree(b), first);
    EXPECT_EQ(MixerTreeCacheSize(), 2u);
  }
  // The guard's destructor has run at the end of the block and emptied the cache.
  EXPECT_EQ(MixerTreeCacheSize(), 0u);
}

// Data below version 194: mixers and effects are rewritten through their
// trees, their references by position.
TEST(MixerSettings, OlderDataIsRewritten) {
  // The upgrade rewrites bus texts through this installed writer. It is global, so the test takes
  // it out again at the end.
  InstallBusSettingsWriter();
  upgradetest::TGameDb db(193);
  TKesObjRef game = db.GetGameObject();
  db.CreateObject(table::Scenes, game, id::GameSceneLinks, false);
  TKesObjRef hero = db.CreateObject(table::Characters, game, id::GameCharacterLinks, false);
  game.SetLink(id::GameFirstCharacter, hero, false);
  TKesObjRef value = db.New(table::Values, game, -1);
  TKesObjRef effect = db.New(table::AudioBusses, game, id::GameAudioMixLinks);
  effect.SetInt(id::AudioBusType, 6, kSetSilent);
  effect.SetStr(id::AudioBusSettings, TString(u"[{'type':'effect','effect':4,'settings':{'38':0.5}}]"), kSetSilent);
  TKesObjRef mixer = db.New(table::AudioBusses, game, id::GameAudioMixLinks);
  mixer.SetInt(id::AudioBusType, 1, kSetSilent);
  // The older text names its objects by "sid", and the mixer has no linked objects yet. The
  // upgrade has to build that list as well as change the text.
  mixer.SetStr(id::AudioBusSettings,
               MixerW16("[{'type':'mixer','volume':-2,'auto':[{'sid':" + std::to_string(value.GetId().GetObjectId()) +
                        ",'t':0}],'send':[{'sid':" + std::to_string(effect.GetId().GetObjectId()) + ",'send':0.5}]}]"),
               kSetSilent);
  ASSERT_TRUE(schema::UpgradeGameData(db, 193, false));
  // The value becomes position 0 and the effect position 1, as automation is written before sends.
  // Keys missing from the old text come out as defaults, such as 2 for "m" and 1.0 for "scale".
  EXPECT_EQ(WideToUtf8(mixer.GetStr(id::AudioBusSettings)),
            "[{\"type\":\"mixer\",\"volume\":-2.0,\"pitch\":0.0,\"lpf\":0.0,\"hpf\":0.0,\"auto\":[{\"sx\":0,"
            "\"tid\":-1,\"t\":0,\"m\":2,\"c\":[],\"cv\":[]}],\"send\":[{\"sx\":1,\"send\":0.5,\"scale\":1.0}]}]");
  TKesObjRefList linked;
  mixer.GetLinks(id::AudioBusLinkedObjects, linked, false);
  ASSERT_EQ(linked.size(), 2u);
  // The list has to match those positions one for one; swapped links would make the send point at
  // the value.
  EXPECT_TRUE(linked[0].Get() == value.Get());
  EXPECT_TRUE(linked[1].Get() == effect.Get());
  EXPECT_EQ(WideToUtf8(effect.GetStr(id::AudioBusSettings)),
            "[{\"type\":\"effect\",\"effect\":4,\"settings\":{\"38\":0.5}}]");
  // The rewritten text loads as it was meant.
  std::unique_ptr<AudioMixer> tree = LoadMixerTree(mixer);
  ASSERT_EQ(tree->sends.size(), 1u);
  EXPECT_TRUE(tree->sends[0].target.Get() == effect.Get());
  // Neither the upgrade nor LoadMixerTree leaves a tree in the cache; only GetMixerTree is
  // expected to fill it.
  EXPECT_EQ(MixerTreeCacheSize(), 0u);
  schema::SetAudioBusSettingsWriter(nullptr);
}

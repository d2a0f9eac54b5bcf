// Bus and mixer trees from game data: a small AudioBusses table is built from
// the input (types, child links, linked values and busses, settings texts),
// then each object is loaded as a bus tree (rendered for 16 blocks and saved)
// and as a mixer tree (automated and written). Cycles among the links, "eq"
// included, are allowed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/engine/audio_bus.h"
#include "audio/engine/audio_mixer.h"
#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/model_globals.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"

namespace id = schema::id;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    SetLogLevel(-1);
    return true;
  }();
  (void)quiet;
  if (size < 2) return 0;
  gametest::TGameDb db;
  std::vector<TKesObjRef> values;
  for (int i = 0; i < 2; ++i) {
    values.push_back(db.Make(schema::table::Values, u"v"));
    values.back().SetFloat(id::ValueFloat, float(data[0] >> (4 * i) & 0xF) / 4, kSetSilent);
    values.back().SetInt(id::ValueInt, data[1] & 7, kSetSilent);
  }
  SetScriptDebugging((data[1] & 8) != 0);
  // Per bus: type, child mask, linked mask (two values, then up to five
  // busses), then its text up to a 0.
  const size_t count = 1 + data[0] % 5;
  size_t at = 2;
  std::vector<TKesObjRef> busses;
  std::vector<uint8_t> childMasks, linkedMasks;
  for (size_t i = 0; i < count && at + 3 <= size; ++i) {
    TKesObjRef bus = db.Make(schema::table::AudioBusses, u"b");
    bus.SetInt(id::AudioBusType, data[at] % 7, kSetSilent);
    childMasks.push_back(data[at + 1]);
    linkedMasks.push_back(data[at + 2]);
    at += 3;
    std::string text;
    while (at < size && data[at] != 0) text.push_back(char(data[at++]));
    ++at;
    TString wide;
    Utf8ToWide(wide, text.c_str());
    bus.SetStr(id::AudioBusSettings, wide, kSetSilent);
    busses.push_back(bus);
  }
  for (size_t i = 0; i < busses.size(); ++i) {
    TKesObjRefList children;
    for (size_t c = 0; c < busses.size(); ++c)
      if (childMasks[i] & (1 << c)) children.PushBack(busses[c], true);
    busses[i].SetLinks(id::AudioBusLinks, children, false);
    TKesObjRefList linked;
    for (int v = 0; v < 2; ++v)
      if (linkedMasks[i] & (1 << v)) linked.PushBack(values[size_t(v)], true);
    for (size_t c = 0; c < busses.size(); ++c)
      if (linkedMasks[i] & (4 << c)) linked.PushBack(busses[c], true);
    busses[i].SetLinks(id::AudioBusLinkedObjects, linked, false);
  }
  for (const TKesObjRef& bus : busses) {
    std::unique_ptr<soundengine::AudioBus> root = soundengine::LoadBusGraph(bus);
    if (root == nullptr) continue;
    float block[2048];
    for (int i = 0; i < 16; ++i) {
      for (float& f : block) f = 0;
      root->RefreshInputs();
      root->Render(block, 2048);
    }
    root->Seek(0.5);
    std::string saved;
    std::vector<TObjectId> ids;
    root->SaveSettings(saved, ids);
    if (std::unique_ptr<soundengine::AudioBus> clone = root->Clone()) clone->Render(block, 64);
  }
  for (const TKesObjRef& bus : busses) {
    std::unique_ptr<soundengine::AudioMixer> mixer = soundengine::LoadMixerTree(bus);
    if (mixer == nullptr) continue;
    mixer->UpdateAutomationInputs();
    mixer->EvaluateAutomation();
    std::string text;
    std::vector<TObjectId> ids;
    mixer->WriteText(text, ids);
    soundengine::GetMixerTree(bus);
  }
  soundengine::ClearMixerTreeCache();
  return 0;
}

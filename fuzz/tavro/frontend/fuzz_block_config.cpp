// Random configuration texts through a block definition: the first byte
// picks the block kind, the rest is the text. Each element read builds its
// pins over a small class set; whatever was read is saved and read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/frontend/block_definition.h"
#include "tavro/frontend/tree_creator.h"
#include "tavro/support/builtins_fixture.h"

namespace {

struct Setting {
  TavroBuiltins builtins;
  gametest::TGameDb db;
  TKesObjRefList links;
  Setting() {
    SetLogLevel(-1);
    builtins.AddEnum("Color", {{"Red", 0}, {"Green", 2}});
    CheckContext ctx;
    CompileResult result;
    BuildProjectTrees(
        "class Vec { int x; Color tint; int Size { get; set; } Vec(int a) { x = a; }"
        " int Scale(int k, float f) { return k; } int Pick(int k) { return k; } int Pick(string s) { return 1; }"
        " static int Add(int a, int b) { return a + b; } int IndexInt(int i) { return i; } }"
        "class Bag { float GetEnumerator() { return 1.0; } }",
        ctx, result);
    for (ClassDef* c : result.classes) builtins.AddScriptClass(c);
    RunCompilePhases(result, ctx);
    links.PushBack(db.Make(schema::table::Blocks, u"a"), false);
    links.PushBack(db.Make(schema::table::Blocks, u"b"), false);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setting* setting = new Setting();  // lives for the whole run
  if (size == 0) return 0;
  const size_t mark = ProcessClassCount();
  {
    BlockDefinition d;
    d.kind = data[0] % 34;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (d.ParseConfig(text, setting->links)) {
      for (const auto& value : d.values) {
        if (const BlockPin* pin = d.GetInput(value->pin)) UpdateValueText(*value, *pin);
      }
      std::string saved;
      std::vector<TObjectId> ids;
      d.Save(saved, ids);
      BlockDefinition again;
      again.kind = d.kind;
      again.ParseConfig(saved, setting->links);
    }
  }
  ReleaseProcessClassesSince(mark);
  return 0;
}

#pragma once
// The bridge tests' ground: the run time installed on the game fixture
// (its database is the scripts'), the array classes and engine value
// classes the getters make their arrays of, and a listener object built
// as a script class's would be: an interface table inside a counted
// object, found through its locator.
#include <cstring>
#include <vector>

#include "lua/support/lua_session.h"
#include "objectmodel/xml_names.h"
#include "tavro/compiler/class_records.h"
#include "tavro/containers/array_class.h"
#include "tavro/containers/script_array.h"
#include "tavro/runtime/bridge/engine_natives.h"
#include "tavro/runtime/bridge/engine_values.h"
#include "tavro/runtime/bridge/kes_obj.h"
#include "tavro/runtime/core/object_counts.h"
#include "tavro_runtime_fixture.h"

namespace tavro_bridge_test {

using namespace tavro_runtime_test;

struct Heard {
  int32_t field;
  uint32_t pointer;
};

// A KestraluneListener implementation: its interface table's slot 0 is
// OnEvent; the object's own table has the destructor.
struct FakeListener {
  Struct header;
  const TavroWord* iface = nullptr;
  std::vector<Heard>* heard = nullptr;
  bool* destroyed = nullptr;

  static TavroWord OnEvent(TavroWord iface, TavroWord field, TavroWord pointer) {
    auto* self = reinterpret_cast<FakeListener*>(iface - offsetof(FakeListener, iface));
    self->heard->push_back({static_cast<int32_t>(field), static_cast<uint32_t>(pointer)});
    return 0;
  }
  static TavroWord Destroy(TavroWord object, TavroWord) {
    auto* self = reinterpret_cast<FakeListener*>(object);
    if (self->destroyed != nullptr) *self->destroyed = true;
    return 0;
  }
  static TavroObjectLocator& InterfaceLocator() {
    static TavroObjectLocator l = [] {
      TavroObjectLocator x;
      x.offset = static_cast<int32_t>(offsetof(FakeListener, iface));
      return x;
    }();
    return l;
  }
  static const TavroWord* OwnTable() {
    static const TavroWord t[2] = {0, reinterpret_cast<TavroWord>(&Destroy)};
    return t + 1;
  }
  static const TavroWord* InterfaceTable() {
    static const TavroWord t[2] = {reinterpret_cast<TavroWord>(&InterfaceLocator()),
                                   reinterpret_cast<TavroWord>(&OnEvent)};
    return t + 1;
  }
  // A new listener (one reference, the caller's); its interface word.
  static TavroWord Make(std::vector<Heard>& heard, bool* destroyed = nullptr) {
    auto* self = static_cast<FakeListener*>(AllocateObjectMemory(sizeof(FakeListener)));
    self->header.vtable = OwnTable();
    self->header.refWord = 1;
    self->iface = InterfaceTable();
    self->heard = &heard;
    self->destroyed = destroyed;
    return reinterpret_cast<TavroWord>(&self->iface);
  }
};

class BridgeTest : public RuntimeTest {
 protected:
  luatest::TLuaSession session;
  CheckContext ctx;

  void SetUp() override {
    RuntimeTest::SetUp();
    for (TypeKind k : {TypeKind::Int, TypeKind::Float, TypeKind::Bool, TypeKind::String})
      InstantiateScriptArrayClass(bpType(k), ctx);
    ValueArray<TPoint>("point");
    ValueArray<TRect>("rect");
    ValueArray<TSprite>("sprite");
    ValueArray<TLanguageText>("text");
    ASSERT_TRUE(ctx.errors.empty());
  }
  void TearDown() override {
    ReleaseBridge();
    RuntimeTest::TearDown();
  }

  template <class T>
  void ValueArray(const char* name) {
    ClassDef* cls = builtins.AddValueClass(name, 0, {});
    EngineValue<T>::GiveTo(cls);
    InstantiateScriptArrayClass(ClassTypeOf(cls), ctx);
  }

  TKesObjRef Object(int32_t id, int32_t table) { return TKesObjRef(session.Db().FindObject(TObjectId(id, table))); }
  // The first object of a table.
  TKesObjRef First(int32_t table) {
    TTable* t = nullptr;
    TKesObjRef h;
    if (session.Db().GetTable(table, t)) t->GetObjectAt(0, h);
    return h;
  }
};

// A counted wrapper released at the end of its scope.
struct Held {
  TavroWord word;
  explicit Held(const void* object) : word(reinterpret_cast<TavroWord>(object)) {}
  explicit Held(TavroWord w) : word(w) {}
  ~Held() { DerefObject(word); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  template <class T>
  T* as() const {
    return reinterpret_cast<T*>(word);
  }
};

}  // namespace tavro_bridge_test

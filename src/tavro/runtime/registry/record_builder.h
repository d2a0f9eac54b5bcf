#pragma once
// Building a class's member records in code: methods with their parameter
// arrays and names, properties and fields, kept alive by the builder.
#include <deque>
#include <initializer_list>
#include <vector>

#include "tavro/runtime/core/native_entry.h"
#include "tavro/runtime/registry/basic_natives.h"
#include "tavro/runtime/registry/native_registry.h"

namespace record_builder {

struct P {
  const char* name;
  int32_t type;
};

// Owns the records of one class: the methods with their parameter arrays
// and names, the properties and the fields.
class Members {
 public:
  // A record whose parameters carry names.
  Members& M(const char* name, NativeEntryInfo native, int32_t returns, std::initializer_list<P> params) {
    return Add(name, native, returns, params, true);
  }
  // A record with types only.
  Members& T(const char* name, NativeEntryInfo native, int32_t returns, std::initializer_list<int32_t> types) {
    std::vector<P> params;
    for (int32_t t : types) params.push_back({"", t});
    return Add(name, native, returns, params, false);
  }
  // A member function: the first parameter is the receiver.
  Members& Method(const char* name, NativeEntryInfo native, int32_t returns, std::initializer_list<P> params) {
    Add(name, native, returns, params, true);
    methods_.back().plain = 0;
    return *this;
  }
  // A property whose accessors take the object as receiver; no setter:
  // read-only.
  Members& Member(const char* name, NativeEntryInfo getter, int32_t type, NativeEntryInfo setter = {}) {
    NativeProperty p;
    p.name = name;
    p.member = 1;
    p.getter = getter;
    p.setter = setter;
    p.type = type;
    properties_.push_back(p);
    return *this;
  }
  Members& Get(const char* name, NativeEntryInfo getter, int32_t type, bool isStatic = false) {
    NativeProperty p;
    p.name = name;
    p.isStatic = isStatic ? 1 : 0;
    p.getter = getter;
    p.type = type;
    properties_.push_back(p);
    return *this;
  }
  // A static property with a getter and a setter.
  Members& Static(const char* name, NativeEntryInfo getter, int32_t type, NativeEntryInfo setter) {
    NativeProperty p;
    p.name = name;
    p.isStatic = 1;
    p.getter = getter;
    p.setter = setter;
    p.type = type;
    properties_.push_back(p);
    return *this;
  }
  Members& Field(const char* name, int32_t type, int32_t offset) {
    fields_.push_back({name, type, offset});
    return *this;
  }
  BasicMembers Done() {
    methods_.push_back({});
    properties_.push_back({});
    fields_.push_back({});
    return {methods_.data(), properties_.data(), fields_.data()};
  }

 private:
  template <class List>
  Members& Add(const char* name, NativeEntryInfo native, int32_t returns, const List& params, bool named) {
    std::vector<NativeParam>& ps = params_.emplace_back();
    std::vector<const char*>& names = names_.emplace_back();
    for (const P& p : params) {
      ps.push_back({p.name, p.type});
      names.push_back(p.name);
    }
    ps.push_back({});
    NativeMethod m;
    m.name = name;
    m.plain = 1;
    m.native = native;
    m.returnType = returns;
    m.params = ps.size() > 1 ? ps.data() : nullptr;
    m.paramNames = named && !names.empty() ? names.data() : nullptr;
    methods_.push_back(m);
    return *this;
  }

  std::deque<std::vector<NativeParam>> params_;
  std::deque<std::vector<const char*>> names_;
  std::vector<NativeMethod> methods_;
  std::vector<NativeProperty> properties_;
  std::vector<NativeField> fields_;
};

template <auto F>
NativeEntryInfo N() {
  return NativeEntry<F>();
}
inline NativeEntryInfo Raw(TavroWord (*f)(TavroWord), int32_t words = 1) {
  return RawEntry(reinterpret_cast<TavroWord>(f), words);
}
inline NativeEntryInfo Raw(TavroWord (*f)(TavroWord, TavroWord), int32_t words = 2) {
  return RawEntry(reinterpret_cast<TavroWord>(f), words);
}



}  // namespace record_builder

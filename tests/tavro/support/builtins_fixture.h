#pragma once
// Stands in for the run time's built-in declarations in compiler tests: the
// type keywords, the root classes "object" and "pobject", the shared class
// "Array", the classes "any" and "enum", one class per basic kind and the
// value class "wstring", with the operator and value members of the
// number and string classes and of "object" under the run time's names,
// and the global object "game" of class "Game". Made fresh for each test and removed again, with
// every class a test registers through it.
#include <memory>
#include <string>
#include <vector>

#include "tavro/compiler/check_context.h"
#include "tavro/compiler/statement_nodes.h"

class TavroBuiltins {
 public:
  TavroBuiltins();
  ~TavroBuiltins();
  TavroBuiltins(const TavroBuiltins&) = delete;
  TavroBuiltins& operator=(const TavroBuiltins&) = delete;

  ClassDef* object = nullptr;
  ClassDef* pobject = nullptr;
  ClassDef* array = nullptr;
  ClassDef* wstring = nullptr;
  ClassDef* game = nullptr;  // the class of the global object "game"

  // The class registered for a basic kind ("int", "string", ...).
  ClassDef* Basic(TypeKind kind) const;
  // Registers a class read from a script under its name; owned by the fixture.
  ClassDef* AddScriptClass(ClassDef* cls);
  // Registers a built-in class in TypeTable; owned by the fixture.
  ClassDef* AddBuiltinClass(ClassDef* cls);
  // A built-in value class of `size` bytes with plain fields (name, kind, offset).
  struct PlainField {
    std::string name;
    TypeKind kind;
    int32_t offset;
  };
  ClassDef* AddValueClass(const std::string& name, int32_t size, const std::vector<PlainField>& fields);
  EnumDef* AddEnum(const std::string& name, const std::vector<EnumEntry>& entries);
  // Gives the classes and enums registered in the tables (all but the
  // shared "Array") to whoever empties the tables: the run time's unloading.
  void HandOver();
  // Keeps a node alive until the fixture goes.
  template <class T>
  T* Keep(T* node) {
    kept_.emplace_back(node);
    return node;
  }

 private:
  void Clear();
  std::vector<std::unique_ptr<INode>> kept_;
  std::vector<std::unique_ptr<EnumDef>> enums_;
  std::unique_ptr<bpType> gameType_;
};

/*
 * Sends each request for an array or map class through one shared set of function pointers, which
 * starts as the containers' builders and is replaced as a whole.
 */
#include "tavro/compiler/generic_class_hooks.h"

#include "tavro/containers/array_class.h"
#include "tavro/containers/map_class.h"

namespace {

// Built at the first call, so a request made during another file's static initialisation already
// finds the default builders.
GenericClassBuilders& Builders() {
  static GenericClassBuilders builders = DefaultGenericClassBuilders();
  return builders;
}

}  // namespace

GenericClassBuilders DefaultGenericClassBuilders() {
  GenericClassBuilders builders;
  builders.instantiateArrayClass = InstantiateScriptArrayClass;
  builders.instantiateMapClass = InstantiateScriptMapClass;
  return builders;
}

void InstallGenericClassBuilders(const GenericClassBuilders& builders) { Builders() = builders; }

void InstantiateArrayClass(const bpType& element, CheckContext& ctx) {
  if (Builders().instantiateArrayClass != nullptr) Builders().instantiateArrayClass(element, ctx);
}

void InstantiateMapClass(const bpType& key, const bpType& value, CheckContext& ctx, INode* node) {
  if (Builders().instantiateMapClass != nullptr) Builders().instantiateMapClass(key, value, ctx, node);
}

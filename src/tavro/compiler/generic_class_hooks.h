#pragma once
// The builders of array and map classes, which the generic containers
// provide. Type resolution calls them and then looks the class up in
// TypeTable; where no builder is installed nothing is built, and the
// resolution reports that it could not build the type. The containers'
// builders are installed from the start (DefaultGenericClassBuilders).
class CheckContext;
class INode;
struct bpType;

struct GenericClassBuilders {
  void (*instantiateArrayClass)(const bpType& element, CheckContext& ctx) = nullptr;
  void (*instantiateMapClass)(const bpType& key, const bpType& value, CheckContext& ctx, INode* node) = nullptr;
};

// Replaces the builders; an all-null set uninstalls them.
void InstallGenericClassBuilders(const GenericClassBuilders& builders);
GenericClassBuilders DefaultGenericClassBuilders();

// Registers "<element>[]" / "Map<key,value>" in TypeTable, once per type.
void InstantiateArrayClass(const bpType& element, CheckContext& ctx);
void InstantiateMapClass(const bpType& key, const bpType& value, CheckContext& ctx, INode* node);

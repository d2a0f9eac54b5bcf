// The game's XML names for ids 100..905, in id order. The list has no gaps:
// ids that name nothing of the data model any more are registered all the
// same, so that every id keeps its name.
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace schema {

namespace {

#define KES_GAME_XML_NAME(name, value) #name,
constexpr std::string_view kGameXmlNames[] = {KES_GAME_XML_NAMES(KES_GAME_XML_NAME)};
#undef KES_GAME_XML_NAME

#define KES_GAME_XML_VALUE(name, value) value,
constexpr int kGameXmlIds[] = {KES_GAME_XML_NAMES(KES_GAME_XML_VALUE)};
#undef KES_GAME_XML_VALUE

constexpr bool IdsConsecutive() {
  for (int i = 0; i < kGameXmlNameCount; ++i)
    if (kGameXmlIds[i] != kFirstGameXmlId + i) return false;
  return true;
}

static_assert(std::size(kGameXmlNames) == kGameXmlNameCount);
static_assert(IdsConsecutive());

}  // namespace

std::span<const std::string_view> GameXmlNames() { return kGameXmlNames; }

std::string_view GameXmlName(int id) {
  if (id < kFirstGameXmlId || id > kLastGameXmlId) return {};
  return kGameXmlNames[id - kFirstGameXmlId];
}

}  // namespace schema

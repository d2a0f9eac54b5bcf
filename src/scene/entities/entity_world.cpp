/*
 * Keeps entities as plain ids and their components in per-type pools, with one world shared
 * through GetEntityWorld. CreateEntity reuses a freed id or extends the range and gives the entity
 * an EParent under the current parent; DestroyEntity runs the destroy callbacks, empties the pools
 * and raises the id's generation. Events reach a component through its entity's EEvents list, and
 * the handler is looked up by component type and event type. The id set and the pools pair a dense
 * array with a sparse index and remove by moving the last element into the gap.
 */
#include "scene/entities/entity_world.h"

#include <cstdlib>
#include <cstring>

#include "foundation/log.h"

// Ids count up from 0 in order of first request, so they can index vectors directly, but they
// depend on call order and mean nothing outside the running process.
int32_t NextComponentTypeId() {
  static int32_t next = 0;
  return next++;
}

int32_t NextEventTypeId() {
  static int32_t next = 0;
  return next++;
}

// ---- TEntityIdSet -------------------------------------------------------------

TEntityIdSet::~TEntityIdSet() {
  std::free(dense_);
  std::free(sparse_);
}

// Removal leaves old sparse entries behind, so an entry counts only if the dense slot it names
// holds the id. Insert 5 and 7, then remove 5: sparse_[5] is still 0, but dense_[0] is now 7, so 5
// is reported absent.
bool TEntityIdSet::Contains(int32_t id) const {
  if (id < 0 || id >= capacity_) return false;
  const int32_t position = sparse_[id];
  return position >= 0 && position < count_ && dense_[position] == id;
}

void TEntityIdSet::Insert(int32_t id) {
  if (id < 0 || Contains(id)) return;
  if (id >= capacity_) {
    // Grows to one and a half times what the id needs: id 10 gives 11 * 1.5, cut to 16. Ids are
    // distinct and below the capacity, so the dense array, which has the same length, cannot
    // overflow.
    const int32_t grown = static_cast<int32_t>(static_cast<double>(id + 1) * 1.5);
    auto* dense = static_cast<int32_t*>(std::calloc(static_cast<size_t>(grown), sizeof(int32_t)));
    auto* sparse = static_cast<int32_t*>(std::calloc(static_cast<size_t>(grown), sizeof(int32_t)));
    if (!dense || !sparse) {
      std::fprintf(stderr, "Out of memory growing the entity id set\n");
      std::abort();
    }
    if (capacity_ > 0) {
      std::memcpy(dense, dense_, static_cast<size_t>(capacity_) * sizeof(int32_t));
      std::memcpy(sparse, sparse_, static_cast<size_t>(capacity_) * sizeof(int32_t));
    }
    std::free(dense_);
    std::free(sparse_);
    dense_ = dense;
    sparse_ = sparse;
    capacity_ = grown;
  }
  dense_[count_] = id;
  sparse_[id] = count_;
  ++count_;
}

// The last id fills the gap, so insertion order is lost. When the id is itself the last one, the
// writes change nothing and only the count drops.
void TEntityIdSet::Remove(int32_t id) {
  if (!Contains(id)) return;
  const int32_t position = sparse_[id];
  const int32_t last = dense_[count_ - 1];
  dense_[position] = last;
  sparse_[last] = position;
  --count_;
}

int32_t TEntityIdSet::Pop() {
  if (count_ == 0) return -1;
  return dense_[--count_];
}

// ---- TEntityBitSet ---------------------------------------------------------------

bool TEntityBitSet::SetBit(uint32_t bit) {
  // Grows to one and a half times the need, with new bits clear: bit 8 gives 13 bits, held in 2
  // bytes.
  if (bit >= bitCount_) {
    bitCount_ = static_cast<uint32_t>(static_cast<double>(bit + 1) * 1.5);
    bytes_.resize((bitCount_ + 7) / 8, 0);
  }
  uint8_t& byte = bytes_[bit / 8];
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  const bool was = (byte & mask) != 0;
  byte |= mask;
  return was;
}

bool TEntityBitSet::ClearBit(uint32_t bit) {
  if (bit >= bitCount_) return false;
  uint8_t& byte = bytes_[bit / 8];
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  const bool was = (byte & mask) != 0;
  byte &= static_cast<uint8_t>(~mask);
  return was;
}

bool TEntityBitSet::Test(uint32_t bit) const {
  return bit < bitCount_ && (bytes_[bit / 8] & (1u << (bit % 8))) != 0;
}

// ---- pools --------------------------------------------------------------------------

void TComponentPoolBase::AddEntity(TEntity e) {
  if (e >= sparse_.size()) sparse_.resize(static_cast<size_t>(e) + 1, kAbsent);
  sparse_[e] = static_cast<uint32_t>(packed_.size());
  packed_.push_back(e);
}

size_t TComponentPoolBase::RemoveEntity(TEntity e) {
  const size_t position = sparse_[e];
  const TEntity last = packed_.back();
  packed_[position] = last;
  sparse_[last] = static_cast<uint32_t>(position);
  packed_.pop_back();
  // Must come after the write to sparse_[last]: when e is itself the last entity, that write would
  // otherwise mark it present again.
  sparse_[e] = kAbsent;
  return position;
}

void TComponentPoolBase::SwapPositions(size_t a, size_t b) {
  if (a == b) return;
  std::swap(packed_[a], packed_[b]);
  sparse_[packed_[a]] = static_cast<uint32_t>(a);
  sparse_[packed_[b]] = static_cast<uint32_t>(b);
  SwapValues(a, b);
}

// Gives the entities shared with the other pool that pool's relative order, packed at the back;
// the rest end up in front. With other A, B, C and this pool C, X, A, placing C gives A, X, C and
// placing A gives X, A, C.
void TComponentPoolBase::Respect(const TComponentPoolBase& other) {
  if (packed_.empty()) return;
  // Fill from the back, which loops visit first.
  size_t position = packed_.size();
  const std::vector<TEntity>& order = other.packed_;
  for (size_t i = order.size(); i-- > 0 && position > 0;) {
    const TEntity e = order[i];
    if (!Has(e)) continue;
    --position;
    SwapPositions(sparse_[e], position);
  }
}

// ---- TEntityWorld --------------------------------------------------------------------

TEntityWorld::TEntityWorld() { Assure<EEvents>(); }

TEntityWorld::~TEntityWorld() = default;

TEntityWorld& GetEntityWorld() {
  static TEntityWorld world;
  return world;
}

TEntity TEntityWorld::CreateEntity() {
  TEntity id;
  if (!freeIds_.IsEmpty()) {
    id = static_cast<TEntity>(freeIds_.Pop());
  } else {
    if (static_cast<uint32_t>(nextId_) >= kMaxEntities) {
      // Values above 20 bits would collide with the ones handed out; nothing
      // sane can go on from here.
      KES_LOG(kLogError, "More than %u entities exist at the same time - stopping.", kMaxEntities);
      std::fprintf(stderr, "More than %u entities exist at the same time - stopping.\n", kMaxEntities);
      std::abort();
    }
    id = static_cast<TEntity>(nextId_++);
    entityList_.resize(static_cast<size_t>(nextId_));
    // Generations start at 1 and are raised on destruction, not on reuse.
    generations_.resize(static_cast<size_t>(nextId_), 1);
  }
  entityList_[id] = id;
  EParent parent;
  if (currentParent_ != kNoEntity) {
    parent.Parent = static_cast<int32_t>(currentParent_);
    parent.Level = currentLevel_;
  }
  Emplace<EParent>(id, parent);
  return id;
}

bool TEntityWorld::IsAlive(TEntity entity) const {
  return entity < static_cast<uint32_t>(nextId_) && !freeIds_.Contains(static_cast<int32_t>(entity));
}

void TEntityWorld::DestroyEntity(TEntity entity) {
  if (entity >= static_cast<uint32_t>(nextId_)) return;
  // All callbacks run before anything is removed, so a callback can still read the entity's other
  // components, and the entity still counts as alive. The second loop asks Has again because a
  // callback may have removed a component itself.
  for (size_t i = pools_.size(); i-- > 0;) {
    if (pools_[i] && pools_[i]->Has(entity)) RunCallback(destroyCallbacks_, static_cast<int32_t>(i), entity);
  }
  for (size_t i = pools_.size(); i-- > 0;) {
    if (pools_[i] && pools_[i]->Has(entity)) pools_[i]->Remove(entity);
  }
  // Destroying an id that is already free must neither free it twice nor raise its generation
  // again.
  if (freeIds_.Contains(static_cast<int32_t>(entity))) return;
  freeIds_.Insert(static_cast<int32_t>(entity));
  ++generations_[entity];
}

void TEntityWorld::SetCurrentParent(TEntity parent) {
  currentParent_ = parent;
  // Every live entity has EParent; a dead one is taken as a top-level parent
  // rather than read out of an empty slot.
  const EParent* above = parent == kNoEntity ? nullptr : TryGet<EParent>(parent);
  // The level is taken once, here: a parent at level 2 gives new children level 3, and a later
  // change to the parent's level is not followed until this is called again.
  currentLevel_ = above ? above->Level + 1 : 0;
}

void TEntityWorld::SetCallback(std::vector<TEntityCallback>& list, int32_t typeId, TEntityCallback callback) {
  const size_t id = static_cast<size_t>(typeId);
  if (id >= list.size()) list.resize(id + 1, nullptr);
  list[id] = callback;
}

// Each pair of component type and event type has one handler; setting it again replaces the
// earlier one.
void TEntityWorld::SetEventHandler(int32_t componentTypeId, int32_t eventTypeId, TEventHandler handler) {
  const size_t id = static_cast<size_t>(componentTypeId);
  if (id >= eventTable_.size()) eventTable_.resize(id + 1);
  eventTable_[id][eventTypeId] = handler;
}

namespace {

// A copy of a receiver list that needs no heap for the usual few receivers.
class TReceiverSnapshot {
 public:
  explicit TReceiverSnapshot(const std::vector<std::pair<int32_t, EComponent*>>& list) : size_(list.size()) {
    // Up to 8 receivers stay inline and a ninth moves the whole list to the heap. operator[]
    // repeats this test, so it reads the storage that was filled.
    if (size_ > kInline) heap_.assign(list.begin(), list.end());
    else std::copy(list.begin(), list.end(), inline_);
  }
  size_t Size() const { return size_; }
  const std::pair<int32_t, EComponent*>& operator[](size_t i) const {
    return size_ > kInline ? heap_[i] : inline_[i];
  }

 private:
  static constexpr size_t kInline = 8;
  size_t size_;
  std::pair<int32_t, EComponent*> inline_[kInline];
  std::vector<std::pair<int32_t, EComponent*>> heap_;
};

}  // namespace

void TEntityWorld::Dispatch(TEntity entity, int32_t eventTypeId, void* argument) {
  TComponentPool<EEvents>* pool = FindPool<EEvents>();
  if (!pool || !pool->Has(entity)) return;
  const uint32_t generation = GetGeneration(entity);
  // The walk follows the list as it was: a receiver added by a handler is
  // called from the next event on.
  const TReceiverSnapshot receivers(pool->Get(entity).receivers);
  for (size_t i = 0; i < receivers.Size(); ++i) {
    // A handler may destroy the entity, and its id may even be reused at once, so the generation
    // is compared before each further receiver. The first needs no check, as no handler has run
    // yet.
    if (i > 0 && (!IsSame(entity, generation) || !pool->Has(entity))) return;
    const auto& [typeId, receiver] = receivers[i];
    const size_t t = static_cast<size_t>(typeId);
    if (t >= eventTable_.size()) continue;
    const auto found = eventTable_[t].find(eventTypeId);
    if (found == eventTable_[t].end() || !found->second) continue;
    found->second(receiver, argument);
  }
}

void TEntityWorld::Broadcast(int32_t eventTypeId, void* argument) {
  TComponentPool<EEvents>* pool = FindPool<EEvents>();
  if (!pool || pool->Empty()) return;
  // Handlers may add or remove entities while the broadcast runs, so the targets are copied first
  // with their generations. Those destroyed meanwhile are skipped, even if the id is in use again.
  std::vector<std::pair<TEntity, uint32_t>> targets;
  targets.reserve(pool->Size());
  const std::vector<TEntity>& packed = pool->Packed();
  for (size_t i = packed.size(); i-- > 0;) targets.emplace_back(packed[i], GetGeneration(packed[i]));
  for (const auto& [entity, generation] : targets) {
    if (IsSame(entity, generation)) Dispatch(entity, eventTypeId, argument);
  }
}

// Creates the registry on first use; a second call with the same key replaces the pointer.
void TEntityWorld::SetEntityComponent(TEntity entity, int32_t key, EComponent* component) {
  TEntityOwnerRegistry* registry = TryGet<TEntityOwnerRegistry>(entity);
  if (!registry) registry = Emplace<TEntityOwnerRegistry>(entity);
  registry->owners[key] = component;
}

// A lookup never creates the registry; a missing registry and an unknown key both give null.
EComponent* TEntityWorld::GetEntityComponent(TEntity entity, int32_t key) {
  TEntityOwnerRegistry* registry = TryGet<TEntityOwnerRegistry>(entity);
  if (!registry) return nullptr;
  const auto found = registry->owners.find(key);
  return found == registry->owners.end() ? nullptr : found->second;
}

// ---- EComponent -------------------------------------------------------------------------

void EComponent::AddEventReceiver(int32_t typeId) {
  TEntityWorld& world = GetEntityWorld();
  EEvents* events = world.TryGet<EEvents>(entity);
  if (!events) events = world.Emplace<EEvents>(entity);
  // Inserting at the front makes Dispatch call the newest receiver first. Duplicates are not
  // filtered, so a component added twice is called twice per event.
  events->receivers.insert(events->receivers.begin(), {typeId, this});
}

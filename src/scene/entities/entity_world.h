#pragma once
// The entity world: the one registry of the entities that scenes, objects,
// characters, interfaces, buttons, items, the cursor and text panes own, with
// one sparse-set pool per component type, construct and destroy callbacks, an
// event table and a per-entity owner registry.
//
// An entity is a bare index below 2^20; -1 is no entity. Indices are reused
// most recently freed first. Beside each index the world keeps a generation
// that changes whenever the index is freed, so loops that run receivers
// (which may destroy entities) can tell a live entity from a dead or reused
// one.
//
// Pools visit their packed array from the last element to the first, so a
// loop may remove the entity it is visiting. Main thread only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

using TEntity = uint32_t;
constexpr TEntity kNoEntity = 0xFFFFFFFFu;
constexpr uint32_t kMaxEntities = 1u << 20;

class EComponent;

// ---- ids of component and event types --------------------------------------

int32_t NextComponentTypeId();
int32_t NextEventTypeId();

template <class T>
int32_t ComponentTypeId() {
  static const int32_t id = NextComponentTypeId();
  return id;
}

template <class E>
int32_t EventTypeId() {
  static const int32_t id = NextEventTypeId();
  return id;
}

// The readable name of a component type, shown by LogEntityComponents. Every
// component type gives one with KES_COMPONENT_NAME.
template <class T>
struct TComponentName;

#define KES_COMPONENT_NAME(Type, text)               \
  template <>                                        \
  struct TComponentName<Type> {                      \
    static constexpr const char* value = text;       \
  }

// ---- the free-id set and its companion bit set ------------------------------

class TEntityIdSet {
 public:
  TEntityIdSet() = default;
  TEntityIdSet(const TEntityIdSet&) = delete;
  TEntityIdSet& operator=(const TEntityIdSet&) = delete;
  ~TEntityIdSet();

  bool Contains(int32_t id) const;
  // Grows both arrays to (id + 1) * 1.5 slots when id lies beyond them; an
  // id already in the set stays once.
  void Insert(int32_t id);
  // The last dense entry takes the removed one's place.
  void Remove(int32_t id);
  // The last dense entry, or -1 when empty.
  int32_t Pop();
  bool IsEmpty() const { return count_ == 0; }
  void Clear() { count_ = 0; }
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  int32_t At(int32_t position) const { return dense_[position]; }

 private:
  int32_t* dense_ = nullptr;
  int32_t* sparse_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

class TEntityBitSet {
 public:
  // Each returns the bit's previous state; SetBit grows to (bit + 1) * 1.5
  // bits, ClearBit beyond the end reports false.
  bool SetBit(uint32_t bit);
  bool ClearBit(uint32_t bit);
  bool Test(uint32_t bit) const;
  uint32_t BitCount() const { return bitCount_; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t bitCount_ = 0;
};

// ---- pools -------------------------------------------------------------------

class TComponentPoolBase {
 public:
  virtual ~TComponentPoolBase() = default;

  bool Has(TEntity e) const {
    return e < sparse_.size() && sparse_[e] != kAbsent;
  }
  size_t Size() const { return packed_.size(); }
  bool Empty() const { return packed_.empty(); }
  // The packed array; loops visit it from the back.
  const std::vector<TEntity>& Packed() const { return packed_; }
  TEntity At(size_t position) const { return packed_[position]; }
  size_t PositionOf(TEntity e) const { return sparse_[e]; }

  virtual void Remove(TEntity e) = 0;
  // Reorders this pool so that the entities both pools hold are visited in
  // `other`'s order, before the rest.
  void Respect(const TComponentPoolBase& other);

 protected:
  static constexpr uint32_t kAbsent = 0xFFFFFFFFu;
  void AddEntity(TEntity e);
  // Moves the last packed entity into e's slot; returns e's old position.
  size_t RemoveEntity(TEntity e);
  void SwapPositions(size_t a, size_t b);
  virtual void SwapValues(size_t a, size_t b) = 0;

  std::vector<uint32_t> sparse_;
  std::vector<TEntity> packed_;
};

template <class T>
class TComponentPool final : public TComponentPoolBase {
 public:
  static constexpr bool kTag = std::is_empty_v<T>;

  T& Get(TEntity e) {
    if constexpr (kTag) {
      return tag_;
    } else {
      return values_[sparse_[e]];
    }
  }
  T& ValueAt(size_t position) {
    if constexpr (kTag) {
      return tag_;
    } else {
      return values_[position];
    }
  }
  T* Add(TEntity e, T value) {
    AddEntity(e);
    if constexpr (kTag) {
      return &tag_;
    } else {
      values_.push_back(std::move(value));
      return &values_.back();
    }
  }
  void Remove(TEntity e) override {
    if (!Has(e)) return;
    const size_t position = RemoveEntity(e);
    if constexpr (!kTag) {
      if (position != values_.size() - 1) values_[position] = std::move(values_.back());
      values_.pop_back();
    }
  }
  // Visits in the comparison's ascending order: the smallest ends last in
  // the packed array. Not stable.
  template <class Less>
  void Sort(Less less) {
    const size_t n = packed_.size();
    order_.resize(n);
    for (size_t i = 0; i < n; ++i) order_[i] = static_cast<uint32_t>(i);
    if constexpr (kTag) {
      std::sort(order_.begin(), order_.end(),
                [&](uint32_t a, uint32_t b) { return less(packed_[b], packed_[a]); });
    } else {
      std::sort(order_.begin(), order_.end(),
                [&](uint32_t a, uint32_t b) { return less(values_[b], values_[a]); });
    }
    // Apply the permutation in place by following its cycles.
    for (size_t i = 0; i < n; ++i) {
      size_t current = i;
      while (order_[current] != i) {
        const size_t next = order_[current];
        SwapPositions(current, next);
        order_[current] = static_cast<uint32_t>(current);
        current = next;
      }
      order_[current] = static_cast<uint32_t>(current);
    }
  }

 private:
  void SwapValues(size_t a, size_t b) override {
    if constexpr (!kTag) std::swap(values_[a], values_[b]);
  }

  std::vector<T> values_;
  std::vector<uint32_t> order_;
  [[no_unique_address]] T tag_{};
};

// ---- the world ---------------------------------------------------------------

// Argument-less events pass null.
using TEventHandler = void (*)(EComponent* receiver, void* argument);
using TEntityCallback = void (*)(TEntity entity);

class TEntityWorld {
 public:
  TEntityWorld();
  ~TEntityWorld();
  TEntityWorld(const TEntityWorld&) = delete;
  TEntityWorld& operator=(const TEntityWorld&) = delete;

  TEntity CreateEntity();
  void DestroyEntity(TEntity entity);
  void SetCurrentParent(TEntity parent);
  TEntity GetCurrentParent() const { return currentParent_; }
  int32_t GetCurrentLevel() const { return currentLevel_; }

  // Alive: handed out and not destroyed since.
  bool IsAlive(TEntity entity) const;
  // Changes each time the index is freed; 0 for an index never handed out.
  uint32_t GetGeneration(TEntity entity) const {
    return entity < generations_.size() ? generations_[entity] : 0;
  }
  bool IsSame(TEntity entity, uint32_t generation) const {
    return IsAlive(entity) && generations_[entity] == generation;
  }
  int32_t GetAliveCount() const { return nextId_ - freeIds_.Count(); }
  int32_t GetNextId() const { return nextId_; }

  template <class T>
  TComponentPool<T>& Assure() {
    const size_t id = static_cast<size_t>(ComponentTypeId<T>());
    if (id >= pools_.size()) {
      pools_.resize(id + 1);
      poolNames_.resize(id + 1);
    }
    if (!pools_[id]) {
      pools_[id] = std::make_unique<TComponentPool<T>>();
      poolNames_[id] = TComponentName<T>::value;
    }
    return static_cast<TComponentPool<T>&>(*pools_[id]);
  }
  // Null when T has no pool yet.
  template <class T>
  TComponentPool<T>* FindPool() const {
    const size_t id = static_cast<size_t>(ComponentTypeId<T>());
    return id < pools_.size() ? static_cast<TComponentPool<T>*>(pools_[id].get()) : nullptr;
  }
  template <class T>
  bool Has(TEntity entity) const {
    const TComponentPool<T>* pool = FindPool<T>();
    return pool && pool->Has(entity);
  }
  // The entity must hold T.
  template <class T>
  T& Get(TEntity entity) {
    return FindPool<T>()->Get(entity);
  }
  // Null when the entity lacks T.
  template <class T>
  T* TryGet(TEntity entity) {
    TComponentPool<T>* pool = FindPool<T>();
    return pool && pool->Has(entity) ? &pool->Get(entity) : nullptr;
  }
  // The entity must not hold T yet.
  template <class T>
  T* Emplace(TEntity entity, T value = T{}) {
    T* stored = Assure<T>().Add(entity, std::move(value));
    RunCallback(constructCallbacks_, ComponentTypeId<T>(), entity);
    return stored;
  }
  // Overwrites without a callback when the entity holds T.
  template <class T>
  T* EmplaceOrReplace(TEntity entity, T value) {
    TComponentPool<T>& pool = Assure<T>();
    if (pool.Has(entity)) {
      T& stored = pool.Get(entity);
      stored = std::move(value);
      return &stored;
    }
    return Emplace<T>(entity, std::move(value));
  }
  template <class T>
  T* GetOrEmplace(TEntity entity) {
    TComponentPool<T>& pool = Assure<T>();
    if (pool.Has(entity)) return &pool.Get(entity);
    return Emplace<T>(entity);
  }
  template <class T>
  void Remove(TEntity entity) {
    TComponentPool<T>* pool = FindPool<T>();
    if (!pool || !pool->Has(entity)) return;
    RunCallback(destroyCallbacks_, ComponentTypeId<T>(), entity);
    // The callback may have removed it already.
    pool->Remove(entity);
  }

  template <class T>
  void SetConstructCallback(TEntityCallback callback) {
    SetCallback(constructCallbacks_, ComponentTypeId<T>(), callback);
  }
  template <class T>
  void SetDestroyCallback(TEntityCallback callback) {
    SetCallback(destroyCallbacks_, ComponentTypeId<T>(), callback);
  }

  void SetEventHandler(int32_t componentTypeId, int32_t eventTypeId, TEventHandler handler);
  // Runs the handlers of the entity's receivers, newest first. A receiver may
  // destroy entities: the walk stops when this entity dies or is reused.
  void Dispatch(TEntity entity, int32_t eventTypeId, void* argument);
  // Dispatches to every entity with receivers, from the last added to the
  // first, skipping those destroyed or reused meanwhile.
  void Broadcast(int32_t eventTypeId, void* argument);

  void SetEntityComponent(TEntity entity, int32_t key, EComponent* component);
  EComponent* GetEntityComponent(TEntity entity, int32_t key);

  // Pools by type id, for diagnostics; null where a type has none.
  size_t PoolCount() const { return pools_.size(); }
  const TComponentPoolBase* PoolAt(size_t typeId) const { return pools_[typeId].get(); }
  const std::string& PoolName(size_t typeId) const { return poolNames_[typeId]; }
  const TEntityIdSet& FreeIds() const { return freeIds_; }

 private:
  static void SetCallback(std::vector<TEntityCallback>& list, int32_t typeId, TEntityCallback callback);
  static void RunCallback(const std::vector<TEntityCallback>& list, int32_t typeId, TEntity entity) {
    const size_t id = static_cast<size_t>(typeId);
    if (id < list.size() && list[id]) list[id](entity);
  }

  TEntityIdSet freeIds_;
  int32_t nextId_ = 0;
  std::vector<std::unique_ptr<TComponentPoolBase>> pools_;
  std::vector<std::string> poolNames_;
  std::vector<uint32_t> entityList_;
  std::vector<uint32_t> generations_;
  std::vector<std::unordered_map<int32_t, TEventHandler>> eventTable_;
  std::vector<TEntityCallback> destroyCallbacks_;
  std::vector<TEntityCallback> constructCallbacks_;
  TEntity currentParent_ = kNoEntity;
  int32_t currentLevel_ = 0;
};

// The one world, alive from static initialisation to exit.
TEntityWorld& GetEntityWorld();

// ---- owners of entities -------------------------------------------------------

class EComponent {
 public:
  virtual ~EComponent() = default;

  // Puts this object at the front of its entity's receivers under `typeId`.
  void AddEventReceiver(int32_t typeId);
  template <class T>
  T* GetOrEmplace() {
    return GetEntityWorld().GetOrEmplace<T>(entity);
  }
  template <class T>
  void Remove() {
    GetEntityWorld().Remove<T>(entity);
  }

  TEntity entity = kNoEntity;
};

// ---- the two components the world itself uses --------------------------------

struct EParent {
  int32_t Parent = -1;
  int32_t Level = 0;
  float Depth = -1.0f;
};

struct EEvents {
  std::vector<std::pair<int32_t, EComponent*>> receivers;
};

// The owner registry: component type id -> the runtime object of that type.
struct TEntityOwnerRegistry {
  std::unordered_map<int32_t, EComponent*> owners;
};

KES_COMPONENT_NAME(EParent, "struct EParent");
KES_COMPONENT_NAME(EEvents, "struct EEvents");
KES_COMPONENT_NAME(TEntityOwnerRegistry, "class Dictionary<int,class EComponent *>");

// ---- event types ---------------------------------------------------------------
struct TAnimationStartedEvent {};
struct TAnimationStoppedEvent {};
struct TPhysicsStepEvent {};
struct TBeginContactEvent {};
struct TEndContactEvent {};

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/entities/entity_world.h"

namespace entity_world_test {

namespace {

struct TestValue {
  int32_t v = 0;
};
struct TestTag {};
struct TestFirst {};
struct TestSecond {};
struct TestThird {};
struct TestEvent {};
struct TestOtherEvent {};

}  // namespace

}  // namespace entity_world_test

// The names are specialisations of an engine template, so they live outside
// this file's namespace.
KES_COMPONENT_NAME(entity_world_test::TestValue, "struct TestValue");
KES_COMPONENT_NAME(entity_world_test::TestTag, "struct TestTag");
KES_COMPONENT_NAME(entity_world_test::TestFirst, "struct TestFirst");
KES_COMPONENT_NAME(entity_world_test::TestSecond, "struct TestSecond");
KES_COMPONENT_NAME(entity_world_test::TestThird, "struct TestThird");

namespace entity_world_test {

namespace {

std::vector<TEntity> Visit(const TComponentPoolBase& pool) {
  std::vector<TEntity> order;
  for (size_t i = pool.Size(); i-- > 0;) order.push_back(pool.At(i));
  return order;
}

TEST(EntityWorld, IdsAreReusedMostRecentlyFreedFirst) {
  TEntityWorld world;
  EXPECT_EQ(world.CreateEntity(), 0u);
  EXPECT_EQ(world.CreateEntity(), 1u);
  EXPECT_EQ(world.CreateEntity(), 2u);
  world.DestroyEntity(1);
  world.DestroyEntity(0);
  EXPECT_EQ(world.CreateEntity(), 0u);
  EXPECT_EQ(world.CreateEntity(), 1u);
  EXPECT_EQ(world.CreateEntity(), 3u);
}

TEST(EntityWorld, DestroyingTwiceFreesTheIdOnce) {
  TEntityWorld world;
  for (int i = 0; i < 3; ++i) world.CreateEntity();
  world.DestroyEntity(2);
  world.DestroyEntity(2);
  EXPECT_EQ(world.FreeIds().Count(), 1);
  EXPECT_EQ(world.CreateEntity(), 2u);
  EXPECT_EQ(world.CreateEntity(), 3u);
}

TEST(EntityWorld, GenerationsTellReusedIndices) {
  TEntityWorld world;
  const TEntity e = world.CreateEntity();
  const uint32_t first = world.GetGeneration(e);
  EXPECT_TRUE(world.IsSame(e, first));
  world.DestroyEntity(e);
  EXPECT_FALSE(world.IsAlive(e));
  EXPECT_FALSE(world.IsSame(e, first));
  EXPECT_EQ(world.CreateEntity(), e);
  EXPECT_TRUE(world.IsAlive(e));
  EXPECT_FALSE(world.IsSame(e, first));
  EXPECT_FALSE(world.IsAlive(kNoEntity));
  EXPECT_FALSE(world.IsAlive(17));
}

TEST(EntityWorld, NewEntitiesTakeTheCurrentParent) {
  TEntityWorld world;
  const TEntity scene = world.CreateEntity();
  struct Row {
    TEntity parent;
    int32_t expectParent;
    int32_t expectLevel;
  };
  world.SetCurrentParent(scene);
  const TEntity child = world.CreateEntity();
  world.SetCurrentParent(child);
  const TEntity grandchild = world.CreateEntity();
  world.SetCurrentParent(kNoEntity);
  const TEntity top = world.CreateEntity();
  const std::vector<std::pair<TEntity, Row>> rows = {
      {scene, {kNoEntity, -1, 0}},
      {child, {scene, static_cast<int32_t>(scene), 1}},
      {grandchild, {child, static_cast<int32_t>(child), 2}},
      {top, {kNoEntity, -1, 0}},
  };
  for (const auto& [e, row] : rows) {
    const EParent& p = world.Get<EParent>(e);
    EXPECT_EQ(p.Parent, row.expectParent) << e;
    EXPECT_EQ(p.Level, row.expectLevel) << e;
    EXPECT_EQ(p.Depth, -1.0f) << e;
  }
  // A parent destroyed meanwhile counts as top level.
  world.DestroyEntity(top);
  world.SetCurrentParent(top);
  EXPECT_EQ(world.GetCurrentLevel(), 0);
}

std::vector<std::string>* callLog = nullptr;

TEST(EntityWorld, AllDestroyCallbacksRunBeforeAnyRemoval) {
  TEntityWorld& world = GetEntityWorld();
  std::vector<std::string> log;
  callLog = &log;
  const TEntity e = world.CreateEntity();
  world.Emplace<TestFirst>(e);
  world.Emplace<TestSecond>(e);
  world.Emplace<TestThird>(e);
  // Each callback records which of the three the entity still holds.
  auto state = [](TEntity x) {
    TEntityWorld& w = GetEntityWorld();
    return std::to_string(w.Has<TestFirst>(x)) + std::to_string(w.Has<TestSecond>(x)) +
           std::to_string(w.Has<TestThird>(x));
  };
  static decltype(state) describe = state;
  world.SetDestroyCallback<TestFirst>([](TEntity x) { callLog->push_back("first " + describe(x)); });
  world.SetDestroyCallback<TestSecond>([](TEntity x) { callLog->push_back("second " + describe(x)); });
  world.SetDestroyCallback<TestThird>([](TEntity x) { callLog->push_back("third " + describe(x)); });
  world.DestroyEntity(e);
  // Highest type id first.
  EXPECT_EQ(log, (std::vector<std::string>{"third 111", "second 111", "first 111"}));
  EXPECT_FALSE(world.Has<TestFirst>(e));
  log.clear();
  // Remove runs only the one callback, and only while the component is held.
  const TEntity f = world.CreateEntity();
  world.Emplace<TestSecond>(f);
  world.Remove<TestSecond>(f);
  world.Remove<TestSecond>(f);
  EXPECT_EQ(log, (std::vector<std::string>{"second 010"}));
  world.SetDestroyCallback<TestFirst>(nullptr);
  world.SetDestroyCallback<TestSecond>(nullptr);
  world.SetDestroyCallback<TestThird>(nullptr);
  world.DestroyEntity(f);
  callLog = nullptr;
}

TEST(EntityWorld, ConstructCallbacksAndReplace) {
  TEntityWorld& world = GetEntityWorld();
  static int constructed = 0;
  constructed = 0;
  world.SetConstructCallback<TestValue>([](TEntity) { ++constructed; });
  const TEntity e = world.CreateEntity();
  EXPECT_EQ(world.Emplace<TestValue>(e, TestValue{4})->v, 4);
  EXPECT_EQ(world.EmplaceOrReplace<TestValue>(e, TestValue{9})->v, 9);
  EXPECT_EQ(world.Get<TestValue>(e).v, 9);
  EXPECT_EQ(constructed, 1);
  world.GetOrEmplace<TestTag>(e);
  world.GetOrEmplace<TestTag>(e);
  EXPECT_TRUE(world.Has<TestTag>(e));
  world.SetConstructCallback<TestValue>(nullptr);
  world.DestroyEntity(e);
}

// ---- events ------------------------------------------------------------------

struct Receiver : EComponent {
  explicit Receiver(std::string n) : name(std::move(n)) {}
  std::string name;
  TEntity alsoDestroy = kNoEntity;
  bool destroyOwn = false;
};
std::vector<std::string> heard;

void Hear(EComponent* r, void*) {
  auto* receiver = static_cast<Receiver*>(r);
  heard.push_back(receiver->name);
  TEntityWorld& world = GetEntityWorld();
  const TEntity own = receiver->entity;
  const TEntity other = receiver->alsoDestroy;
  if (receiver->destroyOwn) world.DestroyEntity(own);
  if (other != kNoEntity) world.DestroyEntity(other);
}

struct TypeA {};
struct TypeB {};

TEST(EntityWorld, DispatchReachesNewestReceiverFirst) {
  TEntityWorld& world = GetEntityWorld();
  const int32_t a = ComponentTypeId<TypeA>(), b = ComponentTypeId<TypeB>();
  const int32_t event = EventTypeId<TestEvent>(), other = EventTypeId<TestOtherEvent>();
  world.SetEventHandler(a, event, Hear);
  world.SetEventHandler(b, event, Hear);
  Receiver ra("a"), rb("b");
  ra.entity = rb.entity = world.CreateEntity();
  ra.AddEventReceiver(a);
  rb.AddEventReceiver(b);
  heard.clear();
  world.Dispatch(ra.entity, event, nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"b", "a"}));
  // No handler for this event, no receivers at all, no such entity.
  heard.clear();
  world.Dispatch(ra.entity, other, nullptr);
  const TEntity bare = world.CreateEntity();
  world.Dispatch(bare, event, nullptr);
  world.Dispatch(kNoEntity, event, nullptr);
  EXPECT_TRUE(heard.empty());
  world.DestroyEntity(ra.entity);
  world.DestroyEntity(bare);
}

TEST(EntityWorld, ReceiverDestroyingItsOwnAndTheNextEntity) {
  TEntityWorld& world = GetEntityWorld();
  const int32_t a = ComponentTypeId<TypeA>();
  const int32_t event = EventTypeId<TestEvent>();
  world.SetEventHandler(a, event, Hear);
  // Three entities with receivers; the broadcast visits the last added first.
  Receiver first("first"), second("second"), third("third"), thirdOlder("thirdOlder");
  first.entity = world.CreateEntity();
  second.entity = world.CreateEntity();
  third.entity = world.CreateEntity();
  thirdOlder.entity = third.entity;
  first.AddEventReceiver(a);
  second.AddEventReceiver(a);
  thirdOlder.AddEventReceiver(a);
  third.AddEventReceiver(a);
  // The third destroys its own entity (its older receiver must not run) and
  // the second; an entity created meanwhile reuses the second's index.
  third.destroyOwn = true;
  third.alsoDestroy = second.entity;
  heard.clear();
  world.Broadcast(event, nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"third", "first"}));
  EXPECT_FALSE(world.IsAlive(second.entity));
  EXPECT_FALSE(world.IsAlive(third.entity));
  world.DestroyEntity(first.entity);
}

TEST(EntityWorld, BroadcastSkipsIndicesReusedMeanwhile) {
  TEntityWorld& world = GetEntityWorld();
  const int32_t a = ComponentTypeId<TypeA>();
  static Receiver* reborn = nullptr;
  world.SetEventHandler(a, EventTypeId<TestOtherEvent>(), [](EComponent* r, void*) {
    auto* receiver = static_cast<Receiver*>(r);
    heard.push_back(receiver->name);
    TEntityWorld& w = GetEntityWorld();
    w.DestroyEntity(receiver->alsoDestroy);
    // The freed index comes straight back with a receiver of its own.
    reborn->entity = w.CreateEntity();
    reborn->AddEventReceiver(ComponentTypeId<TypeA>());
  });
  Receiver older("older"), newer("newer"), fresh("fresh");
  reborn = &fresh;
  older.entity = world.CreateEntity();
  newer.entity = world.CreateEntity();
  older.AddEventReceiver(a);
  newer.AddEventReceiver(a);
  newer.alsoDestroy = older.entity;
  heard.clear();
  world.Broadcast(EventTypeId<TestOtherEvent>(), nullptr);
  EXPECT_EQ(fresh.entity, older.entity);
  EXPECT_EQ(heard, (std::vector<std::string>{"newer"}));
  world.DestroyEntity(newer.entity);
  world.DestroyEntity(fresh.entity);
}

TEST(EntityWorld, OwnerRegistry) {
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = world.CreateEntity();
  EXPECT_EQ(world.GetEntityComponent(e, 3), nullptr);
  Receiver owner("o"), other("p");
  world.SetEntityComponent(e, 3, &owner);
  EXPECT_EQ(world.GetEntityComponent(e, 3), &owner);
  EXPECT_EQ(world.GetEntityComponent(e, 4), nullptr);
  world.SetEntityComponent(e, 3, &other);
  EXPECT_EQ(world.GetEntityComponent(e, 3), &other);
  world.DestroyEntity(e);
  EXPECT_FALSE(world.Has<TEntityOwnerRegistry>(e));
}

// ---- pools -------------------------------------------------------------------

TEST(ComponentPool, RemovalMovesTheLastIntoTheGap) {
  TComponentPool<TestValue> pool;
  for (TEntity e : {5u, 9u, 2u, 7u}) pool.Add(e, TestValue{static_cast<int32_t>(e) * 10});
  EXPECT_EQ(Visit(pool), (std::vector<TEntity>{7, 2, 9, 5}));
  pool.Remove(9);
  EXPECT_EQ(Visit(pool), (std::vector<TEntity>{2, 7, 5}));
  EXPECT_EQ(pool.Get(7).v, 70);
  EXPECT_FALSE(pool.Has(9));
  pool.Remove(9);
  pool.Remove(1000);
  EXPECT_EQ(pool.Size(), 3u);
}

TEST(ComponentPool, SortAndRespect) {
  TComponentPool<TestValue> keys;
  const std::vector<std::pair<TEntity, int32_t>> values = {{1, 30}, {2, 10}, {3, 50}, {4, 20}, {5, 40}};
  for (const auto& [e, v] : values) keys.Add(e, TestValue{v});
  keys.Sort([](const TestValue& a, const TestValue& b) { return a.v < b.v; });
  EXPECT_EQ(Visit(keys), (std::vector<TEntity>{2, 4, 1, 5, 3}));
  for (const auto& [e, v] : values) EXPECT_EQ(keys.Get(e).v, v);
  // A tag pool with two entities the keys lack: shared ones come first, in
  // the keys' order.
  TComponentPool<TestTag> tags;
  for (TEntity e : {9u, 3u, 1u, 8u, 4u}) tags.Add(e, TestTag{});
  tags.Respect(keys);
  const std::vector<TEntity> order = Visit(tags);
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ((std::vector<TEntity>(order.begin(), order.begin() + 3)), (std::vector<TEntity>{4, 1, 3}));
  EXPECT_TRUE((order[3] == 9 && order[4] == 8) || (order[3] == 8 && order[4] == 9));
  for (TEntity e : {9u, 3u, 1u, 8u, 4u}) EXPECT_EQ(tags.At(tags.PositionOf(e)), e);
}

TEST(EntityIdSet, GrowthRemoveAndPop) {
  TEntityIdSet set;
  EXPECT_EQ(set.Pop(), -1);
  set.Insert(3);
  EXPECT_EQ(set.Capacity(), 6);  // (3 + 1) * 1.5
  set.Insert(0);
  set.Insert(9);
  EXPECT_EQ(set.Capacity(), 15);
  set.Insert(3);
  EXPECT_EQ(set.Count(), 3);
  set.Remove(3);
  EXPECT_FALSE(set.Contains(3));
  EXPECT_TRUE(set.Contains(9));
  EXPECT_EQ(set.Pop(), 0);
  EXPECT_EQ(set.Pop(), 9);
  EXPECT_TRUE(set.IsEmpty());
  set.Insert(4);
  set.Clear();
  EXPECT_FALSE(set.Contains(4));
}

TEST(EntityBitSet, PreviousStates) {
  TEntityBitSet bits;
  EXPECT_FALSE(bits.ClearBit(5));
  EXPECT_FALSE(bits.SetBit(5));
  EXPECT_EQ(bits.BitCount(), 9u);
  EXPECT_TRUE(bits.SetBit(5));
  EXPECT_TRUE(bits.ClearBit(5));
  EXPECT_FALSE(bits.Test(5));
}

TEST(EntityWorld, ComponentListForDiagnostics) {
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = world.CreateEntity();
  world.Emplace<RColor>(e);
  world.SetEntityComponent(e, 1, nullptr);
  const std::string text = DescribeEntityComponents(e);
  EXPECT_EQ(text.rfind(std::to_string(e) + ",", 0), 0u) << text;
  EXPECT_NE(text.find(",EParent,"), std::string::npos) << text;
  EXPECT_NE(text.find("RColor,"), std::string::npos) << text;
  EXPECT_NE(text.find("EComponents,"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  world.DestroyEntity(e);
}

TEST(EntityWorldDeathTest, TooManyLiveEntitiesStopTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TEntityWorld world;
        for (uint32_t i = 0; i <= kMaxEntities; ++i) world.CreateEntity();
      },
      "More than 1048576 entities");
}

}  // namespace

}  // namespace entity_world_test

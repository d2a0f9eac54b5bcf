// The table's object-id index: dense, sparse, descending and clustered ids,
// replacement, erasure in the middle of probe chains, and a long random run
// against a plain map.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "objectmodel/table.h"

namespace object_id_index_test {

namespace {

// Distinct addresses that stand for objects; the index never dereferences them.
struct TFakeObjects {
  std::vector<std::max_align_t> cells;
  explicit TFakeObjects(size_t n) : cells(n) {}
  TKestraluneObject* At(size_t i) { return reinterpret_cast<TKestraluneObject*>(&cells[i]); }
};

std::vector<int32_t> Ids(const std::string& pattern) {
  std::vector<int32_t> ids;
  if (pattern == "dense") {
    for (int32_t i = 0; i < 20000; ++i) ids.push_back(i);
  } else if (pattern == "descending") {
    for (int32_t i = 20000; i > 0; --i) ids.push_back(i);
  } else if (pattern == "dense from a high start") {
    for (int32_t i = 0; i < 9000; ++i) ids.push_back(8388607 - 9000 + i);
  } else if (pattern == "stride 4096") {
    for (int32_t i = 0; i < 2048; ++i) ids.push_back(i * 4096);
  } else if (pattern == "stride 4096 plus 3") {
    for (int32_t i = 0; i < 2047; ++i) ids.push_back(i * 4096 + 3);
  } else if (pattern == "high bits only") {
    for (int32_t i = 0; i < 128; ++i) ids.push_back(i << 16);
  } else if (pattern == "stride 4") {
    for (int32_t i = 0; i < 6000; ++i) ids.push_back(i * 4);
  } else if (pattern == "runs with gaps") {
    for (int32_t run = 0; run < 300; ++run)
      for (int32_t i = 0; i < 17; ++i) ids.push_back(run * 1000 + i);
  } else if (pattern == "random") {
    std::mt19937 rng(7);
    std::unordered_map<int32_t, bool> seen;
    while (ids.size() < 15000) {
      const int32_t id = int32_t(rng() % 8388608u);
      if (!seen[id]) {
        seen[id] = true;
        ids.push_back(id);
      }
    }
  }
  return ids;
}

TEST(ObjectIdIndex, PatternsOfIds) {
  const char* patterns[] = {"dense",       "descending",         "dense from a high start",
                            "stride 4096", "stride 4096 plus 3", "high bits only",
                            "stride 4",    "runs with gaps",     "random"};
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    const std::vector<int32_t> ids = Ids(pattern);
    ASSERT_FALSE(ids.empty());
    std::unordered_map<int32_t, size_t> present;
    TFakeObjects objects(ids.size() * 2);
    TObjectIdIndex index;
    for (size_t i = 0; i < ids.size(); ++i) {
      index.Insert(ids[i], objects.At(i));
      present[ids[i]] = i;
    }
    ASSERT_EQ(index.Size(), int32_t(ids.size()));
    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      int32_t wrong = 0;
      for (size_t i = 0; i < ids.size(); ++i) {
        auto it = present.find(ids[i]);
        TKestraluneObject* want = it == present.end() ? nullptr : objects.At(it->second);
        if (index.Find(ids[i]) != want) ++wrong;
        // Neighbours that are not in the set.
        for (int32_t near : {ids[i] - 1, ids[i] + 1, ids[i] + 4096, ids[i] ^ 0x400000}) {
          if (present.count(near) == 0 && index.Find(near) != nullptr) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(index.Size(), int32_t(present.size()));
      for (int32_t outside : {-1, -4096, 8388608, 16777216, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(index.Find(outside), nullptr) << outside;
      }
    };
    check("after inserting");

    // The same id again replaces the object and counts once.
    index.Insert(ids[0], objects.At(ids.size()));
    present[ids[0]] = ids.size();
    index.Insert(ids[1], nullptr);  // a null object is not stored
    check("after replacing");

    // Every other id goes, in insertion order, then every third of the rest
    // from the back: erasures land in the middle of probe chains.
    for (size_t i = 0; i < ids.size(); i += 2) {
      index.Erase(ids[i]);
      present.erase(ids[i]);
    }
    for (size_t i = ids.size(); i-- > 0;) {
      if (i % 3 == 1) {
        index.Erase(ids[i]);
        present.erase(ids[i]);
      }
    }
    index.Erase(-1);  // absent ids change nothing
    index.Erase(ids[0]);
    check("after erasing");

    // Back in, in reverse order.
    for (size_t i = ids.size(); i-- > 0;) {
      if (present.count(ids[i])) continue;
      index.Insert(ids[i], objects.At(ids.size() + i % ids.size()));
      present[ids[i]] = ids.size() + i % ids.size();
    }
    check("after inserting again");

    index.Clear();
    present.clear();
    check("after clearing");
    index.Insert(ids.back(), objects.At(0));
    present[ids.back()] = 0;
    check("after one insert into the cleared index");
  }
}

// Inserts, erasures and look-ups at random over a pool of ids small enough
// that ids meet again and again, checked against a plain map after every step.
TEST(ObjectIdIndex, RandomOperationsAgreeWithAMap) {
  struct Pool {
    const char* name;
    uint32_t size;
    bool scattered;  // random 23-bit ids rather than dense bands
    int steps;
  } pools[] = {
      {"300 in bands", 300, false, 60000},
      {"5000 in bands", 5000, false, 60000},
      {"70000 in bands", 70000, false, 60000},
      // About 1800 of 2900 present keep 4096 slots nearly half full: long
      // probe chains, now and then one running over the end of the slots.
      {"2900 scattered", 2900, true, 400000},
      {"20000 scattered", 20000, true, 60000},
  };
  for (const Pool& pool : pools) {
    SCOPED_TRACE(pool.name);
    std::mt19937 rng(pool.size);
    std::vector<int32_t> ids(pool.size);
    for (uint32_t i = 0; i < pool.size; ++i) {
      // Bands: a few narrow ranges far apart, as tables of a load have them.
      ids[i] = pool.scattered ? int32_t(rng() % 8388608u) : int32_t(i + (rng() % 4) * 1048576u);
    }
    TFakeObjects objects(16);
    TObjectIdIndex index;
    std::unordered_map<int32_t, TKestraluneObject*> model;
    int32_t wrong = 0;
    for (int step = 0; step < pool.steps; ++step) {
      const int32_t id = ids[rng() % pool.size];
      const uint32_t op = rng() % 10;
      if (op < 5) {
        TKestraluneObject* object = objects.At(rng() % 16);
        index.Insert(id, object);
        model[id] = object;
      } else if (op < 8) {
        index.Erase(id);
        model.erase(id);
      } else {
        auto it = model.find(id);
        if (index.Find(id) != (it == model.end() ? nullptr : it->second)) ++wrong;
      }
      if (index.Size() != int32_t(model.size())) ++wrong;
    }
    for (const auto& [id, object] : model)
      if (index.Find(id) != object) ++wrong;
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace

}  // namespace object_id_index_test

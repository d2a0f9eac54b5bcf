// The texture cache: its size setting, trimming of idle entries, keys that
// differ in case, reference counting, preallocation and shutdown.
#include <string>

#include "render/support/manager_fixture.h"
#include "support/log_capture.h"

namespace texture_cache_test {

namespace {

using TextureCache = ManagerTest;

// The 64-bit type keeps products such as 3000 * kMB = 3145728000 exact; that value is already
// above the int32 range.
constexpr int64_t kMB = 1048576;

// An entry without tiles that claims `megabytes` of texture memory.
TTextureEntry* FakeEntry(int64_t megabytes) {
  // A new entry starts with one reference, held by its creator. Each test must pass it on, release
  // it or free the entry.
  auto* entry = new TTextureEntry();
  entry->byteSize = megabytes * kMB;
  return entry;
}

TEST_F(TextureCache, SizeSetting) {
  Make();
  // Before a size is set, the limit is 40 MB and the low mark 30 MB, three quarters of it. A set
  // size puts the mark at nine tenths instead: 20971520 * 9 / 10 = 18874368.
  EXPECT_EQ(manager->cacheLimit, 41943040);
  EXPECT_EQ(manager->cacheLowMark, 31457280);
  struct Case {
    int32_t megabytes;
    int64_t limit, lowMark;
    const char* warning;
  };
  // The bounds 20 and 500 are themselves accepted in silence, and values outside them are clamped
  // with one warning. One manager serves all rows, so each row also has to replace the values left
  // by the row before.
  const Case cases[] = {
      {10, 20971520, 18874368, "Invalid cache size. Cache size set to minimum size of 20 MB."},
      {11, 20971520, 18874368, "Invalid cache size. Cache size set to minimum size of 20 MB."},
      {-3, 20971520, 18874368, "Invalid cache size. Cache size set to minimum size of 20 MB."},
      {20, 20971520, 18874368, nullptr},
      {500, 524288000, 471859200, nullptr},
      {501, 524288000, 471859200, "Invalid cache size. Cache size set to maximum size of 500 MB."},
  };
  for (const Case& c : cases) {
    // A capture for each row keeps one row's warning out of the next row's count.
    TLogCapture log(kLogWarning);
    manager->SetTextureCacheSize(c.megabytes);
    EXPECT_EQ(manager->cacheLimit, c.limit) << c.megabytes;
    EXPECT_EQ(manager->cacheLowMark, c.lowMark) << c.megabytes;
    if (c.warning) {
      ASSERT_EQ(log.lines.size(), 1u) << c.megabytes;
      EXPECT_EQ(log.lines[0], c.warning);
    } else {
      EXPECT_TRUE(log.lines.empty()) << log.Joined();
    }
  }
}

TEST_F(TextureCache, Trimming) {
  struct Item {
    // Zero stands for a null entry pointer, not for an entry of no size.
    int64_t megabytes;
    bool shown;  // a picture holds a reference besides the cache
  };
  struct Case {
    const char* name;
    // Entries are added in this order, so the first one is the oldest. `kept` runs parallel to it.
    std::vector<Item> oldestFirst;
    std::vector<bool> kept;
    int32_t warnings;
  };
  // The limit is 20 MB and the low mark 18 MB, and only idle megabytes count. In "oldest shown" 15
  // + 10 + 1 = 26 exceeds the limit, and dropping the 15 leaves 11. In "below the limit" the total
  // of exactly 20 does not start a trim. In "down to the low mark" the total goes 24, 20, 16:
  // trimming goes on at 20 because it aims for the mark, not the limit.
  const Case cases[] = {
      {"only shown entries", {{60, true}, {70, true}, {80, true}}, {true, true, true}, 0},
      // The oldest is shown: it is skipped and the next older idle one goes.
      {"oldest shown", {{10, true}, {15, false}, {10, false}, {1, false}}, {true, false, true, true}, 0},
      // The older of two idle ones goes; the newest stays although the idle
      // total is still above the low mark.
      {"two idle", {{5, false}, {25, false}}, {false, true}, 0},
      {"below the limit", {{19, false}, {1, false}}, {true, true}, 0},
      // Two old ones go before the low mark is reached.
      {"down to the low mark", {{4, false}, {4, false}, {4, false}, {12, false}}, {false, false, true, true}, 0},
      // An element without entry is dropped with a warning.
      {"empty element", {{0, false}, {15, false}, {10, false}}, {false, false, true}, 1},
  };
  for (const Case& c : cases) {
    // Every row needs an empty cache, since the counts at the end cover the whole cache.
    Make();
    manager->SetTextureCacheSize(20);
    std::vector<TTextureEntry*> entries;
    for (size_t i = 0; i < c.oldestFirst.size(); ++i) {
      const Item& item = c.oldestFirst[i];
      TTextureEntry* entry = item.megabytes ? FakeEntry(item.megabytes) : nullptr;
      // The keys run "keya", "keyb" and so on, so the checking loop can rebuild them from the
      // index. The cache takes a reference of its own here, which makes two until the creator's is
      // released.
      manager->AddCachedTexture(TString(u"key") + TString(std::u16string(1, static_cast<char16_t>(u'a' + i))), entry);
      // The creator's reference goes to the picture or is dropped.
      if (entry && !item.shown) entry->Release();
      // Trimming frees some of these entries, so afterwards the pointers may only be compared with
      // null, and dereferenced only if their key is still found.
      entries.push_back(entry);
    }
    TLogCapture log(kLogWarning);
    manager->TrimTextureCache();
    EXPECT_EQ(log.Count("Cache contains empty entry!"), c.warnings) << c.name;
    int32_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      TString key = TString(u"key") + TString(std::u16string(1, static_cast<char16_t>(u'a' + i)));
      bool present = manager->FindCachedTexture(key) != nullptr;
      EXPECT_EQ(present, c.kept[i] && entries[i] != nullptr) << c.name << " entry " << i;
      kept += c.kept[i];
      // This gives back the reference that stood for the picture. The lookup above took none, so
      // one release is enough.
      if (present && c.oldestFirst[i].shown) entries[i]->Release();
    }
    EXPECT_EQ(manager->GetCachedTextureCount(), kept) << c.name;
    // The age list has to shrink together with the key lookup; the null element must leave both.
    EXPECT_EQ(manager->ageList.size(), static_cast<size_t>(kept)) << c.name;
  }
}

TEST_F(TextureCache, KeysReferencesAndBytes) {
  Make();
  TTextureEntry* entry = FakeEntry(3);
  manager->AddCachedTexture(u"Pictures\\a.png", entry);
  manager->AddCachedTexture(u"Pictures\\a.png", entry);
  // One reference is the creator's and one the cache's. The second add of the same key must change
  // neither the count nor the byte sum.
  EXPECT_EQ(entry->GetRefCount(), 2) << "a key added twice took two references";
  EXPECT_EQ(manager->cachedBytes, 3 * kMB);
  EXPECT_EQ(manager->GetCachedTextureCount(), 1);
  // The creator's reference is still held, so all 3 MB count as used and none as idle.
  EXPECT_EQ(manager->GetUsedCacheBytes(), 3 * kMB);
  EXPECT_EQ(manager->GetIdleCacheBytes(), 0);

  // A key that differs only in case is neither found nor added.
  EXPECT_EQ(manager->FindCachedTexture(u"PICTURES\\A.PNG"), nullptr);
  EXPECT_EQ(manager->FindCachedTexture(u"Pictures\\a.png"), entry);
  TTextureEntry* other = FakeEntry(1);
  manager->AddCachedTexture(u"PICTURES\\A.PNG", other);
  EXPECT_EQ(other->GetRefCount(), 1) << "a reference the cache can never drop";
  EXPECT_EQ(manager->GetCachedTextureCount(), 1);
  EXPECT_EQ(manager->cachedBytes, 3 * kMB);
  // The refused add left the creator as the only owner, so the test has to free this entry itself.
  manager->FreeTextureEntry(other);

  // Only the cache's reference is left now, which moves the 3 MB from used to idle.
  entry->Release();
  EXPECT_EQ(manager->GetIdleCacheBytes(), 3 * kMB);
  EXPECT_EQ(manager->GetUsedCacheBytes(), 0);
  // Removal finds the key without regard to case and frees the idle entry.
  const size_t living = GetTextureEntries().size();
  // An unknown key gives false and must not disturb the entry that is there.
  EXPECT_FALSE(manager->RemoveCachedTexture(u"Pictures\\b.png"));
  EXPECT_TRUE(manager->RemoveCachedTexture(u"PICTURES\\A.PNG"));
  EXPECT_EQ(GetTextureEntries().size(), living - 1);
  EXPECT_EQ(manager->GetCachedTextureCount(), 0);
  EXPECT_TRUE(manager->ageList.empty());
  EXPECT_EQ(manager->cachedBytes, 0);

  // A shown entry survives its removal from the cache.
  TTextureEntry* shown = FakeEntry(1);
  manager->AddCachedTexture(u"shown", shown);
  // Removal drops the cache's reference only: the count goes from 2 to 1 and the pointer stays
  // valid.
  EXPECT_TRUE(manager->RemoveCachedTexture(u"shown"));
  EXPECT_EQ(shown->GetRefCount(), 1);
  manager->FreeTextureEntry(shown);

  // Byte sums beyond the int32 range saturate.
  TTextureEntry* huge1 = FakeEntry(1500);
  // Each entry's 1572864000 bytes fit an int32, so only their sum of 3145728000 passes INT32_MAX.
  // The 64-bit `cachedBytes` keeps the true sum while the getter clamps it.
  TTextureEntry* huge2 = FakeEntry(1500);
  manager->AddCachedTexture(u"huge1", huge1);
  manager->AddCachedTexture(u"huge2", huge2);
  huge1->Release();
  huge2->Release();
  EXPECT_EQ(manager->cachedBytes, 3000 * kMB);
  EXPECT_EQ(manager->GetIdleCacheBytes(), INT32_MAX);
}

TEST_F(TextureCache, EntriesMadeFromPixelsAreCountedAsAdded) {
  Make();
  std::vector<uint8_t> picture = MakePicture(32, 16, 4);
  TTextureEntry* entry = nullptr;
  // The 128 is the length of a row in bytes, 32 * 4. The entry's byte size comes from its texels
  // here, 32 * 16 * 4 = 2048, and must reach the cache sums unchanged.
  ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), 32, 16, 4, 128, false));
  manager->AddCachedTexture(u"p", entry);
  entry->Release();
  EXPECT_EQ(manager->cachedBytes, 32 * 16 * 4);
  EXPECT_EQ(manager->GetIdleCacheBytes(), 32 * 16 * 4);
  EXPECT_TRUE(manager->RemoveCachedTexture(u"p"));
  // Removing the idle entry frees it, and that has to release the texture of its page too.
  for (auto& page : GetTexturePages()) EXPECT_EQ(page->texture, nullptr);
}

TEST_F(TextureCache, Preallocation) {
  Make();
  // Counts of zero and below are ignored: they neither set the flag nor add a page.
  manager->PreallocateTexturePages(0);
  manager->PreallocateTexturePages(-4);
  EXPECT_FALSE(manager->pagesPreallocated);
  EXPECT_EQ(GetTexturePageCount(), 0);
  manager->PreallocateTexturePages(2);
  EXPECT_TRUE(manager->pagesPreallocated);
  ASSERT_EQ(GetTexturePageCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    const TTexturePage& page = *GetTexturePages()[static_cast<size_t>(i)];
    EXPECT_EQ(page.usedArea, 0);
    EXPECT_EQ(page.channels, 4);
    EXPECT_EQ(page.textureWidth, 2048);
    ASSERT_NE(PageTexture(i), nullptr);
    EXPECT_EQ(PageTexture(i)->width, 2048);
  }
  // A picture takes a page of its own, not a preallocated one.
  std::vector<uint8_t> picture = MakePicture(8, 8, 4);
  TTextureEntry* entry = nullptr;
  ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), 8, 8, 4, 32, false));
  // Slots 0 and 1 hold the preallocated textures, so the new page gets index 2.
  EXPECT_EQ(entry->tiles[0].pageIndex, 2);
  manager->FreeTextureEntry(entry);
}

TEST_F(TextureCache, ClearingFreesEveryEntryWhateverItsReferences) {
  Make();
  std::vector<uint8_t> picture = MakePicture(16, 16, 4);
  const size_t living = GetTextureEntries().size();
  for (int i = 0; i < 3; ++i) {
    TTextureEntry* entry = nullptr;
    ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), 16, 16, 4, 64, false));
    // The creator's reference is deliberately not released, so each entry goes into the clearing
    // with two.
    manager->AddCachedTexture(TString(u"k") + TString(std::u16string(1, static_cast<char16_t>(u'0' + i))), entry);
  }
  EXPECT_EQ(GetTextureEntries().size(), living + 3);
  // Clearing ignores the reference counts, so no pointer to a cached entry may be used after this
  // call.
  manager->ClearTextureCache();
  EXPECT_EQ(GetTextureEntries().size(), living);
  EXPECT_EQ(manager->GetCachedTextureCount(), 0);
  EXPECT_EQ(manager->cachedBytes, 0);
  for (auto& page : GetTexturePages()) EXPECT_EQ(page->texture, nullptr);
}

TEST_F(TextureCache, SupersampledEntriesWaitForTheNextFrame) {
  Make();
  std::vector<uint8_t> picture = MakePicture(20, 10, 3);
  TTextureEntry *a = nullptr, *b = nullptr, *blank = nullptr;
  EXPECT_TRUE(manager->CreateSupersampledTextureEntry(a, picture.data(), 20, 10, 3, 60, 0.5f));
  EXPECT_TRUE(manager->CreateSupersampledTextureEntry(b, picture.data(), 20, 10, 3, 60, 2.0f));
  // Without pixels there is nothing to upload: the call succeeds, but the entry is not queued and
  // stays without tiles. That is why three calls leave two waiting.
  EXPECT_TRUE(manager->CreateSupersampledTextureEntry(blank, nullptr, 20, 10, 4, 80, 2.0f));
  EXPECT_TRUE(a->tiles.empty());
  EXPECT_EQ(manager->GetPendingSupersampledCount(), 2);
  // Freeing a waiting entry drops its upload.
  manager->FreeTextureEntry(a);
  EXPECT_EQ(manager->GetPendingSupersampledCount(), 1);
  manager->ProcessSupersampledUploads();
  EXPECT_EQ(manager->GetPendingSupersampledCount(), 0);
  ASSERT_EQ(b->tiles.size(), 1u);
  const TTextureTile& tile = b->tiles[0];
  // The tile has the scaled size, 20 * 2 by 10 * 2. Its byte size counts four channels, although
  // the picture has three.
  EXPECT_EQ(tile.srcX1, 40);
  EXPECT_EQ(tile.srcY1, 20);
  EXPECT_EQ(tile.pageX1, 40);
  TRecordingTexture* texture = PageTexture(tile.pageIndex);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width, 40);
  EXPECT_EQ(texture->height, 20);
  EXPECT_EQ(b->byteSize, 40 * 20 * 4);
  EXPECT_EQ(device->Count("LoadShader"), 9) << "the seven built-ins, then revAA and textured";
  EXPECT_TRUE(blank->tiles.empty());
  manager->FreeTextureEntry(b);
  manager->FreeTextureEntry(blank);
}

TEST_F(TextureCache, SupersampledSizesAndThePlainFallback) {
  struct Case {
    const char* name;
    int32_t width, height;
    float scale;
    int32_t tileWidth, tileHeight;  // of the one tile
  };
  // In the first row 30 * 0.01 = 0.3 and 10 * 0.01 = 0.1 are both raised to 1. In the last, 2 *
  // 1500 = 3000 exceeds 2048, so the scale is not applied and the tile is 1500 x 8, not 750 x 4.
  const Case cases[] = {
      {"at least one texel", 30, 10, 0.01f, 1, 1},
      {"not a number", 30, 10, std::numeric_limits<float>::quiet_NaN(), 1, 1},
      // Twice the picture exceeds the 2048 limit: the entry is made plainly.
      {"too large to double", 1500, 8, 0.5f, 1500, 8},
  };
  for (const Case& c : cases) {
    Make();
    std::vector<uint8_t> picture = MakePicture(c.width, c.height, 4);
    TTextureEntry* entry = nullptr;
    EXPECT_TRUE(
        manager->CreateSupersampledTextureEntry(entry, picture.data(), c.width, c.height, 4, c.width * 4, c.scale));
    manager->ProcessSupersampledUploads();
    ASSERT_EQ(entry->tiles.size(), 1u) << c.name;
    EXPECT_EQ(entry->tiles[0].srcX1 - entry->tiles[0].srcX0, c.tileWidth) << c.name;
    EXPECT_EQ(entry->tiles[0].srcY1 - entry->tiles[0].srcY0, c.tileHeight) << c.name;
    manager->FreeTextureEntry(entry);
  }
}

}  // namespace

}  // namespace texture_cache_test

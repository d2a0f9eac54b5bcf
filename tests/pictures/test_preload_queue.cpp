// The preload queue with real workers on the recording device: the order of
// priorities and moves to the front, cancelling in every state, discarded
// pictures, waits for staging room, pausing, and the queue's destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "foundation/container/composed_file.h"
#include "foundation/platform/system_time.h"
#include "pictures/support/picture_io_fixture.h"
#include "pictures/support/preload_fixture.h"

namespace preload_queue_test {

namespace {

class Preload : public PictureTest {
 public:
  // One worker unless said otherwise; staging in KB.
  void Start(int32_t workers = 1, int64_t stagingKB = 1024) {
    TOptions options;
    options.preloadThreads = workers;
    options.preloadBufferKB = stagingKB;
    Make(options);
    queue = manager->GetPreloadQueue();
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(queue->GetWorkerCount(), workers);
    ASSERT_TRUE(queue->IsPaused()) << "a new queue waits for the game data";
  }
  std::unique_ptr<TPictureIO> Picture(const std::string& name, int32_t side, int32_t priority = -1) {
    if (!TempTree::Exists(tree.At(name))) WritePictureFile(tree.At(name), PatternImage(side, side, true, 3), false);
    auto picture = std::make_unique<TPictureIO>(Sprite(name), false);
    picture->SetPriority(priority);
    return picture;
  }
  static bool Is(TPictureIO& picture, TLoadState state) { return picture.GetLoadState() == state; }

  TDecodeRecorder recorder;
  TPreloadQueue* queue = nullptr;
};

TEST_F(Preload, PrioritiesDecideTheOrderAndMinusOneAtTheFrontGoesFirst) {
  Start();
  auto front = Picture("front.png", 8, -1);
  auto five = Picture("five.png", 8, 5);
  auto twoA = Picture("twoA.png", 8, 2);
  auto twoB = Picture("twoB.png", 8, 2);
  auto huge = Picture("huge.png", 8, 20000000);
  for (TPictureIO* p : {front.get(), five.get(), twoA.get(), twoB.get(), huge.get()}) queue->Enqueue(p);
  EXPECT_TRUE(Is(*twoB, TLoadState::Queued));
  queue->Resume();
  ASSERT_TRUE(WaitUntil([&] { return queue->GetDoneCount() == 5; }));
  const std::vector<std::string> expected = {"front.png", "twoA.png", "twoB.png", "five.png", "huge.png"};
  EXPECT_EQ(recorder.Order(), expected);

  EXPECT_EQ(TPictureIO::UploadPreloadedPictures(), 5);
  // Each texture's creation is a picture section named after its file.
  std::vector<std::string> created = recorder.Created();
  std::sort(created.begin(), created.end());
  EXPECT_EQ(created, (std::vector<std::string>{"1 create five.png", "1 create front.png", "1 create huge.png",
                                               "1 create twoA.png", "1 create twoB.png"}));
  for (TPictureIO* p : {front.get(), five.get(), twoA.get(), twoB.get(), huge.get()}) {
    EXPECT_TRUE(Is(*p, TLoadState::Finished));
    EXPECT_NE(p->GetTextureEntry(), nullptr);
    EXPECT_EQ(p->GetPixels(), nullptr);
  }
  EXPECT_EQ(queue->GetWorker(0)->GetStagedCount(), 0u);

  // A picture with a texture, or one whose texture is cached, is not queued.
  queue->Enqueue(five.get());
  auto again = Picture("five.png", 8);
  queue->Enqueue(again.get());
  EXPECT_EQ(queue->GetPendingCount(), 0u);
  EXPECT_EQ(again->GetTextureEntry(), five->GetTextureEntry());
}

TEST_F(Preload, TheLastMovedToTheFrontIsTakenFirst) {
  Start();
  auto a = Picture("a.png", 8, 3), b = Picture("b.png", 8, 4), c = Picture("c.png", 8, 5);
  for (TPictureIO* p : {a.get(), b.get(), c.get()}) queue->Enqueue(p);
  queue->MoveToFront(c.get());
  queue->MoveToFront(b.get());
  EXPECT_EQ(b->GetPriority(), -2);
  EXPECT_EQ(c->GetPriority(), -2);
  queue->Resume();
  ASSERT_TRUE(WaitUntil([&] { return queue->GetDoneCount() == 3; }));
  EXPECT_EQ(recorder.Order(), (std::vector<std::string>{"b.png", "c.png", "a.png"}));

  // EnqueueAll gives every picture priority 999.
  auto d = Picture("d.png", 8, 1), e = Picture("e.png", 8, 1);
  queue->EnqueueAll({d.get(), e.get()});
  EXPECT_EQ(d->GetPriority(), 999);
  ASSERT_TRUE(WaitUntil([&] { return queue->GetDoneCount() == 5; }));
  TPictureIO::UploadPreloadedPictures();
  EXPECT_NE(e->GetTextureEntry(), nullptr);
}

TEST_F(Preload, PicturesQueuedWhilePausedAreDecodedAfterResume) {
  Start(2);
  auto a = Picture("a.png", 8), b = Picture("b.png", 8), c = Picture("c.png", 8);
  for (TPictureIO* p : {a.get(), b.get(), c.get()}) queue->Enqueue(p);
  // The workers wake for each post and find the queue paused.
  MilliSleep(60);
  EXPECT_TRUE(recorder.Order().empty());
  EXPECT_EQ(queue->GetPendingCount(), 3u);
  queue->Resume();
  ASSERT_TRUE(WaitUntil([&] { return queue->GetDoneCount() == 3; })) << "pending " << queue->GetPendingCount();
}

TEST_F(Preload, CancellingAQueuedPictureFinishesItWithoutDecoding) {
  Start();
  auto a = Picture("a.png", 8), b = Picture("b.png", 8);
  queue->Enqueue(a.get());
  queue->Enqueue(b.get());
  queue->Cancel(a.get());
  EXPECT_TRUE(Is(*a, TLoadState::Finished));
  queue->Resume();
  ASSERT_TRUE(WaitUntil([&] { return queue->GetDoneCount() == 1; }));
  MilliSleep(20);
  EXPECT_EQ(recorder.Order(), std::vector<std::string>{"b.png"});

  // Drawn later, a picture the loader gave up loads at once.
  EXPECT_TRUE(a->WaitForTexture(0));
  EXPECT_TRUE(Is(*a, TLoadState::Idle));
}

// A container index read on another thread resets the finished pictures;
// one that lands right after the upload a draw waits for leaves the picture
// Idle, with its texture, and the wait must end there.
TEST_F(Preload, ADrawWaitingForAWorkerEndsWhenAResetFollowsTheUpload) {
  Start();
  queue->Resume();
  auto a = Picture("a.png", 8);
  // Loaded once at once, so that the reset knows it, then let go.
  ASSERT_TRUE(a->WaitForTexture(0));
  manager->RemoveCachedTexture(a->GetCacheKey());
  a->ReleaseTexture();
  recorder.Close("a.png");
  queue->Enqueue(a.get());
  ASSERT_TRUE(WaitUntil([&] { return recorder.Held(); }));
  recorder.AfterEachCreate([&] { TPictureIO::ResetAllPictures(); });
  std::thread opener([&] {
    MilliSleep(30);
    recorder.Open();
  });
  const bool shown = a->WaitForTexture(0);
  opener.join();
  recorder.AfterEachCreate({});
  EXPECT_TRUE(shown);
  EXPECT_TRUE(Is(*a, TLoadState::Idle));
  EXPECT_EQ(recorder.Created().size(), 1u) << "the worker's pixels made the texture";
}

TEST_F(Preload, CancellingADecodingPictureWaitsForTheWorker) {
  Start();
  auto gated = Picture("gated.png", 16);
  recorder.Close("gated");
  queue->Resume();
  queue->Enqueue(gated.get());
  ASSERT_TRUE(WaitUntil([&] { return recorder.Held(); }));
  EXPECT_TRUE(Is(*gated, TLoadState::Decoding));
  EXPECT_EQ(queue->GetDecodingCount(), 1u);
  EXPECT_EQ(queue->GetPendingCount(), 0u);
  std::atomic<bool> opened{false};
  std::thread opener([&] {
    MilliSleep(80);
    opened.store(true);
    recorder.Open();
  });
  queue->Cancel(gated.get());
  EXPECT_TRUE(opened.load()) << "Cancel returned while the worker still decoded";
  opener.join();
  EXPECT_TRUE(Is(*gated, TLoadState::Finished));
  EXPECT_EQ(queue->GetDecodingCount(), 0u);
  EXPECT_EQ(queue->GetDoneCount(), 0u);
  EXPECT_EQ(queue->GetWorker(0)->GetStagedCount(), 0u);
  EXPECT_EQ(gated->GetPixels(), nullptr) << "no pixels left in the staging block";
  EXPECT_EQ(gated->GetPreloader(), nullptr);
}

TEST_F(Preload, ADiscardedFrameIsDeletedByTheNextTakeAllDecoded) {
  Start();
  bool deleted = false;
  auto* frame = new TTrackedPicture(Sprite("frame.png"), &deleted);
  WritePictureFile(tree.At("frame.png"), PatternImage(16, 16, true, 1), false);
  auto kept = Picture("kept.png", 8);
  recorder.Close("frame");
  queue->Resume();
  queue->Enqueue(frame);
  queue->Enqueue(kept.get());
  ASSERT_TRUE(WaitUntil([&] { return recorder.Held(); }));
  std::vector<TPictureIO*> frames = {frame, kept.get()};
  queue->CancelPictures(frames);
  EXPECT_EQ(frames, std::vector<TPictureIO*>{kept.get()}) << "only the decoding frame is handed over";
  EXPECT_TRUE(Is(*kept, TLoadState::Finished));
  EXPECT_EQ(queue->GetDiscardCount(), 1u);
  recorder.Open();
  ASSERT_TRUE(WaitUntil([&] { return queue->GetDoneCount() == 1; }));
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(queue->TakeAllDecoded().empty());
  EXPECT_TRUE(deleted);
  EXPECT_EQ(queue->GetDiscardCount(), 0u);
  EXPECT_EQ(queue->GetWorker(0)->GetStagedCount(), 0u);
}

// The frame loop's budget: a budget smaller than one texture still creates
// one a call, in the order decoded; a discarded frame before it goes.
TEST_F(Preload, ABudgetSpreadsTheTexturesOverCalls) {
  Start();
  bool deleted = false;
  auto* frame = new TTrackedPicture(Sprite("frame.png"), &deleted);
  WritePictureFile(tree.At("frame.png"), PatternImage(16, 16, true, 1), false);
  recorder.Close("frame");
  queue->Resume();
  queue->Enqueue(frame);
  ASSERT_TRUE(WaitUntil([&] { return recorder.Held(); }));
  std::vector<TPictureIO*> frames = {frame};
  queue->CancelPictures(frames);
  recorder.Open();
  ASSERT_TRUE(WaitUntil([&] { return queue->GetDoneCount() == 1; }));
  auto a = Picture("a.png", 8, 1), b = Picture("b.png", 8, 2), c = Picture("c.png", 8, 3);
  for (TPictureIO* p : {a.get(), b.get(), c.get()}) queue->Enqueue(p);
  ASSERT_TRUE(WaitUntil([&] { return queue->GetDoneCount() == 4; }));

  // What the next texture is predicted from: the first picture that is not
  // discarded.
  EXPECT_EQ(queue->NextDecodedBytes(), a->GetPixelBufferSize());
  EXPECT_GT(a->GetPixelBufferSize(), 0);
  EXPECT_EQ(TPictureIO::UploadPreloadedPictures(0), 1);
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(Is(*a, TLoadState::Finished));
  EXPECT_TRUE(Is(*b, TLoadState::Decoded));
  EXPECT_EQ(b->GetTextureEntry(), nullptr);
  EXPECT_EQ(TPictureIO::UploadPreloadedPictures(0), 1);
  EXPECT_TRUE(Is(*b, TLoadState::Finished));
  EXPECT_TRUE(Is(*c, TLoadState::Decoded));
  // A generous budget takes what is left; then there is nothing to do.
  EXPECT_EQ(TPictureIO::UploadPreloadedPictures(1000), 1);
  EXPECT_NE(c->GetTextureEntry(), nullptr);
  EXPECT_EQ(TPictureIO::UploadPreloadedPictures(0), 0);
  EXPECT_EQ(queue->NextDecodedBytes(), 0);
  EXPECT_EQ(queue->GetWorker(0)->GetStagedCount(), 0u);
}

TEST_F(Preload, ALargePictureWaitsUntilTheStagedOneIsUploaded) {
  Start(1, 16384);
  auto small = Picture("small.png", 1024);
  auto large = Picture("large.png", 2048);
  queue->Resume();
  queue->Enqueue(small.get());
  ASSERT_TRUE(WaitUntil([&] { return Is(*small, TLoadState::Decoded); }));
  queue->Enqueue(large.get());
  ASSERT_TRUE(WaitUntil([&] { return Is(*large, TLoadState::Decoding); }));
  MilliSleep(100);
  EXPECT_TRUE(Is(*large, TLoadState::Decoding)) << "16 MB do not fit behind 4 MB";
  EXPECT_EQ(recorder.Order(), std::vector<std::string>{"small.png"});

  EXPECT_EQ(TPictureIO::UploadPreloadedPictures(), 1);
  EXPECT_NE(small->GetTextureEntry(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Is(*large, TLoadState::Decoded); }));
  EXPECT_EQ(large->GetPixels(), queue->GetWorker(0)->GetStaging()->buffer.get()) << "back at the block's front";
  ASSERT_TRUE(large->WaitForTexture(0));
  EXPECT_EQ(large->GetTextureEntry()->width, 2048);
}

TEST_F(Preload, DestroyingTheQueueEndsAWorkerWaitingForRoom) {
  Start(1, 1024);
  auto first = Picture("first.png", 400);
  WritePictureFile(tree.At("second.png"), PatternImage(400, 400, true, 2), false);
  bool deleted = false;
  auto* second = new TTrackedPicture(Sprite("second.png"), &deleted);
  queue->Resume();
  queue->Enqueue(first.get());
  ASSERT_TRUE(WaitUntil([&] { return Is(*first, TLoadState::Decoded); }));
  queue->Enqueue(second);
  ASSERT_TRUE(WaitUntil([&] { return Is(*second, TLoadState::Decoding); }));
  MilliSleep(20);
  std::vector<TPictureIO*> frames = {second};
  queue->CancelPictures(frames);
  EXPECT_TRUE(frames.empty());
  // The destructor stops the worker, joins it and deletes what was discarded.
  manager.reset();
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(first->WaitForTexture(0)) << "no manager, no texture";
}

TEST_F(Preload, APictureCancelledAndQueuedAgainIsShown) {
  Start(1, 1024);
  auto first = Picture("first.png", 400);
  auto second = Picture("second.png", 400);
  queue->Resume();
  queue->Enqueue(first.get());
  ASSERT_TRUE(WaitUntil([&] { return Is(*first, TLoadState::Decoded); }));
  queue->Enqueue(second.get());
  ASSERT_TRUE(WaitUntil([&] { return Is(*second, TLoadState::Decoding); }));
  EXPECT_EQ(queue->GetDecodingCount(), 1u);
  // The worker waits for room and gives the cancelled picture up.
  queue->Cancel(second.get());
  EXPECT_TRUE(Is(*second, TLoadState::Finished));
  EXPECT_EQ(queue->GetDecodingCount(), 0u);
  EXPECT_TRUE(second->IsCancelRequested());
  EXPECT_EQ(recorder.Order(), std::vector<std::string>{"first.png"});

  queue->Enqueue(second.get());
  EXPECT_FALSE(second->IsCancelRequested());
  // It again has to wait for the first one's upload, and must not give up.
  MilliSleep(30);
  EXPECT_EQ(TPictureIO::UploadPreloadedPictures(), 1);
  ASSERT_TRUE(WaitUntil([&] { return Is(*second, TLoadState::Decoded); }));
  EXPECT_EQ(queue->GetDecodingCount(), 0u);
  ASSERT_TRUE(second->WaitForTexture(0));
  EXPECT_TRUE(Is(*second, TLoadState::Finished));
}

TEST_F(Preload, DrawingAPendingPictureLoadsItAtOnce) {
  Start();
  auto picture = Picture("p.png", 8);
  queue->Enqueue(picture.get());
  ASSERT_TRUE(picture->WaitForTexture(0));
  EXPECT_EQ(queue->GetPendingCount(), 0u);
  EXPECT_TRUE(Is(*picture, TLoadState::Idle));
  queue->Resume();
  MilliSleep(20);
  EXPECT_TRUE(recorder.Order().empty()) << "nothing was left for the worker";

  // A failed picture comes back without pixels and ends Finished.
  auto missing = std::make_unique<TPictureIO>(Sprite("missing.png"), false);
  queue->Enqueue(missing.get());
  ASSERT_TRUE(WaitUntil([&] { return queue->GetDoneCount() == 1; }));
  EXPECT_EQ(TPictureIO::UploadPreloadedPictures(), 1);
  EXPECT_TRUE(Is(*missing, TLoadState::Finished));
  EXPECT_TRUE(missing->HasFailed());
  EXPECT_FALSE(missing->WaitForTexture(0));
}

TEST_F(Preload, ResettingThePreloadRequestsDropsOnlyTheOnesNotYetStarted) {
  Start();
  auto gated = Picture("gated.png", 16);
  auto waiting = Picture("waiting.png", 8);
  auto later = Picture("later.png", 8);
  recorder.Close("gated");
  queue->Resume();
  queue->Enqueue(gated.get());
  ASSERT_TRUE(WaitUntil([&] { return recorder.Held(); }));
  queue->Enqueue(waiting.get());
  queue->Enqueue(later.get());
  ASSERT_EQ(queue->GetPendingCount(), 2u);

  // What a container that was missing and has now been read runs.
  ASSERT_TRUE(ComposedFileRecoveredHook);
  ComposedFileRecoveredHook();
  EXPECT_EQ(queue->GetPendingCount(), 0u);
  EXPECT_TRUE(Is(*waiting, TLoadState::Idle));
  EXPECT_TRUE(Is(*later, TLoadState::Idle));
  EXPECT_TRUE(Is(*gated, TLoadState::Decoding)) << "the started decode goes on";

  recorder.Open();
  ASSERT_TRUE(WaitUntil([&] { return queue->GetDoneCount() == 1; }));
  MilliSleep(30);
  EXPECT_EQ(recorder.Order(), std::vector<std::string>{"gated.png"});
  EXPECT_EQ(TPictureIO::UploadPreloadedPictures(), 1);
  EXPECT_NE(gated->GetTextureEntry(), nullptr);

  // A dropped picture asks again when it is next needed.
  queue->Enqueue(waiting.get());
  // A worker may take it at once.
  const TLoadState again = waiting->GetLoadState();
  EXPECT_TRUE(again == TLoadState::Queued || again == TLoadState::Decoding || again == TLoadState::Decoded);
  EXPECT_TRUE(waiting->WaitForTexture(0));
  EXPECT_TRUE(later->WaitForTexture(0));
}

}  // namespace

}  // namespace preload_queue_test

#pragma once
// What the preload tests share: the order in which workers decode (from the
// profiler samples they open on their lanes), a gate that holds a worker
// inside the decode of a chosen picture, and pictures that report their
// deletion.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/picture_io.h"

class TDecodeRecorder {
 public:
  // Switches the profiler on and observes it; the recorder must outlive the
  // workers.
  TDecodeRecorder();
  ~TDecodeRecorder();

  // File names (after the last backslash) in the order their decodes began.
  std::vector<std::string> Order();
  // "category create file" for each texture made from a decoded picture.
  std::vector<std::string> Created();
  // A worker that begins decoding a file whose name contains `part` waits
  // until Open().
  void Close(const std::string& part);
  void Open();
  // Whether a worker waits at the gate now.
  bool Held();
  // Runs on the main thread right after each texture made from a decoded
  // picture, the picture then finished.
  void AfterEachCreate(std::function<void()> f);

  static void Begin(int32_t category, std::string_view name, int32_t lane);
  static void End(int32_t category, int32_t lane);

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  std::vector<std::string> order_;
  std::vector<std::string> created_;
  std::string gate_;
  bool closed_ = false;
  bool held_ = false;
  bool inCreate_ = false;
  std::function<void()> afterCreate_;
};

class TTrackedPicture : public TPictureIO {
 public:
  TTrackedPicture(const TSprite& sprite, bool* deleted) : TPictureIO(sprite, false), deleted_(deleted) {}
  ~TTrackedPicture() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

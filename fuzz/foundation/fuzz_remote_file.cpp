// The editor's answers to the player's remote files: the input is a list of
// replies (a byte choosing the message id, a 16-bit length, the payload),
// sent by a stand-in editor on the loopback address before the player asks,
// so that Exchange meets them in that order, followed by an empty reply to
// each request the player makes. The player then asks whether a
// file exists, opens one and reads, seeks and reads again (ReadReplyNumber
// reads the open reply's numbers). A read never returns more than was asked
// for, and an open file's size is within what a file handle holds.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/io/file_handle.h"
#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "loopback_editor.h"

namespace fuzz_remote_file {

constexpr size_t kLargestInput = 32 * 1024;

constexpr uint32_t kIds[] = {MakeMessageId("OPEN"), MakeMessageId("READ"), MakeMessageId("EXIS"),
                             MakeMessageId("CLOS"), MakeMessageId("LSET"), MakeMessageId("LVAL")};

int gPeer = -1;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TLoopbackEditor* editor = [] {
    SetLogLevel(-1);
    auto* made = new TLoopbackEditor();
    if (!GetEditorLink().Connect("127.0.0.1", made->Port())) std::abort();
    gPeer = made->Accept();
    if (gPeer < 0) std::abort();
    SetNetworkFiles(true);
    return made;
  }();
  (void)editor;
  if (size > kLargestInput) return 0;
  TEditorLink& link = GetEditorLink();
  if (!link.IsConnected()) std::abort();

  std::string stream;
  for (size_t at = 0; at + 3 <= size;) {
    const uint32_t id = kIds[data[at] % (sizeof kIds / sizeof kIds[0])];
    const size_t length = std::min<size_t>(size_t(data[at + 1]) | (size_t(data[at + 2]) << 8), size - at - 3);
    stream += EncodeLinkHeader(id, uint32_t(length));
    stream.append(reinterpret_cast<const char*>(data) + at + 3, length);
    at += 3 + length;
  }
  // The player waits for its reply however long it takes: after the input's
  // replies, an empty one for each request in the order they are made, so
  // that every request finds one.
  for (uint32_t id : {MakeMessageId("EXIS"), MakeMessageId("OPEN"), MakeMessageId("READ"), MakeMessageId("READ"),
                      MakeMessageId("READ")}) {
    stream += EncodeLinkHeader(id, 0);
  }
  TLoopbackEditor::Write(gPeer, reinterpret_cast<const uint8_t*>(stream.data()), stream.size());

  ClearRemoteExistenceCache();
  FileExists(u"scenes/beach.png");
  {
    TFileHandle file;
    if (file.Open(u"data/item.bin", u"rb")) {
      if (!file.IsRemote() || file.GetSize() < 0 || file.GetSize() > INT32_MAX) __builtin_trap();
      std::vector<uint8_t> buffer(512);
      for (int32_t count : {7, 100, 512}) {
        const int32_t got = file.Read(buffer.data(), count);
        if (got < 0 || got > count) __builtin_trap();
        file.Seek(3, SEEK_SET);
      }
    }
  }
  // What is left of the replies goes, so the next input starts afresh.
  const size_t idleLimit = stream.size() / 8192 + 3;
  for (size_t idle = 0; idle < idleLimit && link.IsConnected();) {
    std::string payload;
    if (link.Receive(payload) == -1) ++idle;
  }
  TLoopbackEditor::Drain(gPeer);
  return 0;
}

}  // namespace fuzz_remote_file

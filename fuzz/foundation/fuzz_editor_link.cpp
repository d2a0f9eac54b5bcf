// The editor link's framing as the player receives it: the input is what
// the editor sends, through a real connection on the loopback address, into
// TEditorLink::Receive (and so TakeMessage). Every complete message must come
// out with its id and payload, in order; a length above the link's limit
// closes the link; nothing else may happen, whatever the bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "loopback_editor.h"

namespace {

// Kept below what the two sockets' buffers hold, so one thread can write
// all of it before the link reads.
constexpr size_t kLargestInput = 64 * 1024;

struct TFrame {
  uint32_t id = 0;
  std::string payload;
};

uint32_t Little32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TLoopbackEditor* editor = [] {
    SetLogLevel(-1);
    return new TLoopbackEditor();
  }();
  if (size > kLargestInput) return 0;

  // What the bytes hold, read as the framing describes it.
  std::vector<TFrame> frames;
  bool tooLong = false;
  size_t swallowed = 0;  // ids that Receive's int32 result reads as "none"
  for (size_t at = 0; size - at >= 8;) {
    const uint32_t length = Little32(data + at + 4);
    if (length > kMaxLinkMessageLength) {
      tooLong = true;
      break;
    }
    if (size - at - 8 < length) break;
    TFrame frame;
    frame.id = (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) |
               uint32_t(data[at + 3]);
    frame.payload.assign(reinterpret_cast<const char*>(data) + at + 8, length);
    if (int32_t(frame.id) == -1) ++swallowed;
    frames.push_back(std::move(frame));
    at += 8 + size_t(length);
  }

  int peer = -1;
  {
    TEditorLink link;
    if (!link.Connect("127.0.0.1", editor->Port())) std::abort();
    peer = editor->Accept();
    if (peer < 0) std::abort();
    TLoopbackEditor::Write(peer, data, size);
    // Each call reads at most one chunk from the socket.
    const size_t idleLimit = size / 8192 + 3 + swallowed;
    size_t next = 0;
    for (size_t idle = 0; idle < idleLimit && link.IsConnected();) {
      std::string payload;
      const int32_t id = link.Receive(payload);
      if (id == -1) {
        ++idle;
        continue;
      }
      while (next < frames.size() && int32_t(frames[next].id) == -1) ++next;
      if (next >= frames.size() || uint32_t(id) != frames[next].id || payload != frames[next].payload) {
        __builtin_trap();
      }
      ++next;
    }
    while (next < frames.size() && int32_t(frames[next].id) == -1) ++next;
    if (next != frames.size()) __builtin_trap();  // a complete message stayed inside
    if (tooLong == link.IsConnected()) __builtin_trap();
    // The editor's end goes first, by a reset, so that neither end keeps the
    // connection in TIME_WAIT: a minute of inputs, one connection each, would
    // otherwise use up the loopback's ports and the next connect would fail.
    const linger reset{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(peer);
  }
  return 0;
}

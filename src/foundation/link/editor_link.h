#pragma once
// TEditorLink: the TCP connection between the player and the editor, and
// TEditorLinkServer, the same protocol from the listening (editor's) side.
//
// Framing, the same in both directions: the id's four bytes with the first
// letter first, the payload length as unsigned 32-bit little-endian, then the
// payload. The one global link starts unconnected; while unconnected every
// send does nothing and Receive returns -1.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// Port on which the editor listens for the player.
constexpr int32_t kEditorLinkPort = 40001;
// A message that announces more payload than this closes the connection.
constexpr uint32_t kMaxLinkMessageLength = 64u << 20;

// "OPEN" -> 0x4F50454E: the first letter is the most significant byte.
constexpr uint32_t MakeMessageId(const char (&id)[5]) {
  return (uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) | (uint32_t(uint8_t(id[2])) << 8) |
         uint32_t(uint8_t(id[3]));
}

// The eight header bytes of a message.
std::string EncodeLinkHeader(uint32_t id, uint32_t length);

class TEditorLink {
 public:
  TEditorLink();
  ~TEditorLink();
  TEditorLink(const TEditorLink&) = delete;
  TEditorLink& operator=(const TEditorLink&) = delete;

  // Stores host and port and connects; true when connected. A failure is
  // logged at Info with the socket error text. A connect timeout that is
  // not negative bounds the wait for the peer's answer (milliseconds).
  bool Connect(const char* host, int32_t port, int connectTimeoutMs = -1);
  bool IsConnected() const;

  // Sends one message; the sender waits until all bytes are out. This form
  // logs nothing on failure: the log itself sends its lines through it.
  void Send(uint32_t id, const void* payload, uint32_t length);
  // As above, but a socket error is written to the log.
  void Send(uint32_t id, const std::string& payload);
  void SendId(uint32_t id);
  void SendData(uint32_t id, const void* data, int32_t length);

  // Closes the connection; the link is unconnected from then on.
  void Disconnect();

  // Pumps the socket, then takes out one complete message: returns its id and
  // sets payload, or -1 while no complete message is waiting. Takes no lock:
  // receivers hold ReceiveMutex, so a reply that one of them waits for is not
  // taken by another.
  int32_t Receive(std::string& payload);
  // Moves what the socket holds into the receive buffer. A broken connection
  // is reconnected once to the stored host and port; when that fails the
  // error is logged, the link is closed and the player's exit is requested
  // with status 0 (RequestPlayerExit).
  void Pump();
  // Waits up to timeoutMs for bytes from the editor; true when some are
  // buffered or readable.
  bool WaitForData(int timeoutMs);

  // Held by every receiver for its whole exchange (the debugger's poll and
  // stop, the remote files). Log lines never take it, so while the debugger
  // holds the game stopped other threads can still log.
  std::recursive_mutex& ReceiveMutex() { return receiveMutex_; }

  const std::string& Host() const { return host_; }
  int32_t Port() const { return port_; }

  // ---- frame profiler (frame_profiler.cpp), process-wide; every call
  // returns at once while profiling is off.
  // Category 1 pictures, 2 scripts, 3 drawing, 4 update. Lane -1 nests the
  // section on the main thread's stack; a lane of 0 or more records a flat
  // section of that lane from any thread.
  // Inline so that a section costs a flag test while profiling is off.
  static void BeginSample(int32_t category, std::string_view name, int32_t lane) {
    if (frameProfilingOn.load(std::memory_order_relaxed)) BeginSampleOn(category, name, lane);
  }
  static void EndSample(int32_t category, int32_t lane) {
    if (frameProfilingOn.load(std::memory_order_relaxed)) EndSampleOn(category, lane);
  }
  // Once per frame: sends "PFFR" with the frame's sections and starts the
  // next frame's measurement.
  static void SendFrameProfile();

 private:
  friend void SetFrameProfilingOn(bool on);
  friend bool IsFrameProfilingOn();
  static void BeginSampleOn(int32_t category, std::string_view name, int32_t lane);
  static void EndSampleOn(int32_t category, int32_t lane);
  static inline std::atomic<bool> frameProfilingOn{false};

  void CloseSocket();
  int SendAll(int fd, const void* data, size_t length);
  void SendFramed(uint32_t id, const void* payload, uint32_t length, bool logErrors);

  std::string receiveBuffer_;
  std::recursive_mutex sendMutex_;
  std::recursive_mutex receiveMutex_;
  std::atomic<int> socket_{-1};
  std::string host_;
  int32_t port_ = 0;
};

// The process's one editor link.
TEditorLink& GetEditorLink();

// Start-up switches the frame profiler on ("profile" set to "frame" with an
// editor host); switching it on starts the first frame's measurement,
// switching it off drops what was recorded.
void SetFrameProfilingOn(bool on);
bool IsFrameProfilingOn();
// Milliseconds from a performance-counter value to now.
double ElapsedMs(uint64_t counter);
// For tests: the profiler's counter and its ticks per second; null restores
// SDL's performance counter.
void SetProfilerCounter(uint64_t (*now)(), uint64_t ticksPerSecond);
// For tests: told of every begin, end and report while profiling is on,
// from the thread that calls them.
struct TProfilerObserver {
  void (*begin)(int32_t category, std::string_view name, int32_t lane) = nullptr;
  void (*end)(int32_t category, int32_t lane) = nullptr;
  void (*report)() = nullptr;
};
void SetProfilerObserver(const TProfilerObserver& observer);

// The listening end. The player never makes one; the editor side (and the
// tests, as a stand-in editor) do.
class TEditorLinkServer {
 public:
  TEditorLinkServer();
  ~TEditorLinkServer();
  TEditorLinkServer(const TEditorLinkServer&) = delete;
  TEditorLinkServer& operator=(const TEditorLinkServer&) = delete;

  // Binds and listens (backlog 32); true when listening.
  bool Listen(const char* host, int32_t port);
  // With a player: reads what it sent. Without: waits 300 ms, then tries one
  // accept without waiting.
  void Pump();
  // As TEditorLink::Receive. A message that stays incomplete for 100
  // consecutive checks empties the buffer so a broken stream cannot block.
  int32_t Receive(std::string& payload);
  void SendId(uint32_t id);
  void SendData(uint32_t id, const void* data, int32_t length);
  void Send(uint32_t id, const std::string& payload);
  // "a.b.c.d:port" of the connected player, or "getpeername failed".
  std::string PeerAddress() const;
  bool IsClientConnected() const { return clientConnected_; }
  // Drops the connected player (the tests use it to make the player reconnect).
  void DisconnectClient();

 private:
  std::string receiveBuffer_;
  int listenSocket_ = -1;
  // The editor's own thread accepts and reads while others send (the tests'
  // stand-in editors send from several threads).
  std::atomic<int> clientSocket_{-1};
  std::atomic<bool> clientConnected_{false};
  std::recursive_mutex mutex_;
  size_t stalledSize_ = 0;
  int stalledChecks_ = 0;
};

// The socket layer's text for an error status (an errno value, or -2 for a
// connection closed by the peer).
std::string LinkErrorText(int status);

// Writes the bytes to the log at Info, 50 a line: "%02x " for each byte, then
// the bytes as text with everything outside 0x20..0x7F shown as '.'.
void LogHexDump(const void* data, int32_t length);

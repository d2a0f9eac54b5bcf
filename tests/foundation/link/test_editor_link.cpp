/*
 * Tests both ends of the editor link over real loopback sockets, from the bytes of a header to the
 * loss of the connection. A message is a four-letter id, a four-byte length and the payload;
 * Receive returns the id of one whole message, or -1. RawListener plays the editor where exact
 * bytes or their timing matter, and TEditorLinkServer is tested against a real link and a bare
 * socket. The server moves only when it is called, so tests poll it in loops with a time limit.
 * The request for the player's exit is shared by the whole process, so the tests that use it clear
 * it before and after.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include "foundation/link/editor_link.h"
#include "foundation/link/link_peer.h"
#include "foundation/platform/process_globals.h"

namespace editor_link_test {

namespace {

constexpr uint32_t kPffr = MakeMessageId("PFFR");

// The first letter sits in the highest byte of the id, so 'L' (0x4C) leads 0x4C534554, and the
// header sends the letters in reading order. The length goes lowest byte first: 0x01020304 is sent
// as 04 03 02 01.
TEST(EditorLinkFraming, IdsAndHeaderBytes) {
  EXPECT_EQ(MakeMessageId("LSET"), 0x4C534554u);
  EXPECT_EQ(kPffr, 0x50464652u);
  // The size is passed because the literal holds zero bytes, at the first of which std::string
  // would otherwise stop.
  EXPECT_EQ(EncodeLinkHeader(kPffr, 5), std::string("PFFR\x05\x00\x00\x00", 8));
  EXPECT_EQ(EncodeLinkHeader(MakeMessageId("OPEN"), 0x01020304), std::string("OPEN\x04\x03\x02\x01", 8));
}

TEST(EditorLink, UnconnectedDoesNothing) {
  TEditorLink link;
  EXPECT_FALSE(link.IsConnected());
  link.Send(kPffr, "abc", 3);
  link.SendId(kPffr);
  std::string payload = "kept";
  EXPECT_EQ(link.Receive(payload), -1);
  // A Receive that has no message leaves the caller's string untouched.
  EXPECT_EQ(payload, "kept");
}

TEST(EditorLink, ConnectRefusedIsLogged) {
  TEditorLink link;
  // The helper has closed its socket again, so nothing listens on this port and the connect is
  // refused.
  const int port = FreeLoopbackPort();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(link.Connect("127.0.0.1", port));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("connection refused"), std::string::npos) << log;
  EXPECT_FALSE(link.IsConnected());
  testing::internal::CaptureStdout();
  // Names under .invalid are reserved and never resolve, so this fails at the look-up, before any
  // connect.
  EXPECT_FALSE(link.Connect("no-such-host.invalid", port));
  log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("host not found"), std::string::npos) << log;
}

// A signal (a child that ended, a timer) ends a blocking connect's wait but
// not the connect. The editor's full queue drops the first SYN, so that the
// connect waits for the one resent a second later; the signal comes meanwhile.
TEST(EditorLink, ASignalDuringTheConnectDoesNotFailIt) {
  RawListener editor(FreeLoopbackPort(), 0);
  ASSERT_TRUE(editor.ok()) << ListenFailure(editor.port());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(editor.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Linux keeps one completed connection even with a backlog of 0. This one takes that place and
  // is not accepted until later, which leaves the queue full for the link.
  const int queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct sigaction interrupt {
  }, before{};
  // The handler does nothing, but it has to exist: by default SIGUSR1 would end the process.
  interrupt.sa_handler = [](int) {};
  sigemptyset(&interrupt.sa_mask);
  interrupt.sa_flags = 0;  // no restart: the wait ends as under the player's handlers
  ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &before), 0);
  std::atomic<bool> connected{false};
  std::thread connecting([&] {
    TEditorLink link;
    connected = link.Connect("127.0.0.1", editor.port());
  });
  // Long enough for the thread to be waiting in its connect, and well short of the second after
  // which the SYN is sent again.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Sent to the connecting thread itself; a signal to the process could be taken by another thread
  // and interrupt nothing.
  pthread_kill(connecting.native_handle(), SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(editor.Accept());  // the queued one: room for the resent SYN
  connecting.join();
  sigaction(SIGUSR1, &before, nullptr);
  ::close(queued);
  EXPECT_TRUE(connected);
}

// Gives each test a connected pair on a port of its own. Connect returns once the system has
// queued the connection, so one thread can connect first and accept afterwards.
class LinkWithRawEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(editor.ok()) << ListenFailure(editor.port());
    ASSERT_TRUE(link.Connect("127.0.0.1", editor.port()));
    ASSERT_TRUE(editor.Accept());
  }
  RawListener editor{FreeLoopbackPort()};
  TEditorLink link;
};

TEST_F(LinkWithRawEditor, SendWritesIdLengthAndPayload) {
  EXPECT_TRUE(link.IsConnected());
  EXPECT_EQ(link.Host(), "127.0.0.1");
  EXPECT_EQ(link.Port(), editor.port());
  link.Send(kPffr, "hello", 5);
  // 8 bytes of header and 5 of payload.
  EXPECT_EQ(editor.Read(13), std::string("PFFR\x05\x00\x00\x00hello", 13));
  link.SendId(MakeMessageId("INIT"));
  // A message without payload still carries its length field, as four zero bytes.
  EXPECT_EQ(editor.Read(8), std::string("INIT\0\0\0\0", 8));
  std::string big(20000, 'b');
  link.Send(MakeMessageId("LOGM"), big);
  std::string wire = editor.Read(20008);
  ASSERT_EQ(wire.size(), 20008u);
  EXPECT_EQ(wire.substr(0, 8), EncodeLinkHeader(MakeMessageId("LOGM"), 20000));
  EXPECT_EQ(wire.substr(8), big);
}

TEST_F(LinkWithRawEditor, SplitAndJoinedMessages) {
  std::string payload;
  // The frame is 32 bytes, 8 of header and 24 of payload. The cuts fall after byte 5, inside the
  // length field, and after byte 15, when 7 payload bytes are there; the last 17 complete it.
  std::string msg = Frame("LSET", "main.lua;12;main.lua;40;");
  editor.Write(msg.substr(0, 5));
  EXPECT_EQ(ReceiveWithin(link, payload, 200), -1);  // header incomplete
  editor.Write(msg.substr(5, 10));
  EXPECT_EQ(ReceiveWithin(link, payload, 200), -1);  // payload incomplete
  editor.Write(msg.substr(15));
  EXPECT_EQ(ReceiveWithin(link, payload), int32_t(MakeMessageId("LSET")));
  EXPECT_EQ(payload, "main.lua;12;main.lua;40;");

  // Two messages and an empty one in one segment: one per call.
  editor.Write(Frame("LPAU", "") + Frame("CONS", "Down;13;") + Frame("EXIT", ""));
  EXPECT_EQ(ReceiveWithin(link, payload), int32_t(MakeMessageId("LPAU")));
  // The string still held the LSET text, so an empty message has to clear it.
  EXPECT_EQ(payload, "");
  EXPECT_EQ(ReceiveWithin(link, payload), int32_t(MakeMessageId("CONS")));
  EXPECT_EQ(payload, "Down;13;");
  EXPECT_EQ(ReceiveWithin(link, payload), int32_t(MakeMessageId("EXIT")));
  EXPECT_EQ(link.Receive(payload), -1);

  // A message longer than one read chunk arrives over several calls.
  std::string large(50000, '\0');
  // The pattern has a zero at every 256th byte, which shows that the payload is carried by its
  // length and not as text.
  for (size_t i = 0; i < large.size(); ++i) large[i] = char(i * 7);
  // The write ends before the link reads anything, so the socket buffers have to take all 50008
  // bytes.
  editor.Write(Frame("READ", large));
  EXPECT_EQ(ReceiveWithin(link, payload), int32_t(MakeMessageId("READ")));
  EXPECT_EQ(payload, large);
}

TEST_F(LinkWithRawEditor, OversizedLengthClosesTheLink) {
  // One byte over the limit. The claimed length alone closes the link; only two bytes of payload
  // ever follow.
  std::string header = EncodeLinkHeader(MakeMessageId("READ"), kMaxLinkMessageLength + 1);
  editor.Write(header + "xy");
  std::string payload;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReceiveWithin(link, payload, 500), -1);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(link.IsConnected());
  EXPECT_NE(log.find("closing the link"), std::string::npos) << log;
  // A message at the limit would be accepted: only the claim above it counts.
  EXPECT_EQ(link.Receive(payload), -1);
}

TEST_F(LinkWithRawEditor, ReconnectsWhenTheEditorComesBack) {
  std::string payload;
  // A partial message stays buffered across the reconnect.
  std::string msg = Frame("STRT", "go");
  // The id and two of the four length bytes.
  editor.Write(msg.substr(0, 6));
  EXPECT_EQ(ReceiveWithin(link, payload, 200), -1);
  editor.CloseClient();  // the editor drops the player but listens on
  EXPECT_EQ(ReceiveWithin(link, payload, 300), -1);
  // The listening socket still stands, so the link connects again from within its receive calls,
  // before the editor accepts.
  EXPECT_TRUE(link.IsConnected());
  ASSERT_TRUE(editor.Accept());
  // The last 4 bytes, two of the length and "go", come over the new connection and complete the
  // message begun on the old one.
  editor.Write(msg.substr(6));
  EXPECT_EQ(ReceiveWithin(link, payload), int32_t(MakeMessageId("STRT")));
  EXPECT_EQ(payload, "go");
  link.Send(kPffr, "x", 1);
  EXPECT_EQ(editor.Read(9), std::string("PFFR\x01\x00\x00\x00x", 9));
}

// The link does not end the process from inside whatever waited on it: it
// goes quiet and asks for the player's exit with status 0, which the frame
// loop carries out.
TEST(EditorLinkLoss, LosingTheEditorClosesTheLinkAndRequestsTheExit) {
  ClearPlayerExitRequest();
  // Takes the editor link's fixed port, unlike the tests above, so it fails while another program
  // holds that port.
  RawListener editor;
  TEditorLink link;
  ASSERT_TRUE(editor.ok());
  ASSERT_TRUE(link.Connect("127.0.0.1", kEditorLinkPort));
  ASSERT_TRUE(editor.Accept());
  std::string payload;
  // Still there: nothing is asked.
  EXPECT_EQ(ReceiveWithin(link, payload, 100), -1);
  EXPECT_FALSE(IsPlayerExitRequested());
  editor.CloseClient();
  // The listener has to go as well: with only the client closed, the link would connect again
  // instead of giving up.
  editor.StopListening();
  EXPECT_EQ(ReceiveWithin(link, payload, 2000), -1);
  EXPECT_FALSE(link.IsConnected());
  EXPECT_TRUE(IsPlayerExitRequested());
  EXPECT_EQ(PlayerExitStatus(), 0);
  // Quiet from then on: sends do nothing, receives answer at once.
  link.SendId(MakeMessageId("LOGM"));
  EXPECT_EQ(link.Receive(payload), -1);
  EXPECT_FALSE(link.WaitForData(1000));
  ClearPlayerExitRequest();
}

// The first request's status holds; a cleared request is gone.
TEST(EditorLinkLoss, TheFirstExitStatusHolds) {
  ClearPlayerExitRequest();
  EXPECT_FALSE(IsPlayerExitRequested());
  RequestPlayerExit(3);
  RequestPlayerExit(0);
  EXPECT_TRUE(IsPlayerExitRequested());
  EXPECT_EQ(PlayerExitStatus(), 3);
  ClearPlayerExitRequest();
  // After the clear a new request counts as the first. -1 is an ordinary status here, not a mark
  // for "none".
  RequestPlayerExit(-1);
  EXPECT_EQ(PlayerExitStatus(), -1);
  ClearPlayerExitRequest();
  EXPECT_FALSE(IsPlayerExitRequested());
}

TEST(EditorLinkServer, ServesAPlayer) {
  TEditorLinkServer server;
  const int port = FreeLoopbackPort();
  ASSERT_TRUE(server.Listen("127.0.0.1", port)) << ListenFailure(port);
  // With no client the address is this fixed text, not an empty string.
  EXPECT_EQ(server.PeerAddress(), "getpeername failed");
  TEditorLink link;
  ASSERT_TRUE(link.Connect("127.0.0.1", port));
  std::string payload;
  EXPECT_EQ(server.Receive(payload), -1);  // accepts on this pump
  ASSERT_TRUE(server.IsClientConnected());
  std::string peer = server.PeerAddress();
  EXPECT_EQ(peer.rfind("127.0.0.1:", 0), 0u) << peer;
  // The system picks the player's port, so the test only asks that something follows the colon.
  EXPECT_GT(peer.size(), std::string("127.0.0.1:").size());

  link.Send(MakeMessageId("INIT"), std::string());
  link.Send(MakeMessageId("LOGM"), std::string("line one"));
  int32_t id = -1;
  // Gives the bytes time to arrive: at most 300 tries, 2 ms apart.
  for (int i = 0; i < 300 && id == -1; ++i) {
    id = server.Receive(payload);
    if (id == -1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(id, int32_t(MakeMessageId("INIT")));
  EXPECT_EQ(server.Receive(payload), int32_t(MakeMessageId("LOGM")));
  EXPECT_EQ(payload, "line one");

  // The other direction, with both messages sent before the link reads: they have to come out one
  // by one and in order.
  server.Send(MakeMessageId("LSET"), "a.lua;3;");
  server.SendId(MakeMessageId("STRT"));
  EXPECT_EQ(ReceiveWithin(link, payload), int32_t(MakeMessageId("LSET")));
  EXPECT_EQ(payload, "a.lua;3;");
  EXPECT_EQ(ReceiveWithin(link, payload), int32_t(MakeMessageId("STRT")));
}

TEST(EditorLinkServer, StalledMessageIsDroppedAfterAHundredChecks) {
  TEditorLinkServer server;
  const int port = FreeLoopbackPort();
  ASSERT_TRUE(server.Listen("127.0.0.1", port)) << ListenFailure(port);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string payload;
  // This first call takes in the waiting client.
  server.Receive(payload);
  ASSERT_TRUE(server.IsClientConnected());
  // Announces 100 bytes, sends 10, never the rest.
  std::string lie = EncodeLinkHeader(MakeMessageId("PFFR"), 100) + std::string(10, 'z');
  ASSERT_EQ(::send(fd, lie.data(), lie.size(), 0), ssize_t(lie.size()));
  // Lets the header and the ten bytes arrive, so that the calls counted below all meet a message
  // that has begun.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int calls = 0;
  while (server.Receive(payload) == -1 && calls < 100) ++calls;
  // The loop calls Receive before it looks at the count, so the message has been checked 101 times
  // when calls stands at 100, and no call returned it.
  EXPECT_EQ(calls, 100);
  // Had the stalled message been kept, these 13 bytes would be taken for part of the 90 it still
  // lacks, and LOGM would never come out.
  std::string good = Frame("LOGM", "after");
  ASSERT_EQ(::send(fd, good.data(), good.size(), 0), ssize_t(good.size()));
  int32_t id = -1;
  for (int i = 0; i < 500 && id == -1; ++i) {
    id = server.Receive(payload);
    if (id == -1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(id, int32_t(MakeMessageId("LOGM")));
  EXPECT_EQ(payload, "after");

  ::close(fd);
  testing::internal::CaptureStdout();
  // The server learns that the client has closed only while it is pumped; this loop needs no
  // Receive for that.
  for (int i = 0; i < 100 && server.IsClientConnected(); ++i) {
    server.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(server.IsClientConnected());
  EXPECT_NE(log.find("disconnected"), std::string::npos) << log;
}

TEST(LogHexDump, FiftyBytesALine) {
  // 120 bytes make lines of 50, 50 and 20.
  std::string data(120, 'x');
  data[0] = 0x41;
  data[1] = 0x0A;
  // In the text column 0x7F is written as it is, while 0x0A and 0x80 become dots.
  data[2] = char(0x7F);
  data[3] = char(0x80);
  testing::internal::CaptureStdout();
  LogHexDump(data.data(), int32_t(data.size()));
  std::string log = testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  for (size_t start = 0, nl; (nl = log.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(log.substr(start, nl - start));
  ASSERT_EQ(lines.size(), 3u) << log;
  std::string first = "41 0a 7f 80 ";
  for (int i = 4; i < 50; ++i) first += "78 ";
  first += "A.\x7f." + std::string(46, 'x');
  // Searched for within the line, so the log may put text in front of the dump.
  EXPECT_NE(lines[0].find(first), std::string::npos) << lines[0];
  std::string last;
  for (int i = 0; i < 20; ++i) last += "78 ";
  last += std::string(20, 'x');
  // Compared at the very end of the line: the short line's text follows its 20 hex pairs directly,
  // with no padding up to the width of a full line.
  EXPECT_EQ(lines[2].substr(lines[2].size() - last.size()), last);
  // The comparison above sees only the end of the line; this one rules out a longer run of hex
  // before it.
  EXPECT_EQ(lines[2].find("78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78"), std::string::npos);
}

}  // namespace

}  // namespace editor_link_test

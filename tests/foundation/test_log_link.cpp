// The log's editor-link sink, against a stand-in editor on a free port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "support/capture_stdout.h"

namespace log_link_test {

namespace {

int32_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

struct Probe {
  TEditorLinkServer* editor;
  std::vector<std::string> events;
  std::string received;  // file bytes
  // What the editor holds right now.
  std::string Take() {
    // Taking drains the editor until Receive returns -1, so each event records just what arrived
    // since the event before it.
    std::string payload, all;
    int32_t id;
    while ((id = editor->Receive(payload)) != -1) {
      all += (id == static_cast<int32_t>(MakeMessageId("LOGM")) ? "LOGM:" : "other:") + payload + ";";
    }
    return all;
  }
};

// stdio calls this when the stream is flushed. Returning the full size reports all bytes as
// written.
ssize_t ProbeWrite(void* cookie, const char* data, size_t size) {
  auto* p = static_cast<Probe*>(cookie);
  p->received.append(data, size);
  p->events.push_back("file, editor got " + p->Take());
  return static_cast<ssize_t>(size);
}

TEST(LogLinkTest, LinesGoToTheEditorAsLogmBeforeTheFile) {
  TEditorLinkServer editor;
  int32_t port = FreePort();
  ASSERT_TRUE(editor.Listen("127.0.0.1", port));
  CaptureStdout out;
  TEditorLink& link = GetEditorLink();
  ASSERT_TRUE(link.Connect("127.0.0.1", port));
  for (int i = 0; i < 20 && !editor.IsClientConnected(); i++) editor.Pump();
  ASSERT_TRUE(editor.IsClientConnected());

  Probe probe{&editor, {}, {}};
  cookie_io_functions_t io = {};
  io.write = ProbeWrite;
  FILE* stream = fopencookie(&probe, "w", io);
  ASSERT_NE(stream, nullptr);
  // The buffer is static and large, and the stream fully buffered, so data reaches ProbeWrite only
  // through a flush and each flush shows up as one event.
  static char buffer[1 << 16];
  setvbuf(stream, buffer, _IOFBF, sizeof buffer);
  FILE* cell = stream;
  SetLogFile(&cell);
  SetLogHook([&](int32_t, const std::string&) { probe.events.push_back("hook, editor got " + probe.Take()); });

  Log(kLogWarning, u"caf\u00e9 %d", 1);
  Log(kLogInfo, u"second");
  SetLogHook(nullptr);
  // The log must let go of the stream before fclose ends its life.
  SetLogFile(nullptr);
  fclose(stream);
  out.Stop();

  // The payload is the UTF-8 line without its line end.
  std::string stdoutText = out.Text();
  size_t nl = stdoutText.find('\n');
  ASSERT_NE(nl, std::string::npos);
  std::string first = stdoutText.substr(0, nl);
  // Subtracting 2 more drops the newline between the lines and the one at the end.
  std::string second = stdoutText.substr(nl + 1, stdoutText.size() - nl - 2);
  EXPECT_NE(first.find(": caf\xc3\xa9 1"), std::string::npos);
  // The hook runs before anything has been sent. The info line has no hook event, and both lines
  // are with the editor before the file gets them.
  std::vector<std::string> expected = {
      "hook, editor got ",
      "file, editor got LOGM:" + first + ";",
      "file, editor got LOGM:" + second + ";",
  };
  EXPECT_EQ(probe.events, expected);
  EXPECT_EQ(probe.received, stdoutText);
}

}  // namespace

}  // namespace log_link_test

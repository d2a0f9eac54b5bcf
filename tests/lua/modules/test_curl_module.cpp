// The curl module on file:// fixtures and on a loopback HTTP server of the
// test: GET with the write and header functions, POST with fields and a
// header list, a 404, a callback that raises, escape and unescape.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "lua/modules/curl_module.h"
#include "lua/support/lua_session.h"
#include "support/temp_tree.h"

namespace {

// Answers each connection once: /missing with 404, /echo with the request
// as its body, anything else with "hello" and a header X-Test: yes.
class LoopbackServer {
 public:
  // Port 0 lets the system choose a free port, which getsockname then reads back. The socket
  // listens before the thread starts, so a client can connect as soon as the constructor returns.
  LoopbackServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The flag is set before the shutdown wakes a waiting accept, which then fails and ends Serve.
  // The join is needed because destroying a thread that is still joinable terminates the program.
  ~LoopbackServer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int Port() const { return port_; }

 private:
  // Takes one connection at a time: it reads a whole request, replies and closes.
  void Serve() {
    while (!stop_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      size_t bodyAt = std::string::npos;
      size_t wanted = 0;
      // A request may arrive in pieces, so reading goes on until the blank line and the announced
      // number of body bytes are there. Without a Content-Length, wanted stays 0 and the request
      // ends at the blank line. A client that closes early ends the loop too.
      while (true) {
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
        if (bodyAt == std::string::npos && (bodyAt = request.find("\r\n\r\n")) != std::string::npos) {
          // Steps over the four bytes of the blank line. A Content-Length counts only when it
          // stands before this point, so the same words inside a posted body are ignored; 16 is
          // the length of the name with its colon and space.
          bodyAt += 4;
          const size_t at = request.find("Content-Length: ");
          if (at != std::string::npos && at < bodyAt) wanted = std::stoul(request.substr(at + 16));
        }
        if (bodyAt != std::string::npos && request.size() >= bodyAt + wanted) break;
      }
      std::string status = "200 OK";
      std::string body = "hello";
      if (request.rfind("GET /missing", 0) == 0) {
        status = "404 Not Found";
        body = "gone";
      } else if (request.find(" /echo ") != std::string::npos) {
        body = request;
      }
      const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nX-Test: yes\r\nConnection: close\r\n\r\n" + body;
      // Without MSG_NOSIGNAL, a client that has already dropped the connection could end the whole
      // test process with SIGPIPE.
      send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(client);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class CurlModule : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenCurlModule(session.L());
    lua_pop(session.L(), 1);
    // fetch runs one transfer and joins its outcome as ok|message|code|status|body|headers, which
    // the tests compare by prefix or by search. The callbacks append each piece to their table and
    // return its length, which tells curl that all of it was taken. setup runs after these
    // defaults, so it can replace them.
    session.Eval(
        "function fetch(url, setup)\n"
        "  local c = curl.new()\n"
        "  local body, headers = {}, {}\n"
        "  c:setopt(curl.OPT_URL, url)\n"
        "  c:setopt(curl.OPT_WRITEDATA, body)\n"
        "  c:setopt(curl.OPT_WRITEFUNCTION, function(t, s) t[#t + 1] = s return #s end)\n"
        "  c:setopt(curl.OPT_HEADERDATA, headers)\n"
        "  c:setopt(curl.OPT_HEADERFUNCTION, function(t, s) t[#t + 1] = s return #s end)\n"
        "  if setup then setup(c) end\n"
        "  local ok, message, code = c:perform()\n"
        "  local status = c:getinfo(curl.INFO_RESPONSE_CODE)\n"
        "  c:close()\n"
        "  return tostring(ok) .. '|' .. tostring(message) .. '|' .. tostring(code) .. '|' .. tostring(status) ..\n"
        "         '|' .. table.concat(body) .. '|' .. table.concat(headers)\n"
        "end");
  }
  luatest::TLuaSession session{luatest::TSessionData::kEmptyGame};
};

TEST_F(CurlModule, FileUrls) {
  TempTree tree;
  tree.WriteFile("note.txt", "from a file");
  const std::string read = session.Expr("fetch('file://" + tree.At("note.txt") + "')");
  // A file has no response code, so the status reads 0; the 11 is the length of the text.
  EXPECT_EQ(read.rfind("true|nil|nil|0|from a file|Content-Length: 11\r\n", 0), 0u) << read;
  const std::string missing = session.Expr("fetch('file://" + tree.At("none.txt") + "')");
  EXPECT_EQ(missing.rfind("nil|", 0), 0u) << missing;
  EXPECT_NE(missing.find("|37|"), std::string::npos) << missing;  // CURLE_FILE_COULDNT_READ_FILE
}

TEST_F(CurlModule, HttpGetPostAndNotFound) {
  LoopbackServer server;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  const std::string get = session.Expr("fetch('" + base + "/hello')");
  EXPECT_EQ(get.rfind("true|nil|nil|200|hello|HTTP/1.1 200 OK", 0), 0u) << get;
  EXPECT_NE(get.find("X-Test: yes"), std::string::npos) << get;

  const std::string post = session.Expr("fetch('" + base +
                                        "/echo', function(c)\n"
                                        "  c:setopt(curl.OPT_POSTFIELDS, 'a=1&b=' .. curl.escape('x y'))\n"
                                        "  c:setopt(curl.OPT_HTTPHEADER, {'X-Game: Lighthouse'})\n"
                                        "  collectgarbage()\n"
                                        "end)");
  // The echoed body is the request itself, so this sees what curl really sent. The collection in
  // setup runs before perform, so the handle must keep the fields and the header list alive by
  // itself.
  EXPECT_EQ(post.rfind("true|nil|nil|200|POST /echo HTTP/1.1", 0), 0u) << post;
  EXPECT_NE(post.find("X-Game: Lighthouse"), std::string::npos) << post;
  // The bar after the fields is fetch's separator, so nothing may follow them in the body.
  EXPECT_NE(post.find("\r\n\r\na=1&b=x%20y|"), std::string::npos) << post;

  // A 404 is still a completed transfer: ok stays true and only the status tells.
  EXPECT_EQ(session.Expr("fetch('" + base + "/missing')").rfind("true|nil|nil|404|gone|", 0), 0u);
}

TEST_F(CurlModule, ARaisingCallbackEndsTheTransfer) {
  LoopbackServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/hello";
  // setup replaces fetch's own write function, and the script's error text must come back as
  // perform's message.
  const std::string result = session.Expr(
      "fetch('" + url + "', function(c) c:setopt(curl.OPT_WRITEFUNCTION, function() error('stop here') end) end)");
  EXPECT_EQ(result.rfind("nil|", 0), 0u) << result;
  EXPECT_NE(result.find("stop here"), std::string::npos) << result;
  EXPECT_NE(result.find("|23|"), std::string::npos) << result;  // CURLE_WRITE_ERROR
  // The state goes on as before.
  EXPECT_EQ(session.Expr("1 + 1"), "2");
}

TEST_F(CurlModule, EscapeUnescapeAndClosedHandles) {
  EXPECT_EQ(session.Expr("curl.escape('a b&c')"), "a%20b%26c");
  // Compared inside Lua, so the zero byte in the middle and what follows it count.
  EXPECT_EQ(session.Expr("curl.unescape('a%20b%00c') == 'a b\\0c'"), "true");
  // pcall answers false and then the message, and select(2, ...) keeps only the message.
  EXPECT_EQ(session.Eval("local c = curl.new() c:close() return select(2, pcall(c.perform, c))"),
            "curl handle is closed");
  EXPECT_EQ(session.Eval("return select(2, pcall(curl.new().setopt, curl.new(), curl.OPT_WRITEFUNCTION, 5))")
                    .find("function expected") != std::string::npos,
            true);
}

}  // namespace

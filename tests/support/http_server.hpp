#pragma once
// A small HTTP/1.1 server on the loopback address for tests of network clients. It listens on 127.0.0.1 at a
// port the system picks, answers each connection once (then closes it) with whatever the handler returns,
// and records every request. It owns its threads: dropping it stops them, including an answer that stalls.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vorlami::test {

struct HttpRequest {
  std::string method;
  std::string target;                                        // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  std::string body;

  // The first value of a header (name in any case); empty when absent.
  std::string header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length and Connection
  std::string body;
  // Content-Length: the body's size when unset; another value declares a length the body does not have (a
  // body cut short, or one running past it). With send_length false no length is sent and closing the
  // connection ends the body.
  std::optional<std::uint64_t> declared_length;
  bool send_length = true;
  // Waits this long before sending anything.
  std::chrono::milliseconds delay{0};
  // Sends the headers and this many bytes of the body, then nothing until the client leaves or the server
  // stops.
  std::optional<std::size_t> stall_after;
  // After the body, sends `trickle` again and again, `trickle_every` apart, until the client leaves or the
  // server stops: an endless body (no pause) or a slow drip.
  std::string trickle;
  std::chrono::milliseconds trickle_every{0};

  static HttpReply text(int status, std::string body);
  static HttpReply redirect(std::string location, int status = 302);
};

class LoopbackHttpServer {
 public:
  // Called on the connection's own thread, possibly for several connections at once.
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}" followed by the path.
  std::string url(std::string_view path = "") const;

  // The requests received so far, in order of arrival.
  std::vector<HttpRequest> requests() const;
  std::size_t request_count() const;
  // Answers later requests with another handler.
  void set_handler(Handler handler);

 private:
  void accept_loop();
  void serve(int fd);
  // Waits for the stop signal at most this long; true when the server is stopping.
  bool stopping_within(std::chrono::milliseconds wait) const;

  Handler handler_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // an eventfd, readable once the server stops
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::list<std::jthread> connections_;
  std::jthread acceptor_;
};

}  // namespace vorlami::test

#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 (a port of the system's choosing) for tests of code that downloads:
// each request gets the answer the test's handler builds, with any status, with or without a Content-Length,
// a body shorter or longer than announced, a redirect, or a stall part-way through. Every request is
// recorded. One connection per request (the answer closes it); each connection is served on a thread of its
// own, so a stalled answer does not hold up the next request. Dropping the server stops and joins every
// thread.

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
  std::string target;  // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The value of a header (names compared without case), or none.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string reason;  // empty: a standard phrase for the status
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The Content-Length sent: none sends the body's size. Larger than the body gives a short body.
  std::optional<std::uint64_t> content_length;
  // False sends no Content-Length: the body ends when the connection closes.
  bool send_length = true;
  // After this many body bytes, nothing more is sent and the connection stays open until the client goes
  // away or the server stops.
  std::optional<std::size_t> stall_after;
  // Sends the body in pieces of this many bytes with this pause between them (0: all at once).
  std::size_t piece = 0;
  std::chrono::milliseconds pause{0};

  static HttpResponse text(int status, std::string body);
  static HttpResponse redirect(std::string location, int status = 302);
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Starts listening at once; throws std::runtime_error when it cannot.
  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the path.
  std::string url(std::string_view path = "/") const;

  void set_handler(Handler handler);
  // Every request received so far, in arrival order.
  std::vector<HttpRequest> requests() const;
  std::size_t request_count() const;

 private:
  void accept_loop(std::stop_token stop);
  void serve(int fd, std::stop_token stop);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<HttpRequest> requests_;
  std::list<std::jthread> connections_;
  std::jthread acceptor_;
};

}  // namespace vorlami::test

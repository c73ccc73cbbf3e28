#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace vorlami::test {
namespace {

constexpr int kPollMs = 20;

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string standard_reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Waits until the socket is readable; false when stopping.
bool wait_readable(int fd, const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, kPollMs);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
  return false;
}

// Sends everything; false when the client went away or the server stops.
bool send_all(int fd, std::string_view data, const std::stop_token& stop) {
  while (!data.empty()) {
    if (stop.stop_requested()) return false;
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, kPollMs);
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one request: the head up to the blank line, then a body of its Content-Length.
std::optional<HttpRequest> read_request(int fd, const std::stop_token& stop) {
  std::string data;
  char buf[4096];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!wait_readable(fd, stop)) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    data.append(buf, static_cast<std::size_t>(n));
  }
  HttpRequest request;
  std::string_view head(data.data(), head_end);
  const auto first_end = head.find("\r\n");
  const std::string_view first = head.substr(0, first_end);
  const auto sp1 = first.find(' ');
  const auto sp2 = first.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos) return std::nullopt;
  request.method = std::string(first.substr(0, sp1));
  request.target = std::string(first.substr(sp1 + 1, sp2 == std::string_view::npos ? sp2 : sp2 - sp1 - 1));
  std::string_view rest =
      first_end == std::string_view::npos ? std::string_view() : head.substr(first_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                   std::string(trim(line.substr(colon + 1))));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  std::size_t length = 0;
  if (auto value = request.header("Content-Length")) {
    const auto [ptr, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
    if (ec != std::errc() || ptr != value->data() + value->size()) return std::nullopt;
  }
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    if (!wait_readable(fd, stop)) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    request.body.append(buf, static_cast<std::size_t>(n));
  }
  request.body.resize(std::min(request.body.size(), length));
  return request;
}

// Holds the connection open until the client closes it or the server stops.
void hold_open(int fd, const std::stop_token& stop) {
  char buf[512];
  while (wait_readable(fd, stop)) {
    if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

HttpResponse HttpResponse::text(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "text/plain");
  return r;
}

HttpResponse HttpResponse::redirect(std::string location, int status) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const std::string message = std::strerror(errno);
    ::close(listen_fd_);
    throw std::runtime_error("loopback server: " + message);
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::jthread([this](std::stop_token stop) { accept_loop(stop); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  acceptor_.request_stop();
  if (acceptor_.joinable()) acceptor_.join();
  std::list<std::jthread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& c : connections) c.request_stop();
  connections.clear();  // joins
  ::close(listen_fd_);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackHttpServer::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoopbackHttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void LoopbackHttpServer::accept_loop(std::stop_token stop) {
  while (wait_readable(listen_fd_, stop)) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd](std::stop_token conn_stop) {
      serve(fd, conn_stop);
      ::close(fd);
    });
  }
}

void LoopbackHttpServer::serve(int fd, std::stop_token stop) {
  auto request = read_request(fd, stop);
  if (!request) return;
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(*request);
    handler = handler_;
  }
  const HttpResponse response = handler ? handler(*request) : HttpResponse::text(404, "");
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     (response.reason.empty() ? standard_reason(response.status) : response.reason) + "\r\n";
  for (const auto& [key, value] : response.headers) head += key + ": " + value + "\r\n";
  if (response.send_length) {
    head +=
        "Content-Length: " + std::to_string(response.content_length.value_or(response.body.size())) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  if (!send_all(fd, head, stop)) return;

  std::string_view body = response.body;
  const bool stalls = response.stall_after && *response.stall_after < body.size();
  if (stalls) body = body.substr(0, *response.stall_after);
  const std::size_t piece = response.piece == 0 ? std::max<std::size_t>(body.size(), 1) : response.piece;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    if (at > 0 && response.pause.count() > 0) {
      const auto until = std::chrono::steady_clock::now() + response.pause;
      while (std::chrono::steady_clock::now() < until) {
        if (stop.stop_requested()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (!send_all(fd, body.substr(at, piece), stop)) return;
  }
  if (stalls || response.stall_after) {
    hold_open(fd, stop);
    return;
  }
  ::shutdown(fd, SHUT_WR);
  // Let the client read to the end before the socket closes.
  hold_open(fd, stop);
}

}  // namespace vorlami::test

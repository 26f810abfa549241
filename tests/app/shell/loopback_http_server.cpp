/*
 * A test HTTP server. The constructor binds a loopback socket on a kernel-chosen port and starts a
 * thread running serve, which accepts and answers one connection at a time. answer reads the
 * request head, records the path and copies its route under mutex_, then writes a reply shaped by
 * the HttpReply fields. The destructor sets stopping_, which serve checks at least every 50 ms and
 * pause every 10 ms, then joins the thread.
 */
#include "loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace bw::testing {

LoopbackHttpServer::LoopbackHttpServer() {
  // The zeroed address leaves the port at 0, so the kernel picks a free one, read back below with
  // getsockname.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_, 8) != 0) {
    // Throws before the thread is started.
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof(address);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, after port_ is known.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

void LoopbackHttpServer::route(const std::string& path, HttpReply reply) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(reply);
}

std::string LoopbackHttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LoopbackHttpServer::requested_paths() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void LoopbackHttpServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 50 ms timeout lets the loop notice stopping_ even when no client connects.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    ::close(connection);
  }
}

// Sleeps in 10 ms steps so a stop ends the wait early; a zero length returns !stopping_ at once.
bool LoopbackHttpServer::pause(std::chrono::milliseconds length) const {
  const auto until = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < until) {
    if (stopping_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stopping_;
}

void LoopbackHttpServer::answer(int connection) {
  std::string request;
  char buffer[4096];
  // Reads only up to the end of the head; any request body is ignored. A peer that closes first
  // gets no reply.
  while (request.find("\r\n\r\n") == std::string::npos) {
    auto got = ::recv(connection, buffer, sizeof(buffer), 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // The path lies between the first two spaces of the request line, for example "/a" in "GET /a
  // HTTP/1.1".
  auto start = request.find(' ') + 1;
  std::string path = request.substr(start, request.find(' ', start) - start);
  // An unrouted path gets 404 with an empty body.
  HttpReply reply{404, "", std::nullopt};
  {
    std::lock_guard lock(mutex_);
    requested_.push_back(path);
    // The reply is copied under the lock, so route() may change routes_ while a reply is being
    // sent.
    if (auto found = routes_.find(path); found != routes_.end()) reply = found->second;
  }
  if (!pause(reply.pause_before_reply)) return;
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Fixture\r\n";
  if (reply.header_filler_bytes > 0) {
    head += "X-Filler: " + std::string(reply.header_filler_bytes, 'a') + "\r\n";
  }
  // The announced length counts body plus filler even when cut_after shortens the body, so the
  // client sees a body that ends early.
  if (reply.status != 204 && reply.announce_length) {
    head += "Content-Length: " + std::to_string(reply.body.size() + reply.filler_bytes) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  std::string body = reply.cut_after ? reply.body.substr(0, *reply.cut_after) : reply.body;
  // Loops over partial writes; MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
  auto send_all = [connection](std::string_view bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      auto wrote = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) return false;
      sent += static_cast<std::size_t>(wrote);
    }
    return true;
  };
  // The byte-at-a-time mode wins over pieces and filler; neither this mode nor the piece mode
  // sends filler bytes.
  if (reply.pause_between_bytes.count() > 0) {
    if (!send_all(head)) return;
    for (char byte : body) {
      if (!send_all(std::string_view(&byte, 1)) || !pause(reply.pause_between_bytes)) return;
    }
    return;
  }
  if (reply.piece_bytes > 0) {
    const int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (!send_all(head)) return;
    for (std::size_t at = 0; at < body.size() && !stopping_; at += reply.piece_bytes) {
      if (!send_all(std::string_view(body).substr(at, reply.piece_bytes))) return;
      std::this_thread::sleep_for(reply.pause_between_pieces);
    }
    return;
  }
  if (!send_all(head + body)) return;
  // One 64 KiB buffer is reused; for example, 150000 filler bytes go out as 65536, 65536 and
  // 18928.
  const std::string filler(std::size_t{1} << 16, 'x');
  for (std::uint64_t left = reply.filler_bytes; left > 0 && !stopping_;) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, filler.size()));
    if (!send_all(std::string_view(filler).substr(0, piece))) return;
    left -= piece;
  }
}

}  // namespace bw::testing

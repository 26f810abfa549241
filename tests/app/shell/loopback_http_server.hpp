#pragma once
// A minimal HTTP/1.1 server on 127.0.0.1 for updater tests: fixed replies by path, one
// connection at a time, stopped and joined when the object dies.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bw::testing {

struct HttpReply {
  int status = 200;
  std::string body;
  // Announces the whole body but closes the connection after this many bytes.
  std::optional<std::size_t> cut_after{};
  // After `body`, this many bytes made as they are sent, so a huge body costs no memory.
  std::uint64_t filler_bytes = 0;
  // Without a length, the body ends where the connection closes.
  bool announce_length = true;
  // Waits this long before answering at all.
  std::chrono::milliseconds pause_before_reply{0};
  // Sends the body a byte at a time with this pause after each: a stalled service.
  std::chrono::milliseconds pause_between_bytes{0};
  // Sends the body in pieces of this many bytes, each its own segment, with a short pause
  // after each: a service that writes in tiny pieces.
  std::size_t piece_bytes = 0;
  std::chrono::microseconds pause_between_pieces{200};
  // A header of this many bytes before the others.
  std::size_t header_filler_bytes = 0;
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  void route(const std::string& path, HttpReply reply);
  std::string base_url() const;
  std::vector<std::string> requested_paths() const;

 private:
  void serve();
  void answer(int connection);
  // False when the server is stopping.
  bool pause(std::chrono::milliseconds length) const;

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, HttpReply> routes_;
  std::vector<std::string> requested_;
  std::thread thread_;
};

}  // namespace bw::testing

#pragma once
// An HTTP server on 127.0.0.1 that answers every request with a small page and keeps
// the requests' heads. It stops once no new connection came for a second, or before
// the first one for firstWaitMs (a launcher of another process needs time to start).
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/helpers/test_parent_window.h"

class CPageServer {
 public:
  explicit CPageServer(DWORD firstWaitMs = 1000) : firstWaitMs_(firstWaitMs) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 8);
  }
  ~CPageServer() {
    Stop();
    closesocket(listener_);
    WSACleanup();
  }
  CPageServer(const CPageServer&) = delete;
  CPageServer& operator=(const CPageServer&) = delete;

  std::string Url(const char* path) const {
    char url[128];
    snprintf(url, sizeof(url), "http://127.0.0.1:%d/%s", port_, path);
    return url;
  }
  void Start() {
    thread_ = std::thread([this] {
      Serve();
      done_ = true;
    });
  }
  // The heads received until the server went quiet.
  std::string Stop() {
    while (thread_.joinable()) {
      PumpMessages(100);  // a control of this thread works on its messages
      if (done_) thread_.join();
    }
    return requests_;
  }

 private:
  void Serve() {
    DWORD waitMs = firstWaitMs_;
    for (;;) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(listener_, &set);
      timeval wait = {static_cast<long>(waitMs / 1000), static_cast<long>(waitMs % 1000) * 1000};
      if (select(0, &set, nullptr, nullptr, &wait) <= 0) return;
      waitMs = 1000;
      SOCKET peer = accept(listener_, nullptr, nullptr);
      char buffer[4096];
      int n = recv(peer, buffer, sizeof(buffer) - 1, 0);
      if (n > 0) requests_.append(buffer, n);
      static const char kReply[] =
          "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\n\r\n<p>News</p>\r\n";
      send(peer, kReply, sizeof(kReply) - 1, 0);
      closesocket(peer);
    }
  }

  DWORD firstWaitMs_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::string requests_;
  std::atomic<bool> done_{false};
};

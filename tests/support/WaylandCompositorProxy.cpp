// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaylandCompositorProxy.h"

#include <poll.h>
#include <qpa/qplatformnativeinterface.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client-core.h>
#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// SCM_MAX_FD: the most descriptors one message can carry.
constexpr std::size_t MAX_FDS = 253;
// A message starts with the object's id and a word holding its size in bytes (upper half) and
// its opcode (lower half).
constexpr std::size_t HEADER_SIZE = 8;
// The events of xdg_toplevel in the order of xdg-shell.xml: configure, close, ...
constexpr std::uint32_t XDG_TOPLEVEL_CLOSE = 1;

struct Received {
  std::vector<char> bytes;
  std::vector<int> fds;
};

// Appends what the socket holds; false at its end or on an error.
bool receive(int socket, Received& into) {
  char data[4096];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MAX_FDS)];
  iovec part{data, sizeof data};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    const std::size_t first = into.fds.size();
    into.fds.resize(first + count);
    std::memcpy(into.fds.data() + first, CMSG_DATA(c), count * sizeof(int));
  }
  into.bytes.insert(into.bytes.end(), data, data + n);
  return true;
}

// Writes `size` bytes, the descriptors with the first of them, and closes this process's copies
// of the descriptors once they are sent.
bool send_all(int socket, const char* bytes, std::size_t size, std::vector<int>& fds) {
  while (size > 0) {
    iovec part{const_cast<char*>(bytes), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MAX_FDS)];
    if (!fds.empty()) {
      const std::size_t count = std::min(fds.size(), MAX_FDS);
      message.msg_control = control;
      message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
      cmsghdr* c = CMSG_FIRSTHDR(&message);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * count);
      std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * count);
    }
    const ssize_t n = sendmsg(socket, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    const std::size_t sent_fds = std::min(fds.size(), MAX_FDS);
    for (std::size_t i = 0; i < sent_fds; ++i) close(fds[i]);
    fds.erase(fds.begin(), fds.begin() + std::ptrdiff_t(sent_fds));
    bytes += n;
    size -= std::size_t(n);
  }
  return true;
}

// The length of the whole messages at the start of `bytes`.
std::size_t whole_messages(const std::vector<char>& bytes) {
  std::size_t whole = 0;
  while (bytes.size() - whole >= HEADER_SIZE) {
    std::uint32_t size_and_opcode;
    std::memcpy(&size_and_opcode, bytes.data() + whole + 4, sizeof size_and_opcode);
    const std::size_t size = size_and_opcode >> 16;
    if (size < HEADER_SIZE || bytes.size() - whole < size) break;
    whole += size;
  }
  return whole;
}

struct Proxy {
  int program;     // this side of the program's connection
  int compositor;  // the connection to the compositor
  int wake;        // an eventfd: the test has events to send
  std::mutex mutex;
  std::vector<char> events;  // whole messages, waiting for a gap between the compositor's

  // The program's requests, passed on unchanged.
  void pass_requests() {
    Received received;
    while (receive(program, received)) {
      if (!send_all(compositor, received.bytes.data(), received.bytes.size(), received.fds)) break;
      received.bytes.clear();
    }
    shutdown(compositor, SHUT_WR);
  }

  // The compositor's events, passed on whole, and the test's between two of them.
  void pass_events() {
    Received pending;
    pollfd watched[] = {{compositor, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
      if (poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (watched[0].revents != 0 && !receive(compositor, pending)) break;
      if (watched[1].revents & POLLIN) {
        std::uint64_t count;
        if (read(wake, &count, sizeof count) < 0 && errno != EAGAIN) break;
      }
      if (const std::size_t whole = whole_messages(pending.bytes); whole > 0) {
        if (!send_all(program, pending.bytes.data(), whole, pending.fds)) break;
        pending.bytes.erase(pending.bytes.begin(), pending.bytes.begin() + std::ptrdiff_t(whole));
      }
      if (!pending.bytes.empty()) continue;  // in the middle of one of the compositor's
      std::vector<char> own;
      {
        std::lock_guard lock(mutex);
        own.swap(events);
      }
      std::vector<int> no_fds;
      if (!own.empty() && !send_all(program, own.data(), own.size(), no_fds)) break;
    }
    shutdown(program, SHUT_WR);
  }
};

// Lives as long as the process: its threads pass messages until the end.
Proxy* proxy = nullptr;

int connect_to_compositor() {
  QByteArray path = qgetenv("WAYLAND_DISPLAY");
  if (path.isEmpty()) path = "wayland-0";
  if (!path.startsWith('/')) path = qgetenv("XDG_RUNTIME_DIR") + '/' + path;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::size_t(path.size()) >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(s);
    return -1;
  }
  return s;
}

}  // namespace

bool WaylandCompositorProxy::install() {
  if (proxy) return true;
  const int compositor = connect_to_compositor();
  if (compositor < 0) return false;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    close(compositor);
    return false;
  }
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  proxy = new Proxy{pair[1], compositor, wake, {}, {}};
  // libwayland-client takes an open connection from WAYLAND_SOCKET before WAYLAND_DISPLAY.
  qputenv("WAYLAND_SOCKET", QByteArray::number(pair[0]));
  std::thread([p = proxy] { p->pass_requests(); }).detach();
  std::thread([p = proxy] { p->pass_events(); }).detach();
  return true;
}

bool WaylandCompositorProxy::send_close(QWindow* window) {
  if (!proxy || !window) return false;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  void* toplevel = native ? native->nativeResourceForWindow("xdg_toplevel", window) : nullptr;
  auto* object = static_cast<wl_proxy*>(toplevel);
  if (!object || std::strcmp(wl_proxy_get_class(object), "xdg_toplevel") != 0) return false;
  // No arguments: the header alone.
  const std::uint32_t message[2] = {wl_proxy_get_id(object),
                                    std::uint32_t(HEADER_SIZE) << 16 | XDG_TOPLEVEL_CLOSE};
  {
    std::lock_guard lock(proxy->mutex);
    const auto* bytes = reinterpret_cast<const char*>(message);
    proxy->events.insert(proxy->events.end(), bytes, bytes + sizeof message);
  }
  const std::uint64_t one = 1;
  return write(proxy->wake, &one, sizeof one) == sizeof one;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaylandCompositorProxy.h"

#include <linux/sockios.h>
#include <poll.h>
#include <qpa/qplatformnativeinterface.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client-core.h>
#include <QByteArray>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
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
// Opcodes of wayland.xml that the frame callbacks' bookkeeping follows.
constexpr std::uint32_t DISPLAY_ID = 1;
constexpr std::uint32_t DISPLAY_GET_REGISTRY = 1;  // request
constexpr std::uint32_t DISPLAY_DELETE_ID = 1;     // event
constexpr std::uint32_t REGISTRY_BIND = 0;
constexpr std::uint32_t COMPOSITOR_CREATE_SURFACE = 0;
constexpr std::uint32_t SURFACE_DESTROY = 0;
constexpr std::uint32_t SURFACE_FRAME = 3;
constexpr std::uint32_t CALLBACK_DONE = 0;

std::uint32_t word(const char* at) {
  std::uint32_t w;
  std::memcpy(&w, at, sizeof w);
  return w;
}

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

// Qt 6.4's Wayland plugin destroys a window's pending frame callback on the UI thread when the
// window is hidden or destroyed, without the lock that its frame-callback thread takes to destroy
// the same callback when the compositor answers it: when both meet, libwayland aborts
// ("wl_proxy_unref: Assertion `proxy->refcount > 0' failed"). The proxy follows the frame
// callbacks the program asks for and, while a window goes, holds back their answers
// (wl_callback.done and the delete_id after it) until it has gone; see guard_window_teardown().
struct FrameCallbacks {
  std::set<std::uint32_t> registries, compositors, surfaces;
  std::set<std::uint32_t> pending;  // frame callbacks asked for and not yet answered

  // Follows one whole request of the program.
  void request(const char* m, std::size_t size) {
    const std::uint32_t object = word(m), opcode = word(m + 4) & 0xffff;
    const char* args = m + HEADER_SIZE;
    const std::size_t length = size - HEADER_SIZE;
    if (object == DISPLAY_ID && opcode == DISPLAY_GET_REGISTRY && length >= 4) {
      registries.insert(word(args));
    } else if (registries.count(object) && opcode == REGISTRY_BIND && length >= 8) {
      // name, interface (length with its NUL, padded to 4), version, new id
      const std::size_t text = word(args + 4), padded = (text + 3) & ~std::size_t(3);
      if (length >= 8 + padded + 8 && text > 0 &&
          std::string(args + 8, text - 1) == "wl_compositor")
        compositors.insert(word(args + 8 + padded + 4));
    } else if (compositors.count(object) && opcode == COMPOSITOR_CREATE_SURFACE && length >= 4) {
      surfaces.insert(word(args));
    } else if (surfaces.count(object) && opcode == SURFACE_FRAME && length >= 4) {
      pending.insert(word(args));
    } else if (surfaces.count(object) && opcode == SURFACE_DESTROY) {
      surfaces.erase(object);
    }
  }
  // Whether one whole event of the compositor answers a frame callback; an answered callback's
  // delete_id ends its bookkeeping.
  bool answers_frame(const char* m, std::size_t size) {
    const std::uint32_t object = word(m), opcode = word(m + 4) & 0xffff;
    if (opcode == CALLBACK_DONE && pending.count(object)) return true;
    if (object == DISPLAY_ID && opcode == DISPLAY_DELETE_ID && size >= HEADER_SIZE + 4)
      return pending.erase(word(m + HEADER_SIZE)) > 0;
    return false;
  }
};

struct Proxy {
  int program;     // this side of the program's connection
  int compositor;  // the connection to the compositor
  int wake;        // an eventfd: the test has events to send
  std::mutex mutex;
  std::vector<char> events;  // whole messages, waiting for a gap between the compositor's
  FrameCallbacks frames;
  bool holding = false;  // frame callbacks' answers wait in `held`
  std::vector<char> held;
  std::chrono::steady_clock::time_point held_since;

  // The program's requests, passed on unchanged.
  void pass_requests() {
    Received received;
    std::vector<char> unparsed;  // the start of a request whose rest has not come yet
    while (receive(program, received)) {
      unparsed.insert(unparsed.end(), received.bytes.begin(), received.bytes.end());
      const std::size_t whole = whole_messages(unparsed);
      {
        std::lock_guard lock(mutex);
        for (std::size_t at = 0; at < whole;) {
          const std::size_t size = word(unparsed.data() + at + 4) >> 16;
          frames.request(unparsed.data() + at, size);
          at += size;
        }
      }
      unparsed.erase(unparsed.begin(), unparsed.begin() + std::ptrdiff_t(whole));
      if (!send_all(compositor, received.bytes.data(), received.bytes.size(), received.fds)) break;
      received.bytes.clear();
    }
    shutdown(compositor, SHUT_WR);
  }

  // Moves the messages of `bytes[0, whole)` that may go now into `out`; answers of frame
  // callbacks wait in `held` while a window goes (a second at most, should it never end).
  void sort_events(const std::vector<char>& bytes, std::size_t whole, std::vector<char>& out) {
    std::lock_guard lock(mutex);
    if (holding && std::chrono::steady_clock::now() - held_since > std::chrono::seconds(1))
      release_locked();
    for (std::size_t at = 0; at < whole;) {
      const char* m = bytes.data() + at;
      const std::size_t size = word(m + 4) >> 16;
      const bool frame_answer = frames.answers_frame(m, size);
      std::vector<char>& to = holding && frame_answer ? held : out;
      to.insert(to.end(), m, m + size);
      at += size;
    }
  }
  void release_locked() {
    holding = false;
    events.insert(events.end(), held.begin(), held.end());
    held.clear();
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
        std::vector<char> now;
        sort_events(pending.bytes, whole, now);
        if (!send_all(program, now.data(), now.size(), pending.fds)) break;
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

bool wake_events_thread() {
  const std::uint64_t one = 1;
  return write(proxy->wake, &one, sizeof one) == sizeof one;
}

// Runs, on the UI thread, just before Qt takes down a window's Wayland surface: answers of
// frame callbacks wait at the proxy from now until the next turn of the event loop, and those
// already sent are left the time to be dispatched.
void hold_frame_answers() {
  {
    std::lock_guard lock(proxy->mutex);
    if (proxy->holding) return;
    proxy->holding = true;
    proxy->held_since = std::chrono::steady_clock::now();
  }
  // What the program has not read yet, it reads and dispatches on its frame-callback thread,
  // which the UI thread must not meet: wait until it has read everything (half a second at
  // most), then for the dispatch of the last of it.
  for (int waited = 0; waited < 500; ++waited) {
    int unread = 0;
    if (ioctl(proxy->program, SIOCOUTQ, &unread) != 0 || unread == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  QTimer::singleShot(0, [] {
    {
      std::lock_guard lock(proxy->mutex);
      proxy->release_locked();
    }
    wake_events_thread();
  });
}

// Sees every window's surface come and go.
class WindowTeardownGuard : public QObject {
 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::PlatformSurface || !object->isWindowType())
      return QObject::eventFilter(object, event);
    auto* window = static_cast<QWindow*>(object);
    switch (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()) {
      case QPlatformSurfaceEvent::SurfaceCreated:
        // Hiding takes the surface's role down at once, before any event tells.
        QObject::connect(
            window, &QWindow::visibleChanged, this,
            [](bool visible) {
              if (!visible) hold_frame_answers();
            },
            Qt::DirectConnection);
        break;
      case QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed:
        hold_frame_answers();
        break;
    }
    return QObject::eventFilter(object, event);
  }
};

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

void WaylandCompositorProxy::guard_window_teardown() {
  if (!proxy || !qApp) return;
  static auto* guard = new WindowTeardownGuard;
  qApp->installEventFilter(guard);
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
  return wake_events_thread();
}

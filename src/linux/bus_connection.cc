#include "linux/bus_connection.h"

#include <poll.h>
#include <time.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace linux_tray {

namespace {

// How long `new` may wait on the bus in all: the connection's set-up, the
// item's name, and the questions about the watcher's and the notification
// daemon's names, each of which a working bus answers within milliseconds.
const uint64_t kStartBudgetUs = 3 * 1000 * 1000;

// Serves the connection until the bus has answered its set-up (the
// authentication and Hello), or the deadline passes. sd-bus's own calls
// would wait for that without a bound.
int AwaitReady(sd_bus* bus, uint64_t deadline) {
  for (;;) {
    int r = sd_bus_is_ready(bus);
    if (r != 0) return r;
    r = sd_bus_process(bus, nullptr);
    if (r < 0) return r;
    if (r > 0) continue;
    const uint64_t now = MonotonicMicroseconds();
    if (now >= deadline) return -ETIMEDOUT;
    r = sd_bus_wait(bus, deadline - now);
    if (r < 0 && r != -EINTR) return r;
  }
}

// How long closing may wait for the bus to read the last of what was sent.
const int kGoodbyeMs = 250;

// Ends the sending side of the connection's socket and reads, and drops,
// what the bus still sends until it closes its side or the time is up.
// Closing a socket whose incoming data was left unread makes the kernel
// reset the bus's end, and the bus then drops what it had not yet read of
// ours: the answers to the last calls, which their callers would see as
// never answered.
void SayGoodbye(int fd) {
  if (fd < 0 || shutdown(fd, SHUT_WR) < 0) return;
  const uint64_t deadline = MonotonicMicroseconds() + kGoodbyeMs * 1000ull;
  char drop[16384];
  for (;;) {
    const uint64_t now = MonotonicMicroseconds();
    if (now >= deadline) return;
    struct pollfd in = {fd, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>((deadline - now + 999) / 1000));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t got = recv(fd, drop, sizeof(drop), MSG_DONTWAIT);
    if (got == 0) return;
    if (got < 0 && errno != EINTR && errno != EAGAIN) return;
  }
}

}  // namespace

uint64_t MonotonicMicroseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000ull + now.tv_nsec / 1000;
}

uint64_t StartDeadline() { return MonotonicMicroseconds() + kStartBudgetUs; }

int CallBefore(sd_bus* bus, sd_bus_message* call, uint64_t deadline,
               sd_bus_error* error, sd_bus_message** reply) {
  const uint64_t now = MonotonicMicroseconds();
  if (now >= deadline) return -ETIMEDOUT;
  return sd_bus_call(bus, call, deadline - now, error, reply);
}

std::unique_ptr<BusConnection> BusConnection::Open(uint64_t deadline,
                                                   std::string* error) {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_user(&bus);
  if (r < 0) {
    *error = std::string("no session bus could be reached (") + std::strerror(-r) +
             "); a tray needs the desktop's D-Bus session bus";
    return nullptr;
  }
  r = AwaitReady(bus, deadline);
  if (r < 0) {
    *error = std::string("the session bus did not answer (") + std::strerror(-r) +
             "); a tray needs the desktop's D-Bus session bus";
    // Closed without a flush, which would wait for the set-up again.
    sd_bus_close_unref(bus);
    return nullptr;
  }
  const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    *error = std::string("could not make an event descriptor (") +
             std::strerror(errno) + ")";
    sd_bus_flush_close_unref(bus);
    return nullptr;
  }
  return std::unique_ptr<BusConnection>(new BusConnection(bus, wakeFd));
}

BusConnection::~BusConnection() {
  Close();
  close(wakeFd_);
}

bool BusConnection::Start(std::function<void()> lost) {
  lost_ = std::move(lost);
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void BusConnection::Wake() {
  const uint64_t one = 1;
  // A full counter still wakes the thread, so a failed write loses nothing.
  ssize_t written = write(wakeFd_, &one, sizeof(one));
  (void)written;
}

void BusConnection::Close() {
  if (thread_.joinable()) {
    {
      auto lock = Lock();
      stopping_ = true;
    }
    Wake();
    thread_.join();
  }
  if (bus_ != nullptr) {
    sd_bus_flush(bus_);
    SayGoodbye(sd_bus_get_fd(bus_));
    sd_bus_close_unref(bus_);
    bus_ = nullptr;
  }
}

void BusConnection::RunDeferred(std::unique_lock<std::mutex>& lock) {
  std::vector<Work> work;
  work.swap(deferred_);
  std::vector<std::function<void()>> finish;
  lock.unlock();
  for (Work& step : work) finish.push_back(step());
  lock.lock();
  for (std::function<void()>& step : finish)
    if (step) step();
}

bool BusConnection::Dispatch(std::unique_lock<std::mutex>& lock) {
  // Every message already read is dispatched before waiting again, as
  // sd-bus may have buffered more than one; the JavaScript thread may take
  // the lock between any two, so that a peer's flood of calls never keeps
  // it waiting for more than one of them.
  for (;;) {
    const int r = sd_bus_process(bus_, nullptr);
    if (!deferred_.empty()) RunDeferred(lock);
    if (r < 0) return false;
    if (r == 0 || stopping_) return true;
    if (waiting_.load() > 0) {
      lock.unlock();
      while (waiting_.load() > 0) std::this_thread::yield();
      lock.lock();
      if (stopping_) return true;
    }
  }
}

void BusConnection::Serve() {
  for (;;) {
    struct pollfd fds[2] = {};
    uint64_t timeout = UINT64_MAX;
    uint64_t nowUs = 0;
    {
      auto lock = Lock();
      if (stopping_) return;
      if (!Dispatch(lock)) {
        lock.unlock();
        if (lost_) lost_();
        return;
      }
      if (stopping_) return;
      // The timer comes before the events are asked for, so that what it
      // queued is waited to be written.
      nowUs = MonotonicMicroseconds();
      uint64_t next = timer_ ? timer_(nowUs) : UINT64_MAX;
      // What the timer handed over is done now, off the lock, and the timer
      // asked again with what it brought; work it hands over then waits for
      // the next turn, which comes at once.
      if (!deferred_.empty()) {
        RunDeferred(lock);
        if (stopping_) return;
        nowUs = MonotonicMicroseconds();
        next = timer_ ? timer_(nowUs) : UINT64_MAX;
        if (!deferred_.empty()) next = nowUs;
      }
      fds[0].fd = sd_bus_get_fd(bus_);
      fds[0].events = static_cast<short>(sd_bus_get_events(bus_));
      sd_bus_get_timeout(bus_, &timeout);
      timeout = std::min(timeout, next);
    }
    fds[1].fd = wakeFd_;
    fds[1].events = POLLIN;
    int wait = -1;
    if (timeout != UINT64_MAX) {
      wait = timeout <= nowUs ? 0 : static_cast<int>((timeout - nowUs + 999) / 1000);
    }
    if (poll(fds, 2, wait) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      ssize_t got = read(wakeFd_, &count, sizeof(count));
      (void)got;
    }
  }
}

}  // namespace linux_tray

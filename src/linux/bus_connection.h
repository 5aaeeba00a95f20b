// One tray's own connection to the user's session bus and the thread that
// serves it.
//
// Each tray has a connection of its own: the watcher forgets an item when
// the item's connection goes, so closing the connection is how an icon is
// removed, and a process that ends in any way (SIGKILL included) leaves no
// item behind. The thread answers the host's calls even while JavaScript is
// busy; the tray's state is shared with the JavaScript thread under Lock().
#ifndef QUILLBOX_LINUX_BUS_CONNECTION_H_
#define QUILLBOX_LINUX_BUS_CONNECTION_H_

#include <systemd/sd-bus.h>

#include <cstdint>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linux_tray {

// The monotonic time, in microseconds, on the clock sd-bus's timeouts use.
uint64_t MonotonicMicroseconds();

// The time by which everything `new` waits for on the bus must be done: the
// bus answers its own calls at once, so one that has said nothing by then
// is stuck, and the JavaScript thread, which is the one waiting, gives up.
uint64_t StartDeadline();

// One method call and its reply, waiting no later than `deadline`: a
// negative errno (-ETIMEDOUT when it passed) with the bus's error, if it
// sent one, in *error. The connection must be ready (see Open), or sd-bus
// would wait for its set-up without a bound before the call's own timeout
// counts.
int CallBefore(sd_bus* bus, sd_bus_message* call, uint64_t deadline,
               sd_bus_error* error, sd_bus_message** reply);

class BusConnection {
 public:
  // Opens the session bus and waits, no later than `deadline`, until the
  // bus has taken the connection; null with the reason in *error when there
  // is none (no DBUS_SESSION_BUS_ADDRESS, nothing listening there, or a bus
  // that does not answer).
  static std::unique_ptr<BusConnection> Open(uint64_t deadline, std::string* error);
  ~BusConnection();

  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  sd_bus* bus() const { return bus_; }
  // Held by the thread while it dispatches, and by the JavaScript thread
  // while it changes what the handlers read or sends on the bus.
  // A thread waiting for it is let in between two messages (see Dispatch).
  std::unique_lock<std::mutex> Lock() {
    waiting_.fetch_add(1);
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.fetch_sub(1);
    return lock;
  }

  // Called on the thread, under the lock, each time it wakes, with the
  // monotonic time in microseconds; gives the time it wants to be called
  // again at the latest (UINT64_MAX for none). Set before Start; changes
  // made under the lock that move the time earlier are followed by Wake().
  void SetTimer(std::function<uint64_t(uint64_t now)> timer) { timer_ = std::move(timer); }

  // Work a handler hands over so that the lock is not held while it is
  // done: it runs on the thread without the lock, touching nothing the
  // JavaScript thread changes (a copy of what it needs, the call's message,
  // a message it builds), and gives what then runs under the lock, such as
  // sending the reply it built.
  using Work = std::function<std::function<void()>()>;
  // Called by a handler or the timer, on the thread, under the lock.
  void Defer(Work work) { deferred_.push_back(std::move(work)); }

  // Starts serving; `lost` is called on the thread, once, if the bus closes
  // the connection from its side.
  bool Start(std::function<void()> lost);
  // Tells the thread that something was queued to be sent.
  void Wake();
  // Ends the thread, sends what is queued and closes the connection, which
  // takes the connection's names and objects off the bus. Waits.
  void Close();

 private:
  BusConnection(sd_bus* bus, int wakeFd) : bus_(bus), wakeFd_(wakeFd) {}
  void Serve();
  // Dispatches what has come, letting go of the lock between messages and
  // for the work they deferred; false when the bus closed the connection.
  // Called with `lock` held, and returns with it held.
  bool Dispatch(std::unique_lock<std::mutex>& lock);
  void RunDeferred(std::unique_lock<std::mutex>& lock);

  sd_bus* bus_;
  int wakeFd_;
  std::mutex mutex_;
  // How many threads wait in Lock(): a mutex let go and taken straight back
  // would most often be taken back by the same thread.
  std::atomic<int> waiting_{0};
  std::thread thread_;
  bool stopping_ = false;
  std::function<void()> lost_;
  std::function<uint64_t(uint64_t)> timer_;
  std::vector<Work> deferred_;
};

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_BUS_CONNECTION_H_

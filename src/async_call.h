// The cross-thread call queue: any thread posts a closure, and the closure
// runs later, in posting order, on the thread that runs the libuv loop.
// Nothing here knows about trays or Windows.
#ifndef QUILLBOX_ASYNC_CALL_H_
#define QUILLBOX_ASYNC_CALL_H_

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <uv.h>

class async_queue {
 public:
  using closure = std::function<void()>;
  using handler_type = std::function<void(closure&)>;
  using signal_function = int (*)(uv_async_t*);

  // Binds a new async handle to `loop`. The handle starts unreferenced:
  // the loop is kept alive only between hold() and release(). `signal` is
  // the function that wakes the loop; it is uv_async_send except in tests
  // that need a signal to fail.
  async_queue(uv_loop_t* loop, handler_type handler,
              signal_function signal = uv_async_send);
  // A queue bound to no loop: it refuses every post.
  async_queue();
  ~async_queue();
  async_queue(const async_queue&) = delete;
  async_queue& operator=(const async_queue&) = delete;

  // Any thread. Appends the closure and wakes the loop. Returns 0, or -1
  // when the wake-up failed; the closure then stays queued and runs in the
  // next drain that a later successful post brings about. A queue without a
  // handle can run nothing: it returns -1 and drops the closure.
  int post(closure fn);

  // Loop thread. Runs every queued closure, including those posted while
  // the drain runs, in posting order.
  void drain();

  // Loop thread. While at least one hold is outstanding the handle is
  // referenced and keeps the loop alive.
  void hold();
  void release();

  // True when the handle could be bound to the loop.
  bool ready() const { return initialised; }

 private:
  static void on_async(uv_async_t* handle);

  uv_async_t* async_handle;
  std::mutex queue_mutex;
  std::deque<closure> pending;
  handler_type handler;
  signal_function signal;
  bool initialised = false;
  unsigned holds = 0;
};

// The module's one queue, on the host's main loop. It is made when the main
// environment loads the module, on the main thread, because binding a handle
// touches the loop, which belongs to that thread; a worker that loads the
// module first must not. Until then, and after stop(), queue() is a queue
// without a handle, whose posts are refused.
class node_async_call {
 public:
  // Main thread, once: binds the queue to `loop`.
  static void start(uv_loop_t* loop);
  // Main thread: closes the handle. No thread may post any more.
  static void stop();
  static async_queue& queue();

 private:
  static async_queue* current;
};

#endif  // QUILLBOX_ASYNC_CALL_H_

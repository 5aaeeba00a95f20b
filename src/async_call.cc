#include "async_call.h"

#include <cstdlib>
#include <utility>

async_queue::async_queue(uv_loop_t* loop, handler_type fn,
                         signal_function signal_fn)
    : async_handle(static_cast<uv_async_t*>(std::malloc(sizeof(uv_async_t)))),
      handler(std::move(fn)),
      signal(signal_fn) {
  if (async_handle == nullptr) return;
  if (uv_async_init(loop, async_handle, on_async) != 0) {
    // A handle that libuv refused is not part of any loop, so it can be
    // freed at once; post() then reports every closure as undeliverable.
    std::free(async_handle);
    async_handle = nullptr;
    return;
  }
  async_handle->data = this;
  initialised = true;
  // A loaded module alone must not keep the process running; the owners of
  // the work that will post here say when the loop has to stay up.
  uv_unref(reinterpret_cast<uv_handle_t*>(async_handle));
}

async_queue::~async_queue() {
  if (async_handle != nullptr) {
    // libuv still owns the block until the close callback runs.
    uv_close(reinterpret_cast<uv_handle_t*>(async_handle),
             [](uv_handle_t* handle) { std::free(handle); });
  }
  // The closures left in `pending` are destroyed unrun with the deque.
}

async_queue::async_queue() : async_handle(nullptr), signal(nullptr) {}

int async_queue::post(closure fn) {
  // Without a handle nothing would ever run the closure.
  if (!initialised) return -1;
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    pending.push_back(std::move(fn));
  }
  // Signalling outside the lock keeps a posting thread from ever waiting
  // behind the loop thread's wake-up.
  return signal(async_handle) == 0 ? 0 : -1;
}

void async_queue::drain() {
  std::unique_lock<std::mutex> lock(queue_mutex);
  while (!pending.empty()) {
    closure fn = std::move(pending.front());
    pending.pop_front();
    lock.unlock();
    handler(fn);
    lock.lock();
    // Destroyed under the lock, so a closure's destructor must not post:
    // the mutex is not recursive.
    fn = nullptr;
  }
}

void async_queue::hold() {
  if (initialised && holds++ == 0)
    uv_ref(reinterpret_cast<uv_handle_t*>(async_handle));
}

void async_queue::release() {
  if (initialised && holds > 0 && --holds == 0)
    uv_unref(reinterpret_cast<uv_handle_t*>(async_handle));
}

void async_queue::on_async(uv_async_t* handle) {
  static_cast<async_queue*>(handle->data)->drain();
}

async_queue* node_async_call::current = nullptr;

void node_async_call::start(uv_loop_t* loop) {
  if (current == nullptr)
    current = new async_queue(loop, [](async_queue::closure& fn) { fn(); });
}

void node_async_call::stop() {
  delete current;
  current = nullptr;
}

async_queue& node_async_call::queue() {
  static async_queue unbound;
  return current != nullptr ? *current : unbound;
}

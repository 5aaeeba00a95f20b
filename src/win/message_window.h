// The hidden window that receives a tray's shell notifications, and the UI
// thread that owns it and runs its message loop.
#ifndef QUILLBOX_WIN_MESSAGE_WINDOW_H_
#define QUILLBOX_WIN_MESSAGE_WINDOW_H_

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>

// Posted by Stop() to the window itself; a stop message that arrives without
// Stop() having been called did not come from the owner and is ignored.
constexpr UINT WM_TRAY_STOP = WM_USER + 101;

class MessageWindow {
 public:
  // What the window's owner does with its messages. Every call runs on the
  // UI thread.
  class Client {
   public:
    virtual ~Client() = default;
    virtual void OnWindowCreated(HWND window) = 0;
    // True when the message was handled, with its result in *result.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam,
                           LRESULT* result) = 0;
    // The loop is to end, asked by the owner or not. False puts the end off
    // (a menu runs a loop of its own, which a quit message does not end);
    // the client then calls Quit() once it can.
    virtual bool OnLoopEnding() = 0;
    // The loop has ended, while the window still exists. `asked` is false
    // when it ended without Stop(): the window was closed or destroyed from
    // outside, or its thread was told to quit.
    virtual void OnLoopEnded(bool asked) = 0;
  };

  explicit MessageWindow(Client* client);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Starts the UI thread and waits without a time limit until its window
  // exists. 0, or the system's error code with what failed in *what and no
  // thread left running.
  DWORD Start(const char** what);
  // Ends the loop and waits for the thread; does nothing once it has ended.
  void Stop();
  // UI thread: ends the loop.
  static void Quit() { PostQuitMessage(0); }

  // Null before the window exists and after it has gone.
  HWND window() const { return hwnd.load(std::memory_order_acquire); }
  // True once the loop is to end, whoever asked.
  bool ending() const { return endRequested.load(); }

 private:
  static void Run(MessageWindow* self, HANDLE ready);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam);
  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void EndLoop();
  void Create();

  Client* client;
  std::unique_ptr<std::thread> thread;
  std::atomic<HWND> hwnd{nullptr};
  // The UI thread's id, for a quit message when it has no window.
  DWORD threadId = 0;
  // Set by the UI thread when its window could not be made, before it
  // signals readiness.
  DWORD windowError = 0;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> endRequested{false};
  // Set while the UI thread destroys its own window, after its loop ended.
  bool destroying = false;
};

#endif  // QUILLBOX_WIN_MESSAGE_WINDOW_H_

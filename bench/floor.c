/*
 * floor: the bare Win32 cost of what a tray does, the floor under quillbox's
 * figures: getting a message to a window on another thread, adding and
 * removing an icon, and a popup menu's choice.
 *
 * quillbox's path from the shell to a listener starts with a message posted
 * to the tray's hidden window, which its own UI thread receives, and goes on
 * with the hand-over to the JavaScript thread, which waits in node's loop on
 * an I/O completion port, and the call of emit. This program measures the
 * first part alone, with nothing but a window procedure at the receiving end
 * (threads and window below), and the first two parts (hop below), leaving
 * only the add-on's queue and the call of emit to quillbox. A menu choice
 * likewise ends, for a tray, in TrackPopupMenu returning on the tray's UI
 * thread; menu below stops there.
 *
 *   floor threads <count> <burst>
 *       Inside one process: a receiver thread owns a window, the main
 *       thread posts to it <count> times, one message at a time, and then
 *       <burst> messages back to back. Prints "lat <ns>..." (one figure per
 *       message) and "burst <n> <ns>" (first post to last receipt).
 *
 *   floor icons <count> <icon-path>
 *       What a tray's constructor and destroy() cannot do without, done by
 *       hand <count> times: start a thread, give it a message queue and a
 *       hidden window, load the icon and add it to the notification area;
 *       then remove the icon, stop the thread and wait for it. Prints
 *       "new <ms>..." and "destroy <ms>..." (one figure per icon, the first
 *       icon of the process first).
 *
 *   floor show <icon-path>
 *       The same steps one at a time, on request, so that a benchmark can
 *       watch the icon come and go: prints "ready", then for each line on
 *       its standard input either adds an icon that way and prints
 *       "shown <qpc-ns-before> <qpc-ns-after>", or, when one is shown,
 *       removes it, stops its thread and prints "removed <before> <after>".
 *       It ends when its standard input closes.
 *
 *   floor hold <count> <icon-path>
 *       Adds <count> icons that way, one thread and window each, prints
 *       "ready", and keeps them until its standard input closes, so that a
 *       benchmark can read what each costs in memory.
 *
 *   floor window <every>
 *       A receiver for another process's messages, sent the same way the
 *       benchmarks send them to a tray (benchtool timed-burst). Prints
 *       "ready 0x<hwnd>", then "got <qpc-ns> <count>" on every <every>-th
 *       message it receives. It ends when its standard input closes.
 *
 *   floor hop <every>
 *       window above with the hand-over a tray makes after it: the window
 *       procedure wakes another thread that waits the way node's loop
 *       waits, in GetQueuedCompletionStatusEx on an I/O completion port,
 *       woken by PostQueuedCompletionStatus; and, as libuv's async handle
 *       does, it posts only when no wake-up is pending already, so that a
 *       burst takes as many wake-ups as the waiting thread needs and no
 *       more. The waiting thread reads the clock the moment its wait
 *       returns, takes every receipt since its last wake-up, and prints
 *       "got <qpc-ns> <count>" on every <every>-th. Prints "ready 0x<hwnd>"
 *       first; it ends when its standard input closes.
 *
 *   floor menu
 *       The floor under a menu choice: a hidden window whose thread opens a
 *       popup menu of two items ("First" 11, "Second" 12) at the pointer
 *       for every line on its standard input, the way a tray opens its
 *       menu, and prints "chose <id> <qpc-ns>" with the clock read the
 *       moment TrackPopupMenu returns. Prints "ready 0x<hwnd>" first; it
 *       ends when its standard input closes.
 *
 * Times are QueryPerformanceCounter readings in nanoseconds, the clock that
 * benchtool prints and that process.hrtime reads.
 *
 * Built by bench/CMakeLists.txt into build/bench/floor.exe.
 */
#define WIN32_LEAN_AND_MEAN
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

/* qpc_ns, the clock the benchmarks share. */
#include "tool.h"

/* The same message number quillbox's trays are called back with. */
#define WM_TRAYICON (WM_USER + 100)

/* What the menu floor's input thread posts to its window for each line, in
 * the lParam of WM_TRAYICON as a tray's own request to show its popup is. */
#define FLOOR_SHOW_MENU 0x7f00

static volatile unsigned long long received_at;
static volatile long received;
static long every = 1;
static int print_receipts;
static HANDLE receipt_event;
static DWORD receiver_thread;

static LRESULT CALLBACK receiver_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_TRAYICON) {
        unsigned long long now = qpc_ns();
        long n;
        /* Stored before the count goes up, so that whoever sees the count
         * also sees the time of that receipt. */
        received_at = now;
        n = InterlockedIncrement(&received);
        if (print_receipts) {
            if (n % every == 0) {
                printf("got %llu %ld\n", now, n);
                fflush(stdout);
            }
        } else {
            SetEvent(receipt_event);
        }
        return 1;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

static HWND make_window(WNDPROC proc, const wchar_t *name)
{
    WNDCLASSW wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = name;
    RegisterClassW(&wc);
    /* A hidden pop-up like the tray's own window, so that it is a top-level
     * window another process can reach, and never drawn. */
    return CreateWindowExW(0, name, name, WS_POPUP, 0, 0, 0, 0, NULL, NULL, wc.hInstance, NULL);
}

static HWND make_receiver(void)
{
    return make_window(receiver_proc, L"quillbox_bench_floor");
}

static void pump(void)
{
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0)
        DispatchMessageW(&msg);
}

static HWND thread_window;
static HANDLE thread_ready;

static DWORD WINAPI receiver_main(LPVOID unused)
{
    MSG msg;
    (void)unused;
    PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE);
    thread_window = make_receiver();
    SetEvent(thread_ready);
    pump();
    return 0;
}

static int run_threads(long count, long burst)
{
    HANDLE thread;
    long i;
    unsigned long long first;
    receipt_event = CreateEventW(NULL, FALSE, FALSE, NULL);
    thread_ready = CreateEventW(NULL, TRUE, FALSE, NULL);
    thread = CreateThread(NULL, 0, receiver_main, NULL, 0, &receiver_thread);
    WaitForSingleObject(thread_ready, INFINITE);
    if (thread_window == NULL) {
        fprintf(stderr, "floor: no window\n");
        return 1;
    }
    printf("lat");
    for (i = 0; i < count; i++) {
        unsigned long long sent = qpc_ns();
        PostMessageW(thread_window, WM_TRAYICON, 1, WM_LBUTTONDOWN);
        WaitForSingleObject(receipt_event, INFINITE);
        printf(" %llu", received_at - sent);
    }
    printf("\n");
    /* The burst is timed to its last receipt: the event is set on every
     * message, so the count tells when the last one has arrived. */
    received = 0;
    first = qpc_ns();
    for (i = 0; i < burst; i++)
        PostMessageW(thread_window, WM_TRAYICON, 1, WM_LBUTTONDOWN);
    while (received < burst)
        WaitForSingleObject(receipt_event, INFINITE);
    printf("burst %ld %llu\n", burst, received_at - first);
    fflush(stdout);
    PostThreadMessageW(receiver_thread, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, INFINITE);
    return 0;
}

static HWND icon_window;
static HANDLE icon_ready;

static DWORD WINAPI icon_thread(LPVOID unused)
{
    MSG msg;
    (void)unused;
    PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE);
    icon_window = make_receiver();
    SetEvent(icon_ready);
    pump();
    DestroyWindow(icon_window);
    return 0;
}

static double elapsed_ms(unsigned long long from)
{
    return (double)(qpc_ns() - from) / 1e6;
}

/* One icon as the icons case adds it: its thread, window and picture. */
struct floor_icon {
    NOTIFYICONDATAW data;
    HANDLE thread;
    DWORD thread_id;
};

static int add_icon(struct floor_icon *made, const wchar_t *path, UINT id)
{
    icon_ready = CreateEventW(NULL, TRUE, FALSE, NULL);
    made->thread = CreateThread(NULL, 0, icon_thread, NULL, 0, &made->thread_id);
    WaitForSingleObject(icon_ready, INFINITE);
    CloseHandle(icon_ready);
    memset(&made->data, 0, sizeof made->data);
    made->data.cbSize = sizeof made->data;
    made->data.hWnd = icon_window;
    made->data.uID = id;
    made->data.uFlags = NIF_MESSAGE | NIF_ICON;
    made->data.uCallbackMessage = WM_TRAYICON;
    made->data.hIcon = (HICON)LoadImageW(NULL, path, IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
    if (icon_window == NULL || made->data.hIcon == NULL || !Shell_NotifyIconW(NIM_ADD, &made->data)) {
        fprintf(stderr, "floor: the icon could not be added, error %lu\n", GetLastError());
        return 0;
    }
    return 1;
}

static void remove_icon(struct floor_icon *made)
{
    made->data.uFlags = 0;
    Shell_NotifyIconW(NIM_DELETE, &made->data);
    DestroyIcon(made->data.hIcon);
    PostThreadMessageW(made->thread_id, WM_QUIT, 0, 0);
    WaitForSingleObject(made->thread, INFINITE);
    CloseHandle(made->thread);
}

static int run_show(const wchar_t *path)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    struct floor_icon shown;
    int showing = 0;
    char buf[256];
    DWORD n, i;
    printf("ready\n");
    fflush(stdout);
    while (in != NULL && in != INVALID_HANDLE_VALUE && ReadFile(in, buf, sizeof buf, &n, NULL) && n > 0)
        for (i = 0; i < n; i++) {
            unsigned long long before;
            if (buf[i] != '\n')
                continue;
            before = qpc_ns();
            if (!showing) {
                if (!add_icon(&shown, path, 1))
                    return 1;
                printf("shown %llu %llu\n", before, qpc_ns());
            } else {
                remove_icon(&shown);
                printf("removed %llu %llu\n", before, qpc_ns());
            }
            showing = !showing;
            fflush(stdout);
        }
    if (showing)
        remove_icon(&shown);
    return 0;
}

static int run_icons(long count, const wchar_t *path)
{
    long i;
    double *made = calloc((size_t)count, sizeof *made);
    double *destroyed = calloc((size_t)count, sizeof *destroyed);
    if (made == NULL || destroyed == NULL)
        return 1;
    for (i = 0; i < count; i++) {
        NOTIFYICONDATAW data;
        HANDLE thread;
        HICON icon;
        DWORD thread_id;
        unsigned long long start = qpc_ns();
        icon_ready = CreateEventW(NULL, TRUE, FALSE, NULL);
        thread = CreateThread(NULL, 0, icon_thread, NULL, 0, &thread_id);
        WaitForSingleObject(icon_ready, INFINITE);
        CloseHandle(icon_ready);
        icon = (HICON)LoadImageW(NULL, path, IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
        memset(&data, 0, sizeof data);
        data.cbSize = sizeof data;
        data.hWnd = icon_window;
        data.uID = (UINT)i + 1;
        data.uFlags = NIF_MESSAGE | NIF_ICON;
        data.uCallbackMessage = WM_TRAYICON;
        data.hIcon = icon;
        if (icon_window == NULL || icon == NULL || !Shell_NotifyIconW(NIM_ADD, &data)) {
            fprintf(stderr, "floor: the icon could not be added, error %lu\n", GetLastError());
            return 1;
        }
        made[i] = elapsed_ms(start);
        start = qpc_ns();
        data.uFlags = 0;
        Shell_NotifyIconW(NIM_DELETE, &data);
        DestroyIcon(icon);
        PostThreadMessageW(thread_id, WM_QUIT, 0, 0);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        destroyed[i] = elapsed_ms(start);
    }
    printf("new");
    for (i = 0; i < count; i++)
        printf(" %.4f", made[i]);
    printf("\ndestroy");
    for (i = 0; i < count; i++)
        printf(" %.4f", destroyed[i]);
    printf("\n");
    fflush(stdout);
    free(made);
    free(destroyed);
    return 0;
}

static DWORD main_thread;

static void wait_for_stdin_end(void)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char buf[256];
    DWORD n;
    while (in != NULL && in != INVALID_HANDLE_VALUE && ReadFile(in, buf, sizeof buf, &n, NULL) &&
           n > 0)
        ;
}

static int run_hold(long count, const wchar_t *path)
{
    long i;
    HANDLE *threads = calloc((size_t)count, sizeof *threads);
    DWORD *ids = calloc((size_t)count, sizeof *ids);
    NOTIFYICONDATAW *icons = calloc((size_t)count, sizeof *icons);
    if (threads == NULL || ids == NULL || icons == NULL)
        return 1;
    for (i = 0; i < count; i++) {
        icon_ready = CreateEventW(NULL, TRUE, FALSE, NULL);
        threads[i] = CreateThread(NULL, 0, icon_thread, NULL, 0, &ids[i]);
        WaitForSingleObject(icon_ready, INFINITE);
        CloseHandle(icon_ready);
        icons[i].cbSize = sizeof icons[i];
        icons[i].hWnd = icon_window;
        icons[i].uID = (UINT)i + 1;
        icons[i].uFlags = NIF_MESSAGE | NIF_ICON;
        icons[i].uCallbackMessage = WM_TRAYICON;
        icons[i].hIcon = (HICON)LoadImageW(NULL, path, IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
        if (icon_window == NULL || icons[i].hIcon == NULL || !Shell_NotifyIconW(NIM_ADD, &icons[i])) {
            fprintf(stderr, "floor: the icon could not be added, error %lu\n", GetLastError());
            return 1;
        }
    }
    printf("ready %ld\n", count);
    fflush(stdout);
    wait_for_stdin_end();
    for (i = 0; i < count; i++) {
        icons[i].uFlags = 0;
        Shell_NotifyIconW(NIM_DELETE, &icons[i]);
        DestroyIcon(icons[i].hIcon);
        PostThreadMessageW(ids[i], WM_QUIT, 0, 0);
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
    }
    free(threads);
    free(ids);
    free(icons);
    return 0;
}

/* The receiver lives only as long as the benchmark that started it. */
static DWORD WINAPI stdin_watch(LPVOID unused)
{
    (void)unused;
    wait_for_stdin_end();
    PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
    return 0;
}

/* Serves the main thread's window until the thread reading the standard
 * input ends the message loop. */
static int serve(HWND hwnd, LPTHREAD_START_ROUTINE input)
{
    if (hwnd == NULL) {
        fprintf(stderr, "floor: no window\n");
        return 1;
    }
    CloseHandle(CreateThread(NULL, 0, input, NULL, 0, NULL));
    printf("ready 0x%llx\n", (unsigned long long)(INT_PTR)hwnd);
    fflush(stdout);
    pump();
    DestroyWindow(hwnd);
    return 0;
}

static int run_window(void)
{
    MSG msg;
    print_receipts = 1;
    main_thread = GetCurrentThreadId();
    PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE);
    return serve(make_receiver(), stdin_watch);
}

/* The hop: the window thread counts each receipt and wakes the waiting
 * thread unless a wake-up is still pending; the waiting thread clears that
 * flag before it takes the count, so that no receipt is ever left without a
 * wake-up after it. */
static HANDLE hop_port;
static volatile long hop_pending;
static volatile long hop_received;

static LRESULT CALLBACK hop_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_TRAYICON) {
        InterlockedIncrement(&hop_received);
        if (InterlockedExchange(&hop_pending, 1) == 0)
            PostQueuedCompletionStatus(hop_port, 0, 1, NULL);
        return 1;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

/* Key 0 is the end of the run; key 1 a wake-up. */
static DWORD WINAPI hop_waiter(LPVOID unused)
{
    OVERLAPPED_ENTRY entries[128];
    long taken = 0;
    (void)unused;
    for (;;) {
        ULONG count = 0, i;
        unsigned long long now;
        if (!GetQueuedCompletionStatusEx(hop_port, entries, 128, &count, INFINITE, FALSE))
            return 1;
        now = qpc_ns();
        for (i = 0; i < count; i++) {
            long upto, n;
            if (entries[i].lpCompletionKey == 0)
                return 0;
            InterlockedExchange(&hop_pending, 0);
            upto = InterlockedCompareExchange(&hop_received, 0, 0);
            for (n = taken + 1; n <= upto; n++)
                if (n % every == 0) {
                    printf("got %llu %ld\n", now, n);
                    fflush(stdout);
                }
            taken = upto;
        }
    }
}

static int run_hop(void)
{
    MSG msg;
    HANDLE waiter;
    int rc;
    main_thread = GetCurrentThreadId();
    PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE);
    hop_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, NULL, 0, 1);
    if (hop_port == NULL) {
        fprintf(stderr, "floor: no completion port, error %lu\n", GetLastError());
        return 1;
    }
    waiter = CreateThread(NULL, 0, hop_waiter, NULL, 0, NULL);
    rc = serve(make_window(hop_proc, L"quillbox_bench_floor_hop"), stdin_watch);
    PostQueuedCompletionStatus(hop_port, 0, 0, NULL);
    WaitForSingleObject(waiter, INFINITE);
    return rc;
}

/* The popup is opened on the window's own thread, from a posted message,
 * with the same calls a tray makes: the window is brought to the foreground
 * so that the menu closes on a click elsewhere, and the empty message after
 * it makes the task switch that ends the menu properly. */
static void show_menu(HWND hwnd)
{
    POINT cursor;
    HMENU menu = CreatePopupMenu();
    int chosen;
    unsigned long long returned;
    AppendMenuW(menu, MF_STRING, 11, L"First");
    AppendMenuW(menu, MF_STRING, 12, L"Second");
    GetCursorPos(&cursor);
    SetForegroundWindow(hwnd);
    chosen = (int)TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, hwnd,
                                 NULL);
    returned = qpc_ns();
    PostMessageW(hwnd, WM_NULL, 0, 0);
    DestroyMenu(menu);
    printf("chose %d %llu\n", chosen, returned);
    fflush(stdout);
}

static LRESULT CALLBACK menu_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_TRAYICON && lp == FLOOR_SHOW_MENU) {
        show_menu(hwnd);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

static HWND menu_window;

/* Every line of input asks for one menu; the end of input ends the program. */
static DWORD WINAPI menu_requests(LPVOID unused)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char buf[256];
    DWORD n, i;
    (void)unused;
    while (in != NULL && in != INVALID_HANDLE_VALUE && ReadFile(in, buf, sizeof buf, &n, NULL) &&
           n > 0)
        for (i = 0; i < n; i++)
            if (buf[i] == '\n')
                PostMessageW(menu_window, WM_TRAYICON, 0, FLOOR_SHOW_MENU);
    PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
    return 0;
}

static int run_menu(void)
{
    MSG msg;
    main_thread = GetCurrentThreadId();
    PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE);
    menu_window = make_window(menu_proc, L"quillbox_bench_floor_menu");
    return serve(menu_window, menu_requests);
}

int wmain(int argc, wchar_t **argv)
{
    if (argc == 2 && wcscmp(argv[1], L"menu") == 0)
        return run_menu();
    if (argc == 4 && wcscmp(argv[1], L"threads") == 0)
        return run_threads(wcstol(argv[2], NULL, 10), wcstol(argv[3], NULL, 10));
    if (argc == 4 && wcscmp(argv[1], L"hold") == 0)
        return run_hold(wcstol(argv[2], NULL, 10), argv[3]);
    if (argc == 3 && wcscmp(argv[1], L"show") == 0)
        return run_show(argv[2]);
    if (argc == 4 && wcscmp(argv[1], L"icons") == 0)
        return run_icons(wcstol(argv[2], NULL, 10), argv[3]);
    if (argc == 3 && wcscmp(argv[1], L"hop") == 0) {
        every = wcstol(argv[2], NULL, 10);
        if (every < 1)
            every = 1;
        return run_hop();
    }
    if (argc == 3 && wcscmp(argv[1], L"window") == 0) {
        every = wcstol(argv[2], NULL, 10);
        if (every < 1)
            every = 1;
        return run_window();
    }
    fprintf(stderr, "usage: floor threads <count> <burst> | floor icons <count> <icon-path> | "
                    "floor show <icon-path> | floor hold <count> <icon-path> | floor window <every> | "
                    "floor hop <every> | "
                    "floor menu\n");
    return 2;
}

/* Other windows, for the add-on's window methods to show, hide and find. */
#include "traytool.h"

#include <string.h>
#include <wchar.h>

static DWORD main_thread;

static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_TIMER) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

/* The window lives only as long as the test that owns it: the end of stdin
 * (the test closed the pipe or exited) ends the message loop. */
static DWORD WINAPI stdin_watch(LPVOID unused)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char buf[256];
    DWORD n;
    (void)unused;
    while (in != NULL && in != INVALID_HANDLE_VALUE && ReadFile(in, buf, sizeof buf, &n, NULL) &&
           n > 0)
        ;
    PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
    return 0;
}

int cmd_window(int argc, wchar_t **argv)
{
    WNDCLASSW wc;
    HWND hwnd;
    MSG msg;
    int show = SW_SHOWNORMAL, watch_stdin = 1, i;
    DWORD ex_style = 0;
    long long seconds = 60;
    if (argc < 1)
        return fail("window: expected <title> [--hidden|--minimized] [--topmost] [--seconds N] [--ignore-stdin]");
    for (i = 1; i < argc; i++) {
        if (wcscmp(argv[i], L"--hidden") == 0)
            show = SW_HIDE;
        /* A topmost window comes before the shell's own topmost windows in
         * the Z order, so it is the first top-level window a search meets. */
        else if (wcscmp(argv[i], L"--topmost") == 0)
            ex_style = WS_EX_TOPMOST;
        else if (wcscmp(argv[i], L"--minimized") == 0)
            show = SW_SHOWMINIMIZED;
        else if (wcscmp(argv[i], L"--ignore-stdin") == 0)
            watch_stdin = 0;
        else if (wcscmp(argv[i], L"--seconds") == 0 && i + 1 < argc &&
                 parse_num(argv[i + 1], &seconds) && seconds > 0)
            i++;
        else
            return fail("window: unknown option '%ls'", argv[i]);
    }
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = L"quillbox_traytool_window";
    if (!RegisterClassW(&wc))
        return fail("window: RegisterClassW failed, error %lu", GetLastError());
    hwnd = CreateWindowExW(ex_style, wc.lpszClassName, argv[0], WS_OVERLAPPEDWINDOW, 100, 100, 320, 200,
                           NULL, NULL, wc.hInstance, NULL);
    if (hwnd == NULL)
        return fail("window: CreateWindowExW failed, error %lu", GetLastError());
    if (show != SW_HIDE)
        ShowWindow(hwnd, show);
    UpdateWindow(hwnd);
    SetTimer(hwnd, 1, (UINT)(seconds * 1000), NULL);
    main_thread = GetCurrentThreadId();
    /* The queue must exist before the watcher can post WM_QUIT to it. */
    PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE);
    if (watch_stdin)
        CloseHandle(CreateThread(NULL, 0, stdin_watch, NULL, 0, NULL));
    out("ready 0x%llx\n", (unsigned long long)(INT_PTR)hwnd);
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (IsWindow(hwnd))
        DestroyWindow(hwnd);
    return 0;
}

int cmd_window_state(int argc, wchar_t **argv)
{
    HWND hwnd;
    WINDOWPLACEMENT wp;
    if (argc != 1)
        return fail("window-state: expected <title>");
    hwnd = FindWindowW(NULL, argv[0]);
    if (hwnd == NULL) {
        out("none\n");
        return 1;
    }
    memset(&wp, 0, sizeof wp);
    wp.length = sizeof wp;
    if (!GetWindowPlacement(hwnd, &wp))
        return fail("window-state: GetWindowPlacement failed, error %lu", GetLastError());
    out("visible=%d showCmd=%u\n", IsWindowVisible(hwnd) ? 1 : 0, wp.showCmd);
    return 0;
}

/* Without a title this is the search that matches any window, which
 * returns the first top-level window in the Z order; a test compares it with
 * a search for the empty title, which matches only untitled windows. */
int cmd_find_window(int argc, wchar_t **argv)
{
    HWND hwnd;
    if (argc > 1)
        return fail("find-window: expected [title]");
    hwnd = FindWindowW(NULL, argc == 1 ? argv[0] : NULL);
    if (hwnd == NULL) {
        out("none\n");
        return 1;
    }
    out("0x%llx\n", (unsigned long long)(INT_PTR)hwnd);
    return 0;
}

int cmd_show(int argc, wchar_t **argv)
{
    HWND hwnd;
    long long cmd;
    if (argc != 2 || !parse_num(argv[1], &cmd))
        return fail("show: expected <title> <cmd-number>");
    hwnd = FindWindowW(NULL, argv[0]);
    if (hwnd == NULL)
        return fail("show: no window titled '%ls'", argv[0]);
    ShowWindow(hwnd, (int)cmd);
    out("ok\n");
    return 0;
}


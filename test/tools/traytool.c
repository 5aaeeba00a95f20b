/*
 * traytool: the tests' hands and eyes on the Windows desktop.
 *
 * The JavaScript tests run inside node.exe under Wine, where Linux programs
 * cannot be started, so everything they need to do to the desktop (find the
 * add-on's hidden window, post messages to it, click the taskbar, read pixels
 * off the screen, drive popup menus, make other windows to show and hide)
 * goes through this one Windows console program.
 *
 * Every command prints plain text lines on stdout and exits 0 when it
 * succeeds; on failure it prints one line on stderr and exits non-zero.
 * Numbers are read as hexadecimal with a 0x prefix and as decimal otherwise.
 *
 * Build: x86_64-w64-mingw32-gcc -O2 -static -municode traytool.c -luser32 -lgdi32
 */
#define WIN32_LEAN_AND_MEAN
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <psapi.h>
#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static const wchar_t TRAY_CLASS[] = L"node_trayicon_msg_window_2a0b1c8d";

/* Output goes to a pipe when a test runs this program, and the C runtime
 * buffers pipes fully; each line is flushed so a reader that waits for a
 * line (such as the "ready" line of the window command) sees it at once. */
static void out(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fflush(stdout);
}

static int fail(const char *fmt, ...)
{
    va_list ap;
    fputs("traytool: ", stderr);
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
    fflush(stderr);
    return 1;
}

/* Accepts 0x-prefixed hexadecimal or signed decimal, and nothing else, so
 * that a typo in a test fails loudly instead of posting a wrong value. */
static int parse_num(const wchar_t *s, long long *value)
{
    wchar_t *end = NULL;
    if (s == NULL || *s == 0)
        return 0;
    if (s[0] == L'0' && (s[1] == L'x' || s[1] == L'X'))
        *value = (long long)wcstoull(s + 2, &end, 16);
    else
        *value = wcstoll(s, &end, 10);
    return end != NULL && *end == 0 && end != s;
}

static int parse_colour(const wchar_t *s, COLORREF *rgb)
{
    wchar_t *end = NULL;
    unsigned long v;
    if (wcslen(s) != 6)
        return 0;
    v = wcstoul(s, &end, 16);
    if (*end != 0)
        return 0;
    *rgb = RGB((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
    return 1;
}

static int parse_hwnd(const wchar_t *s, HWND *hwnd)
{
    long long v;
    if (!parse_num(s, &v))
        return 0;
    *hwnd = (HWND)(INT_PTR)v;
    return 1;
}

/* ---- list-trays -------------------------------------------------------- */

struct tray_filter {
    DWORD pid; /* 0 means every process */
    int count;
};

/* The add-on may register its class under the plain name or, when that name
 * is taken, under the name with a suffix, so a prefix match finds both. */
static void report_if_tray(HWND hwnd, struct tray_filter *filter)
{
    wchar_t cls[256];
    DWORD pid = 0, tid;
    if (GetClassNameW(hwnd, cls, 256) == 0)
        return;
    if (wcsncmp(cls, TRAY_CLASS, wcslen(TRAY_CLASS)) != 0)
        return;
    tid = GetWindowThreadProcessId(hwnd, &pid);
    if (filter->pid != 0 && pid != filter->pid)
        return;
    out("0x%llx %lu %lu %ls\n", (unsigned long long)(INT_PTR)hwnd, pid, tid, cls);
    filter->count++;
}

static BOOL CALLBACK list_trays_proc(HWND hwnd, LPARAM param)
{
    report_if_tray(hwnd, (struct tray_filter *)param);
    return TRUE;
}

static int cmd_list_trays(int argc, wchar_t **argv)
{
    struct tray_filter filter = {0, 0};
    HWND child = NULL;
    long long pid;
    if (argc > 0) {
        if (!parse_num(argv[0], &pid))
            return fail("list-trays: bad pid '%ls'", argv[0]);
        filter.pid = (DWORD)pid;
    }
    EnumWindows(list_trays_proc, (LPARAM)&filter);
    /* Message-only windows are not enumerated as top-level windows, so they
     * are searched as well; a window there would never see TaskbarCreated,
     * and the tests want to know that. */
    while ((child = FindWindowExW(HWND_MESSAGE, child, NULL, NULL)) != NULL)
        report_if_tray(child, &filter);
    return 0;
}

/* ---- messages ---------------------------------------------------------- */

static int read_message_args(const char *name, int argc, wchar_t **argv, HWND *hwnd,
                             UINT *msg, WPARAM *wp, LPARAM *lp)
{
    long long m, w, l;
    if (argc != 4)
        return fail("%s: expected <hwnd> <msg> <wparam> <lparam>", name), 0;
    if (!parse_hwnd(argv[0], hwnd) || !parse_num(argv[1], &m) || !parse_num(argv[2], &w) ||
        !parse_num(argv[3], &l))
        return fail("%s: arguments must be numbers (0x... or decimal)", name), 0;
    *msg = (UINT)m;
    *wp = (WPARAM)w;
    *lp = (LPARAM)l;
    return 1;
}

static int cmd_post(int argc, wchar_t **argv)
{
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    if (!read_message_args("post", argc, argv, &hwnd, &msg, &wp, &lp))
        return 2;
    if (!PostMessageW(hwnd, msg, wp, lp))
        return fail("post: PostMessageW failed, error %lu", GetLastError());
    out("ok\n");
    return 0;
}

static int cmd_send(int argc, wchar_t **argv)
{
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    DWORD_PTR result = 0;
    if (!read_message_args("send", argc, argv, &hwnd, &msg, &wp, &lp))
        return 2;
    /* A bounded wait: a window whose thread is stuck must fail the test, not hang it. */
    if (!SendMessageTimeoutW(hwnd, msg, wp, lp, SMTO_ABORTIFHUNG, 2000, &result))
        return fail("send: SendMessageTimeoutW failed, error %lu", GetLastError());
    out("result %lld\n", (long long)result);
    return 0;
}

/* One program run delivers a whole sequence, so a test can queue hundreds of
 * messages while its JavaScript thread waits, and knows their order: the
 * groups of four go out one after another, the whole list `count` times.
 * With "send" each message has been handled by the window's thread before
 * the next one goes, which orders messages to different windows too. With
 * "try-post" a message that cannot be posted (its window is gone) is
 * counted and skipped, for a burst that races the windows' destruction. */
static int cmd_burst(int argc, wchar_t **argv)
{
    long long count, done = 0, failed = 0, i, r;
    int send, lenient;
    if (argc < 6 || (argc - 2) % 4 != 0)
        return fail("burst: expected post|send|try-post <count> (<hwnd> <msg> <wparam> <lparam>)...");
    if (wcscmp(argv[0], L"post") != 0 && wcscmp(argv[0], L"send") != 0 &&
        wcscmp(argv[0], L"try-post") != 0)
        return fail("burst: the mode must be post, send or try-post, got '%ls'", argv[0]);
    send = argv[0][0] == L's';
    lenient = argv[0][0] == L't';
    if (!parse_num(argv[1], &count) || count < 1)
        return fail("burst: bad count '%ls'", argv[1]);
    for (i = 2; i < argc; i += 4) {
        HWND hwnd;
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        if (!read_message_args("burst", 4, argv + i, &hwnd, &msg, &wp, &lp))
            return 2;
    }
    for (r = 0; r < count; r++) {
        for (i = 2; i < argc; i += 4) {
            HWND hwnd;
            UINT msg;
            WPARAM wp;
            LPARAM lp;
            DWORD_PTR result = 0;
            read_message_args("burst", 4, argv + i, &hwnd, &msg, &wp, &lp);
            if (send ? !SendMessageTimeoutW(hwnd, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &result)
                     : !PostMessageW(hwnd, msg, wp, lp)) {
                if (!lenient)
                    return fail("burst: message %lld to 0x%llx failed, error %lu", done,
                                (unsigned long long)(INT_PTR)hwnd, GetLastError());
                failed++;
            }
            done++;
        }
    }
    if (lenient)
        out("ok %lld failed %lld\n", done - failed, failed);
    else
        out("ok %lld\n", done);
    return 0;
}

/* With a count the broadcast is repeated, a pause of the given length after
 * each one, so that a test can keep the shell "restarting" in the background
 * while its own thread creates, changes and destroys trays. */
static int cmd_broadcast_taskbar_created(int argc, wchar_t **argv)
{
    UINT msg = RegisterWindowMessageW(L"TaskbarCreated");
    long long count = 1, pause = 0, i;
    if (argc > 2 || (argc > 0 && (!parse_num(argv[0], &count) || count < 1)) ||
        (argc > 1 && (!parse_num(argv[1], &pause) || pause < 0)))
        return fail("broadcast-taskbar-created: expected [count [pause-ms]]");
    if (msg == 0)
        return fail("broadcast-taskbar-created: RegisterWindowMessageW failed, error %lu",
                    GetLastError());
    for (i = 0; i < count; i++) {
        if (!PostMessageW(HWND_BROADCAST, msg, 0, 0))
            return fail("broadcast-taskbar-created: PostMessageW failed, error %lu",
                        GetLastError());
        if (pause > 0 && i + 1 < count)
            Sleep((DWORD)pause);
    }
    out("ok 0x%x\n", msg);
    return 0;
}

/* Takes an icon away from the notification area on behalf of another
 * process, as a shell that lost its icons would, so that a test can see how
 * the owner copes when its own remove request is refused. shell32 is loaded
 * here rather than linked, so the helper's build needs no extra library. */
static int cmd_remove_icon(int argc, wchar_t **argv)
{
    typedef BOOL(WINAPI * notify_fn)(DWORD, PNOTIFYICONDATAW);
    NOTIFYICONDATAW data;
    HMODULE shell;
    notify_fn notify;
    HWND hwnd;
    long long uid;
    if (argc != 2 || !parse_hwnd(argv[0], &hwnd) || !parse_num(argv[1], &uid))
        return fail("remove-icon: expected <hwnd> <uid>");
    shell = LoadLibraryW(L"shell32.dll");
    notify = shell ? (notify_fn)(void (*)(void))GetProcAddress(shell, "Shell_NotifyIconW") : NULL;
    if (notify == NULL)
        return fail("remove-icon: Shell_NotifyIconW not found, error %lu", GetLastError());
    memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    data.hWnd = hwnd;
    data.uID = (UINT)uid;
    if (!notify(NIM_DELETE, &data))
        return fail("remove-icon: NIM_DELETE failed, error %lu", GetLastError());
    out("ok\n");
    return 0;
}

/* ---- resources of a process ------------------------------------------- */

/* The entries of NtQuerySystemInformation's handle list (class 16), as
 * both Windows and Wine lay them out on 64-bit systems. */
struct system_handle {
    ULONG pid;
    BYTE type, flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
};
struct system_handles {
    ULONG count;
    struct system_handle handles[1];
};

/* The kernel handles of a process, counted in the system's handle list; -1
 * when the list cannot be read. Wine answers GetProcessHandleCount with 0
 * whatever a process holds, so the list is the count that works there. */
static long long system_handle_count(DWORD pid)
{
    typedef LONG(WINAPI * query_fn)(ULONG, PVOID, ULONG, PULONG);
    query_fn query = (query_fn)(void (*)(void))GetProcAddress(GetModuleHandleW(L"ntdll.dll"),
                                                              "NtQuerySystemInformation");
    ULONG size = 1 << 20, needed = 0, i;
    long long n = 0;
    struct system_handles *list;
    LONG status;
    if (query == NULL)
        return -1;
    for (;;) {
        list = (struct system_handles *)malloc(size);
        if (list == NULL)
            return -1;
        status = query(16, list, size, &needed);
        if (status != (LONG)0xC0000004 || size >= (1u << 30))
            break;
        free(list);
        size *= 2;
    }
    if (status != 0) {
        free(list);
        return -1;
    }
    for (i = 0; i < list->count; i++)
        if ((list->handles[i].pid & 0xffff) == (pid & 0xffff))
            n++;
    free(list);
    return n;
}

struct window_count {
    DWORD pid;
    long long count;
};

static BOOL CALLBACK count_child_proc(HWND hwnd, LPARAM param)
{
    struct window_count *c = (struct window_count *)param;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == c->pid)
        c->count++;
    return TRUE;
}

static void count_window_tree(HWND hwnd, struct window_count *c)
{
    count_child_proc(hwnd, (LPARAM)c);
    EnumChildWindows(hwnd, count_child_proc, (LPARAM)c);
}

static BOOL CALLBACK count_top_proc(HWND hwnd, LPARAM param)
{
    count_window_tree(hwnd, (struct window_count *)param);
    return TRUE;
}

/* What a process holds of the things a leak would pile up: its threads
 * (counted in a Toolhelp snapshot, which sees every thread, not only those a
 * runtime knows of), its kernel handles, its GDI and USER objects, and its
 * windows (top-level, message-only and their children), which are the USER
 * objects a test can count where GetGuiResources is missing. A count the
 * system cannot give is printed as -1, so a test can tell "none" from
 * "unknown". */
static int cmd_proc_stats(int argc, wchar_t **argv)
{
    long long pid;
    HANDLE process, snapshot;
    THREADENTRY32 thread;
    DWORD handles = 0;
    long long threads = 0, handle_count, gdi, user;
    struct window_count windows;
    HWND child = NULL;
    if (argc != 1 || !parse_num(argv[0], &pid) || pid <= 0)
        return fail("proc-stats: expected <pid>");
    process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, (DWORD)pid);
    if (process == NULL)
        process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD)pid);
    if (process == NULL)
        return fail("proc-stats: OpenProcess(%lld) failed, error %lu", pid, GetLastError());
    snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        CloseHandle(process);
        return fail("proc-stats: CreateToolhelp32Snapshot failed, error %lu", GetLastError());
    }
    memset(&thread, 0, sizeof thread);
    thread.dwSize = sizeof thread;
    if (Thread32First(snapshot, &thread)) {
        do {
            if (thread.th32OwnerProcessID == (DWORD)pid)
                threads++;
            thread.dwSize = sizeof thread;
        } while (Thread32Next(snapshot, &thread));
    }
    CloseHandle(snapshot);
    if (GetProcessHandleCount(process, &handles) && handles > 0)
        handle_count = (long long)handles;
    else
        handle_count = system_handle_count((DWORD)pid);
    SetLastError(0);
    gdi = GetGuiResources(process, GR_GDIOBJECTS);
    if (gdi == 0 && GetLastError() != 0)
        gdi = -1;
    SetLastError(0);
    user = GetGuiResources(process, GR_USEROBJECTS);
    if (user == 0 && GetLastError() != 0)
        user = -1;
    CloseHandle(process);
    windows.pid = (DWORD)pid;
    windows.count = 0;
    EnumWindows(count_top_proc, (LPARAM)&windows);
    while ((child = FindWindowExW(HWND_MESSAGE, child, NULL, NULL)) != NULL)
        count_window_tree(child, &windows);
    out("threads=%lld handles=%lld gdi=%lld user=%lld windows=%lld\n", threads, handle_count,
        gdi, user, windows.count);
    return 0;
}

/* ---- input ------------------------------------------------------------- */

static int read_point(const char *name, wchar_t **argv, int *x, int *y)
{
    long long vx, vy;
    if (!parse_num(argv[0], &vx) || !parse_num(argv[1], &vy))
        return fail("%s: coordinates must be numbers", name), 0;
    *x = (int)vx;
    *y = (int)vy;
    return 1;
}

static int send_mouse(DWORD flags)
{
    INPUT in;
    memset(&in, 0, sizeof in);
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    return SendInput(1, &in, sizeof in) == 1;
}

static int cmd_move(int argc, wchar_t **argv)
{
    int x, y;
    if (argc != 2)
        return fail("move: expected X Y");
    if (!read_point("move", argv, &x, &y))
        return 2;
    if (!SetCursorPos(x, y))
        return fail("move: SetCursorPos failed, error %lu", GetLastError());
    out("ok\n");
    return 0;
}

/* The cursor is moved first and given time to arrive, because a press sent
 * straight after the move can reach the window that was under the old spot. */
static int cmd_click(int argc, wchar_t **argv)
{
    int x, y, clicks = 1;
    DWORD down, up;
    if (argc != 3)
        return fail("click: expected X Y left|right|double");
    if (!read_point("click", argv, &x, &y))
        return 2;
    if (wcscmp(argv[2], L"left") == 0 || wcscmp(argv[2], L"double") == 0) {
        down = MOUSEEVENTF_LEFTDOWN;
        up = MOUSEEVENTF_LEFTUP;
        if (argv[2][0] == L'd')
            clicks = 2;
    } else if (wcscmp(argv[2], L"right") == 0) {
        down = MOUSEEVENTF_RIGHTDOWN;
        up = MOUSEEVENTF_RIGHTUP;
    } else {
        return fail("click: button must be left, right or double");
    }
    if (!SetCursorPos(x, y))
        return fail("click: SetCursorPos failed, error %lu", GetLastError());
    Sleep(50);
    while (clicks-- > 0) {
        if (!send_mouse(down))
            return fail("click: SendInput failed, error %lu", GetLastError());
        Sleep(30);
        if (!send_mouse(up))
            return fail("click: SendInput failed, error %lu", GetLastError());
        if (clicks > 0)
            Sleep(30);
    }
    out("ok\n");
    return 0;
}

static WORD key_code(const wchar_t *name)
{
    static const struct {
        const wchar_t *name;
        WORD vk;
    } keys[] = {
        {L"down", VK_DOWN},   {L"up", VK_UP},     {L"left", VK_LEFT},
        {L"right", VK_RIGHT}, {L"return", VK_RETURN}, {L"escape", VK_ESCAPE},
        {L"tab", VK_TAB},     {L"space", VK_SPACE},
    };
    size_t i;
    for (i = 0; i < sizeof keys / sizeof keys[0]; i++)
        if (_wcsicmp(name, keys[i].name) == 0)
            return keys[i].vk;
    /* Virtual-key codes of letters and digits are their upper-case characters. */
    if (wcslen(name) == 1 && iswalnum(name[0]))
        return (WORD)towupper(name[0]);
    return 0;
}

static int send_key(WORD vk, DWORD flags)
{
    INPUT in;
    memset(&in, 0, sizeof in);
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = (WORD)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    in.ki.dwFlags = flags;
    return SendInput(1, &in, sizeof in) == 1;
}

static int cmd_key(int argc, wchar_t **argv)
{
    int i;
    if (argc < 1)
        return fail("key: expected one or more key names");
    for (i = 0; i < argc; i++)
        if (key_code(argv[i]) == 0)
            return fail("key: unknown key '%ls'", argv[i]);
    for (i = 0; i < argc; i++) {
        WORD vk = key_code(argv[i]);
        if (!send_key(vk, 0) || !send_key(vk, KEYEVENTF_KEYUP))
            return fail("key: SendInput failed, error %lu", GetLastError());
        Sleep(30);
    }
    out("ok\n");
    return 0;
}

static int cmd_cursor(int argc, wchar_t **argv)
{
    POINT p;
    (void)argc;
    (void)argv;
    if (!GetCursorPos(&p))
        return fail("cursor: GetCursorPos failed, error %lu", GetLastError());
    out("%ld %ld\n", p.x, p.y);
    return 0;
}

/* ---- pixels ------------------------------------------------------------ */

/* Copies a screen rectangle into a top-down 32-bit DIB; the caller frees
 * *bitmap. The pixels are BGRX, one DWORD each, row after row. */
static DWORD *capture(int x, int y, int w, int h, HBITMAP *bitmap)
{
    BITMAPINFO bi;
    void *bits = NULL;
    HDC screen, mem;
    HGDIOBJ old;
    BOOL copied;
    memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    screen = GetDC(NULL);
    if (screen == NULL)
        return NULL;
    mem = CreateCompatibleDC(screen);
    *bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    if (mem == NULL || *bitmap == NULL) {
        if (mem)
            DeleteDC(mem);
        ReleaseDC(NULL, screen);
        return NULL;
    }
    old = SelectObject(mem, *bitmap);
    copied = BitBlt(mem, 0, 0, w, h, screen, x, y, SRCCOPY);
    GdiFlush();
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(NULL, screen);
    if (!copied) {
        DeleteObject(*bitmap);
        return NULL;
    }
    return (DWORD *)bits;
}

/* Each test icon has a colour of its own, so the mean position of the
 * pixels of exactly that colour is where that icon sits on the taskbar. */
static int cmd_find_color(int argc, wchar_t **argv)
{
    COLORREF rgb;
    RECT r;
    HBITMAP bitmap;
    DWORD *px, want;
    long long sx = 0, sy = 0, n = 0;
    int x, y, w, h, i, j;
    if (argc != 1 && argc != 5)
        return fail("find-color: expected RRGGBB [x y w h]");
    if (!parse_colour(argv[0], &rgb))
        return fail("find-color: colour must be RRGGBB, got '%ls'", argv[0]);
    if (argc == 5) {
        long long v[4];
        for (i = 0; i < 4; i++)
            if (!parse_num(argv[1 + i], &v[i]))
                return fail("find-color: region must be numbers");
        x = (int)v[0], y = (int)v[1], w = (int)v[2], h = (int)v[3];
    } else {
        HWND tray = FindWindowW(L"Shell_TrayWnd", NULL);
        if (tray == NULL || !GetWindowRect(tray, &r))
            return fail("find-color: no taskbar (Shell_TrayWnd) on this desktop");
        x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
    }
    if (w <= 0 || h <= 0)
        return fail("find-color: empty region");
    px = capture(x, y, w, h, &bitmap);
    if (px == NULL)
        return fail("find-color: screen capture failed, error %lu", GetLastError());
    want = ((DWORD)GetRValue(rgb) << 16) | ((DWORD)GetGValue(rgb) << 8) | GetBValue(rgb);
    for (j = 0; j < h; j++)
        for (i = 0; i < w; i++)
            if ((px[(size_t)j * w + i] & 0xffffff) == want) {
                sx += i;
                sy += j;
                n++;
            }
    DeleteObject(bitmap);
    if (n == 0) {
        out("none\n");
        return 1;
    }
    out("%lld %lld %lld\n", x + (sx + n / 2) / n, y + (sy + n / 2) / n, n);
    return 0;
}

/* ---- icons ------------------------------------------------------------- */

#pragma pack(push, 1)
struct ico_header {
    WORD reserved, type, count;
};
struct ico_entry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes, offset;
};
#pragma pack(pop)

/* An .ico with one 32-bit image: the colour pixels bottom-up with full
 * alpha, then an all-clear AND mask, whose rows are padded to 32 bits. */
static int cmd_make_icon(int argc, wchar_t **argv)
{
    COLORREF rgb;
    long long size = 16;
    struct ico_header head = {0, 1, 1};
    struct ico_entry entry;
    BITMAPINFOHEADER bih;
    DWORD pixel, mask_row, mask_bytes, pixel_bytes;
    FILE *f;
    long long i;
    int ok;
    if (argc != 2 && argc != 3)
        return fail("make-icon: expected <path> RRGGBB [size]");
    if (!parse_colour(argv[1], &rgb))
        return fail("make-icon: colour must be RRGGBB, got '%ls'", argv[1]);
    if (argc == 3 && (!parse_num(argv[2], &size) || size < 1 || size > 256))
        return fail("make-icon: size must be 1..256");
    mask_row = (DWORD)(((size + 31) / 32) * 4);
    mask_bytes = mask_row * (DWORD)size;
    pixel_bytes = (DWORD)(size * size * 4);

    memset(&entry, 0, sizeof entry);
    entry.width = (BYTE)(size == 256 ? 0 : size);
    entry.height = entry.width;
    entry.planes = 1;
    entry.bit_count = 32;
    entry.bytes = sizeof bih + pixel_bytes + mask_bytes;
    entry.offset = sizeof head + sizeof entry;

    memset(&bih, 0, sizeof bih);
    bih.biSize = sizeof bih;
    bih.biWidth = (LONG)size;
    bih.biHeight = (LONG)(size * 2); /* colour image and mask together */
    bih.biPlanes = 1;
    bih.biBitCount = 32;
    bih.biCompression = BI_RGB;
    bih.biSizeImage = pixel_bytes + mask_bytes;

    pixel = 0xff000000u | ((DWORD)GetRValue(rgb) << 16) | ((DWORD)GetGValue(rgb) << 8) |
            GetBValue(rgb);
    f = _wfopen(argv[0], L"wb");
    if (f == NULL)
        return fail("make-icon: cannot create '%ls'", argv[0]);
    ok = fwrite(&head, sizeof head, 1, f) == 1 && fwrite(&entry, sizeof entry, 1, f) == 1 &&
         fwrite(&bih, sizeof bih, 1, f) == 1;
    for (i = 0; ok && i < size * size; i++)
        ok = fwrite(&pixel, 4, 1, f) == 1;
    for (i = 0; ok && i < mask_bytes; i++)
        ok = fputc(0, f) != EOF;
    if (fclose(f) != 0 || !ok)
        return fail("make-icon: writing '%ls' failed", argv[0]);
    out("ok\n");
    return 0;
}

/* Loads the file the way the add-on does and reports the icon's size and
 * the colour of its centre pixel, so a test can tell its icons apart. */
static int cmd_load_icon(int argc, wchar_t **argv)
{
    int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
    HICON icon;
    ICONINFO info;
    BITMAP bm;
    BITMAPINFO bi;
    DWORD *bits;
    HDC dc;
    int w, h, got;
    DWORD centre;
    if (argc != 1)
        return fail("load-icon: expected <path>");
    icon = (HICON)LoadImageW(NULL, argv[0], IMAGE_ICON, cx, cy, LR_LOADFROMFILE);
    if (icon == NULL) {
        DWORD err = GetLastError();
        out("fail %lu\n", err);
        return fail("load-icon: LoadImageW('%ls') failed, error %lu", argv[0], err);
    }
    if (!GetIconInfo(icon, &info) || info.hbmColor == NULL) {
        DestroyIcon(icon);
        return fail("load-icon: the icon has no colour bitmap");
    }
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    w = bm.bmWidth;
    h = bm.bmHeight;
    bits = (DWORD *)calloc((size_t)w * h, 4);
    memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    dc = GetDC(NULL);
    got = bits != NULL && GetDIBits(dc, info.hbmColor, 0, (UINT)h, bits, &bi, DIB_RGB_COLORS) == h;
    ReleaseDC(NULL, dc);
    centre = got ? bits[(size_t)(h / 2) * w + w / 2] & 0xffffff : 0;
    free(bits);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    if (!got)
        return fail("load-icon: GetDIBits failed");
    out("ok %dx%d %06lX\n", w, h, centre);
    return 0;
}

/* ---- popup menus ------------------------------------------------------- */

static BOOL CALLBACK menu_proc(HWND hwnd, LPARAM param)
{
    wchar_t cls[16];
    if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 16) && wcscmp(cls, L"#32768") == 0) {
        *(HWND *)param = hwnd;
        return FALSE;
    }
    return TRUE;
}

static HWND visible_menu(void)
{
    HWND found = NULL;
    EnumWindows(menu_proc, (LPARAM)&found);
    return found;
}

static int print_menu_rect(HWND menu)
{
    RECT r;
    if (!GetWindowRect(menu, &r))
        return fail("menu: GetWindowRect failed, error %lu", GetLastError());
    out("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
}

static int cmd_menu_rect(int argc, wchar_t **argv)
{
    HWND menu = visible_menu();
    (void)argc;
    (void)argv;
    if (menu == NULL) {
        out("none\n");
        return 1;
    }
    return print_menu_rect(menu);
}

static int cmd_wait_menu(int argc, wchar_t **argv)
{
    long long ms = 3000;
    DWORD start = GetTickCount();
    HWND menu;
    if (argc > 0 && !parse_num(argv[0], &ms))
        return fail("wait-menu: bad timeout '%ls'", argv[0]);
    while ((menu = visible_menu()) == NULL) {
        if ((long long)(GetTickCount() - start) >= ms) {
            out("none\n");
            return 1;
        }
        Sleep(25);
    }
    return print_menu_rect(menu);
}

/* ---- other windows ----------------------------------------------------- */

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

static int cmd_window(int argc, wchar_t **argv)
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

static int cmd_window_state(int argc, wchar_t **argv)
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
static int cmd_find_window(int argc, wchar_t **argv)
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

static int cmd_show(int argc, wchar_t **argv)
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

/* ---- tooltips and balloons -------------------------------------------- */

/* The shell shows an icon's tooltip and its balloons in tooltip-control
 * windows of its own. Their text is asked for with WM_GETTEXT, which the
 * system carries across processes (GetWindowTextW would only read a
 * caption, and a tooltip has none); a bounded wait keeps a busy shell from
 * hanging the test. */
static BOOL CALLBACK tooltip_proc(HWND hwnd, LPARAM param)
{
    wchar_t cls[32], text[1024];
    char utf8[4096];
    DWORD_PTR units = 0;
    RECT r;
    int i, n;
    (void)param;
    if (!IsWindowVisible(hwnd) || !GetClassNameW(hwnd, cls, 32) ||
        _wcsicmp(cls, L"tooltips_class32") != 0 || !GetWindowRect(hwnd, &r))
        return TRUE;
    text[0] = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, sizeof text / sizeof text[0], (LPARAM)text,
                             SMTO_ABORTIFHUNG, 2000, &units))
        units = 0;
    if (units >= sizeof text / sizeof text[0])
        units = sizeof text / sizeof text[0] - 1;
    text[units] = 0;
    /* One window per line, so line breaks inside the text become spaces. */
    for (i = 0; text[i] != 0; i++)
        if (text[i] == L'\r' || text[i] == L'\n')
            text[i] = L' ';
    n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    if (n <= 0)
        utf8[0] = 0;
    out("0x%llx %ld %ld %ld %ld %s\n", (unsigned long long)(INT_PTR)hwnd, r.left, r.top,
        r.right, r.bottom, utf8);
    return TRUE;
}

/* Prints one line per visible tooltip window: handle, rectangle and text
 * (UTF-8); no lines when none is showing. */
static int cmd_tooltips(int argc, wchar_t **argv)
{
    (void)argc;
    (void)argv;
    EnumWindows(tooltip_proc, 0);
    return 0;
}

/* Wine's explorer makes a tooltip window for every icon added to the
 * notification area and keeps it after the icon is removed. Every window
 * the session has makes window operations across the desktop a little
 * slower, so a test that adds hundreds of icons slows itself and every test
 * after it to a crawl. This closes the shell's tooltip windows that are not
 * showing; the shell makes a fresh one for each icon it adds, so only the
 * hover tooltips of icons that exist right now lose theirs, and a test runs
 * this only when none of its icons needs one. The close is sent, not
 * posted, so the windows are gone when the command returns. */
static BOOL CALLBACK stale_tooltip_proc(HWND hwnd, LPARAM param)
{
    DWORD *args = (DWORD *)param; /* [0] shell pid in, [1] closed out */
    wchar_t cls[32];
    DWORD pid = 0;
    DWORD_PTR result;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != args[0] || IsWindowVisible(hwnd) || !GetClassNameW(hwnd, cls, 32) ||
        _wcsicmp(cls, L"tooltips_class32") != 0)
        return TRUE;
    if (SendMessageTimeoutW(hwnd, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000, &result))
        args[1]++;
    return TRUE;
}

static int cmd_close_stale_tooltips(int argc, wchar_t **argv)
{
    HWND tray = FindWindowW(L"Shell_TrayWnd", NULL);
    DWORD args[2] = {0, 0};
    (void)argc;
    (void)argv;
    if (tray == NULL || GetWindowThreadProcessId(tray, &args[0]) == 0)
        return fail("close-stale-tooltips: no taskbar (Shell_TrayWnd) on this desktop");
    EnumWindows(stale_tooltip_proc, (LPARAM)args);
    out("closed %lu\n", args[1]);
    return 0;
}

/* ---- timing and memory, for the benchmarks ---------------------------- */

/* The benchmarks compare a moment seen here with one seen inside node.exe.
 * Node's process.hrtime reads QueryPerformanceCounter too, and converts it
 * to nanoseconds the same way, so the two readings are on one clock as long
 * as both processes share the counter, which the qpc command lets a
 * benchmark check before it trusts a figure. The split into whole seconds
 * and the remainder keeps the product from overflowing. */
static unsigned long long qpc_ns(void)
{
    static LARGE_INTEGER freq;
    LARGE_INTEGER now;
    if (freq.QuadPart == 0)
        QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&now);
    return (unsigned long long)(now.QuadPart / freq.QuadPart) * 1000000000ull +
           (unsigned long long)(now.QuadPart % freq.QuadPart) * 1000000000ull /
               (unsigned long long)freq.QuadPart;
}

static int cmd_qpc(int argc, wchar_t **argv)
{
    (void)argc;
    (void)argv;
    out("qpc %llu\n", qpc_ns());
    return 0;
}

/* Posts a message, waiting while the receiving thread's queue is full:
 * Windows refuses posts beyond a per-thread quota, and a burst must lose
 * nothing and keep its order. */
static int post_waiting(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    int tries;
    for (tries = 0; tries < 10000; tries++) {
        if (PostMessageW(hwnd, msg, wp, lp))
            return 1;
        if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA)
            return 0;
        Sleep(1);
    }
    return 0;
}

/* The callback codes of a patterned burst: a xorshift32 sequence picks among
 * the three event codes and a mouse move (which raises nothing), so that a
 * test can tell a lost, doubled or reordered event from the right stream. */
static const LPARAM pattern_codes[4] = {WM_LBUTTONDOWN, WM_RBUTTONUP, 0x405, WM_MOUSEMOVE};

static unsigned pattern_next(unsigned *state)
{
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

static int cmd_pattern_post(int argc, wchar_t **argv)
{
    long long count, seed, i;
    HWND hwnd;
    UINT msg;
    unsigned state;
    unsigned long long first, last;
    if (argc != 4)
        return fail("pattern-post: expected <count> <hwnd> <msg> <seed>");
    if (!parse_num(argv[0], &count) || count < 1)
        return fail("pattern-post: bad count '%ls'", argv[0]);
    if (!parse_hwnd(argv[1], &hwnd))
        return fail("pattern-post: bad window '%ls'", argv[1]);
    if (!parse_num(argv[2], &i) || i < 0)
        return fail("pattern-post: bad message '%ls'", argv[2]);
    msg = (UINT)i;
    if (!parse_num(argv[3], &seed) || seed < 1 || seed > 0xffffffffll)
        return fail("pattern-post: the seed must be 1 to 2^32-1, got '%ls'", argv[3]);
    state = (unsigned)seed;
    first = qpc_ns();
    for (i = 0; i < count; i++)
        if (!post_waiting(hwnd, msg, 0, pattern_codes[pattern_next(&state) % 4]))
            return fail("pattern-post: message %lld failed, error %lu", i, GetLastError());
    last = qpc_ns();
    out("ok %lld first %llu last %llu\n", count, first, last);
    return 0;
}

/* Posts one message at a time, a gap apart, and prints the clock reading
 * taken right before each post: the samples of a latency figure, taken in
 * one run instead of one process start per sample. */
static int cmd_paced_post(int argc, wchar_t **argv)
{
    long long count, gap, pause = 0, i;
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    unsigned long long *stamps;
    if (argc != 6 && argc != 7)
        return fail("paced-post: expected <count> <gap-ms> <hwnd> <msg> <wparam> <lparam> [pause-ms]");
    if (!parse_num(argv[0], &count) || count < 1)
        return fail("paced-post: bad count '%ls'", argv[0]);
    if (!parse_num(argv[1], &gap) || gap < 0)
        return fail("paced-post: bad gap '%ls'", argv[1]);
    if (argc == 7 && (!parse_num(argv[6], &pause) || pause < 0))
        return fail("paced-post: bad pause '%ls'", argv[6]);
    if (!read_message_args("paced-post", 4, argv + 2, &hwnd, &msg, &wp, &lp))
        return 2;
    stamps = calloc((size_t)count, sizeof *stamps);
    if (stamps == NULL)
        return fail("paced-post: out of memory");
    if (pause > 0)
        Sleep((DWORD)pause);
    for (i = 0; i < count; i++) {
        if (i > 0 && gap > 0)
            Sleep((DWORD)gap);
        stamps[i] = qpc_ns();
        if (!post_waiting(hwnd, msg, wp, lp)) {
            free(stamps);
            return fail("paced-post: message %lld failed, error %lu", i, GetLastError());
        }
    }
    out("ok %lld stamps", count);
    for (i = 0; i < count; i++)
        out(" %llu", stamps[i]);
    out("\n");
    free(stamps);
    return 0;
}

/* A burst that says when it began: the clock is read right before the first
 * message goes and again after the last, so that the receiver's reading of
 * the same clock gives the travel time of a message, or of all of them,
 * without this program's start-up in it. The optional pause before the
 * first message lets a receiver that started this program finish handling
 * the start, so that it is idle when the message comes. */
static int cmd_timed_burst(int argc, wchar_t **argv)
{
    long long count, i, pause = 0;
    int send;
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    unsigned long long first, last;
    if ((argc != 6 && argc != 7) || (wcscmp(argv[0], L"post") != 0 && wcscmp(argv[0], L"send") != 0))
        return fail("timed-burst: expected post|send <count> <hwnd> <msg> <wparam> <lparam> [pause-ms]");
    if (argc == 7 && (!parse_num(argv[6], &pause) || pause < 0))
        return fail("timed-burst: bad pause '%ls'", argv[6]);
    send = argv[0][0] == L's';
    if (!parse_num(argv[1], &count) || count < 1)
        return fail("timed-burst: bad count '%ls'", argv[1]);
    if (!read_message_args("timed-burst", 4, argv + 2, &hwnd, &msg, &wp, &lp))
        return 2;
    if (pause > 0)
        Sleep((DWORD)pause);
    first = qpc_ns();
    for (i = 0; i < count; i++) {
        DWORD_PTR result = 0;
        if (send ? !SendMessageTimeoutW(hwnd, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &result)
                 : !post_waiting(hwnd, msg, wp, lp))
            return fail("timed-burst: message %lld failed, error %lu", i, GetLastError());
    }
    last = qpc_ns();
    out("ok %lld first %llu last %llu\n", count, first, last);
    return 0;
}

/* Presses the keys like the key command, and reads the clock right before
 * the last key goes down: that press is the one a benchmark times, such as
 * the Return that chooses a menu item after the arrows that selected it. */
static int cmd_timed_key(int argc, wchar_t **argv)
{
    int i;
    unsigned long long stamp = 0;
    if (argc < 1)
        return fail("timed-key: expected one or more key names");
    for (i = 0; i < argc; i++)
        if (key_code(argv[i]) == 0)
            return fail("timed-key: unknown key '%ls'", argv[i]);
    for (i = 0; i < argc; i++) {
        WORD vk = key_code(argv[i]);
        if (i == argc - 1)
            stamp = qpc_ns();
        if (!send_key(vk, 0) || !send_key(vk, KEYEVENTF_KEYUP))
            return fail("timed-key: SendInput failed, error %lu", GetLastError());
        if (i < argc - 1)
            Sleep(30);
    }
    out("ok %llu\n", stamp);
    return 0;
}

/* Whether the taskbar shows the colour right now; -1 when it cannot be read. */
static int taskbar_has_colour(DWORD want, long long *cx, long long *cy)
{
    RECT r;
    HBITMAP bitmap;
    DWORD *px;
    long long sx = 0, sy = 0, n = 0;
    int i, j, w, h;
    HWND tray = FindWindowW(L"Shell_TrayWnd", NULL);
    if (tray == NULL || !GetWindowRect(tray, &r))
        return -1;
    w = r.right - r.left;
    h = r.bottom - r.top;
    if (w <= 0 || h <= 0 || (px = capture(r.left, r.top, w, h, &bitmap)) == NULL)
        return -1;
    for (j = 0; j < h; j++)
        for (i = 0; i < w; i++)
            if ((px[(size_t)j * w + i] & 0xffffff) == want) {
                sx += i;
                sy += j;
                n++;
            }
    DeleteObject(bitmap);
    if (n > 0) {
        *cx = r.left + (sx + n / 2) / n;
        *cy = r.top + (sy + n / 2) / n;
    }
    return n > 0;
}

/* Watches the taskbar the way find-color looks at it once, so that the
 * moment an icon first shows (or, with --gone, last shows) is known to
 * within one poll, without a program start per look. "ready" is printed
 * once the first look has been made, so a benchmark starts the operation it
 * times only after that; the closing line gives the clock reading of the
 * first look that saw the change and the number of looks, from which the
 * poll period follows. */
static int cmd_watch_color(int argc, wchar_t **argv)
{
    COLORREF rgb;
    DWORD want;
    long long timeout = 10000, x = 0, y = 0, polls = 0;
    int gone = 0, i, seen;
    unsigned long long start, now;
    if (argc < 1)
        return fail("watch-color: expected RRGGBB [timeout-ms] [--gone]");
    if (!parse_colour(argv[0], &rgb))
        return fail("watch-color: colour must be RRGGBB, got '%ls'", argv[0]);
    for (i = 1; i < argc; i++) {
        if (wcscmp(argv[i], L"--gone") == 0)
            gone = 1;
        else if (!parse_num(argv[i], &timeout) || timeout < 1)
            return fail("watch-color: bad argument '%ls'", argv[i]);
    }
    want = ((DWORD)GetRValue(rgb) << 16) | ((DWORD)GetGValue(rgb) << 8) | GetBValue(rgb);
    seen = taskbar_has_colour(want, &x, &y);
    if (seen < 0)
        return fail("watch-color: cannot read the taskbar (Shell_TrayWnd)");
    start = qpc_ns();
    out("ready %llu %s\n", start, seen ? "present" : "absent");
    for (;;) {
        polls++;
        now = qpc_ns();
        if (seen == !gone)
            break;
        if (now - start > (unsigned long long)timeout * 1000000ull) {
            out("timeout %llu polls %lld\n", now, polls);
            return 1;
        }
        Sleep(1);
        seen = taskbar_has_colour(want, &x, &y);
        if (seen < 0)
            return fail("watch-color: the taskbar went away");
    }
    out("%s %llu polls %lld at %lld %lld\n", gone ? "gone" : "seen", now, polls, x, y);
    return 0;
}

/* The memory of a process as the system accounts it: the working set
 * (resident pages), the private bytes (pages no other process can share)
 * and the page-file usage. Wine leaves the private bytes at 0 and fills the
 * page-file usage with the process's resident anonymous memory (RssAnon
 * plus swap), which is the nearest thing it has, so both are printed and
 * the reader picks. */
static int print_proc_mem(DWORD pid, DWORD parent, const wchar_t *exe,
                          unsigned long long *sums)
{
    PROCESS_MEMORY_COUNTERS_EX pmc;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == NULL)
        process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == NULL)
        return fail("proc-mem: OpenProcess(%lu) failed, error %lu", pid, GetLastError());
    memset(&pmc, 0, sizeof pmc);
    pmc.cb = sizeof pmc;
    if (!K32GetProcessMemoryInfo(process, (PROCESS_MEMORY_COUNTERS *)&pmc, sizeof pmc)) {
        DWORD err = GetLastError();
        CloseHandle(process);
        return fail("proc-mem: GetProcessMemoryInfo(%lu) failed, error %lu", pid, err);
    }
    CloseHandle(process);
    out("pid=%lu parent=%lu ws=%llu peak_ws=%llu private=%llu pagefile=%llu exe=%ls\n", pid,
        parent, (unsigned long long)pmc.WorkingSetSize,
        (unsigned long long)pmc.PeakWorkingSetSize, (unsigned long long)pmc.PrivateUsage,
        (unsigned long long)pmc.PagefileUsage, exe);
    sums[0] += pmc.WorkingSetSize;
    sums[1] += pmc.PrivateUsage;
    sums[2] += pmc.PagefileUsage;
    return 0;
}

/* One line per process, then the sum. With --tree the process's children,
 * their children and so on are counted too, since a program that drives a
 * helper process per icon costs its helpers as well. */
static int cmd_proc_mem(int argc, wchar_t **argv)
{
    long long pid;
    int tree = argc == 2 && wcscmp(argv[1], L"--tree") == 0;
    HANDLE snapshot;
    PROCESSENTRY32W entry;
    PROCESSENTRY32W *all = NULL;
    size_t n = 0, cap = 0, i, j;
    DWORD *chosen = NULL;
    size_t nchosen = 0;
    unsigned long long sums[3] = {0, 0, 0};
    int rc = 0;
    if ((argc != 1 && !tree) || !parse_num(argv[0], &pid) || pid <= 0)
        return fail("proc-mem: expected <pid> [--tree]");
    snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return fail("proc-mem: CreateToolhelp32Snapshot failed, error %lu", GetLastError());
    memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    if (Process32FirstW(snapshot, &entry)) {
        do {
            if (n == cap) {
                PROCESSENTRY32W *grown;
                cap = cap ? cap * 2 : 64;
                grown = (PROCESSENTRY32W *)realloc(all, cap * sizeof *all);
                if (grown == NULL) {
                    free(all);
                    CloseHandle(snapshot);
                    return fail("proc-mem: out of memory");
                }
                all = grown;
            }
            all[n++] = entry;
            entry.dwSize = sizeof entry;
        } while (Process32NextW(snapshot, &entry));
    }
    CloseHandle(snapshot);
    chosen = (DWORD *)calloc(n + 1, sizeof *chosen);
    if (chosen == NULL) {
        free(all);
        return fail("proc-mem: out of memory");
    }
    for (i = 0; i < n; i++)
        if (all[i].th32ProcessID == (DWORD)pid)
            chosen[nchosen++] = (DWORD)pid;
    if (nchosen == 0) {
        free(all);
        free(chosen);
        return fail("proc-mem: no process %lld", pid);
    }
    /* Breadth first over the parent links; each pass adds the children of
     * the processes found so far, and a process is taken once. */
    for (j = 0; tree && j < nchosen; j++)
        for (i = 0; i < n; i++) {
            size_t k;
            int dup = 0;
            if (all[i].th32ParentProcessID != chosen[j] || all[i].th32ProcessID == chosen[j])
                continue;
            for (k = 0; k < nchosen; k++)
                dup |= chosen[k] == all[i].th32ProcessID;
            if (!dup && nchosen < n)
                chosen[nchosen++] = all[i].th32ProcessID;
        }
    for (j = 0; j < nchosen && rc == 0; j++)
        for (i = 0; i < n; i++)
            if (all[i].th32ProcessID == chosen[j]) {
                rc = print_proc_mem(chosen[j], all[i].th32ParentProcessID, all[i].szExeFile, sums);
                break;
            }
    if (rc == 0)
        out("total processes=%lu ws=%llu private=%llu pagefile=%llu\n", (unsigned long)nchosen,
            sums[0], sums[1], sums[2]);
    free(all);
    free(chosen);
    return rc;
}

/* ---- the session's desktop -------------------------------------------- */

/* Wine closes a desktop, and the explorer that draws it, soon after the last
 * program using it has ended; the next program would then start a new
 * explorer of its own, which keeps that program's output open. The session
 * runs this command for its whole life so the desktop it started stays up. */
static int cmd_hold(int argc, wchar_t **argv)
{
    (void)argc;
    (void)argv;
    if (GetDesktopWindow() == NULL)
        return fail("hold: no desktop");
    out("ready\n");
    for (;;)
        Sleep(INFINITE);
}

/* ------------------------------------------------------------------------ */

static const struct {
    const wchar_t *name;
    int (*run)(int argc, wchar_t **argv);
    const char *usage;
} commands[] = {
    {L"list-trays", cmd_list_trays, "list-trays [pid]"},
    {L"post", cmd_post, "post <hwnd> <msg> <wparam> <lparam>"},
    {L"send", cmd_send, "send <hwnd> <msg> <wparam> <lparam>"},
    {L"burst", cmd_burst, "burst post|send|try-post <count> (<hwnd> <msg> <wparam> <lparam>)..."},
    {L"broadcast-taskbar-created", cmd_broadcast_taskbar_created,
     "broadcast-taskbar-created [count [pause-ms]]"},
    {L"proc-stats", cmd_proc_stats, "proc-stats <pid> (threads=N handles=N gdi=N user=N windows=N; -1 unknown)"},
    {L"remove-icon", cmd_remove_icon, "remove-icon <hwnd> <uid>"},
    {L"move", cmd_move, "move X Y"},
    {L"click", cmd_click, "click X Y left|right|double"},
    {L"key", cmd_key, "key NAME... (down up left right return escape tab space, a letter or digit)"},
    {L"cursor", cmd_cursor, "cursor"},
    {L"find-color", cmd_find_color, "find-color RRGGBB [x y w h]"},
    {L"make-icon", cmd_make_icon, "make-icon <path> RRGGBB [size]"},
    {L"load-icon", cmd_load_icon, "load-icon <path>"},
    {L"menu-rect", cmd_menu_rect, "menu-rect"},
    {L"wait-menu", cmd_wait_menu, "wait-menu [ms]"},
    {L"window", cmd_window, "window <title> [--hidden|--minimized] [--topmost] [--seconds N] [--ignore-stdin]"},
    {L"window-state", cmd_window_state, "window-state <title>"},
    {L"find-window", cmd_find_window, "find-window [title]"},
    {L"show", cmd_show, "show <title> <cmd-number>"},
    {L"tooltips", cmd_tooltips, "tooltips (visible tooltip and balloon windows: hwnd rect text)"},
    {L"close-stale-tooltips", cmd_close_stale_tooltips,
     "close-stale-tooltips (closes the shell's hidden tooltip windows; prints closed N)"},
    {L"qpc", cmd_qpc, "qpc (QueryPerformanceCounter in nanoseconds, the clock of process.hrtime)"},
    {L"timed-burst", cmd_timed_burst,
     "timed-burst post|send <count> <hwnd> <msg> <wparam> <lparam> [pause-ms] (prints the clock before and after)"},
    {L"pattern-post", cmd_pattern_post,
     "pattern-post <count> <hwnd> <msg> <seed> (posts a xorshift32 stream of callback codes)"},
    {L"paced-post", cmd_paced_post,
     "paced-post <count> <gap-ms> <hwnd> <msg> <wparam> <lparam> [pause-ms] (prints the clock before each post)"},
    {L"timed-key", cmd_timed_key, "timed-key NAME... (like key; prints the clock before the last press)"},
    {L"watch-color", cmd_watch_color,
     "watch-color RRGGBB [timeout-ms] [--gone] (prints ready, then the clock when it shows or goes)"},
    {L"proc-mem", cmd_proc_mem, "proc-mem <pid> [--tree] (working set, private bytes, page-file usage)"},
    {L"hold", cmd_hold, "hold (used by the session to keep its desktop up)"},
};

int wmain(int argc, wchar_t **argv)
{
    size_t i;
    /* Plain \n line ends, so shell scripts on the Linux side can compare the
     * output as it is; JavaScript readers split on either form anyway. */
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (argc >= 2)
        for (i = 0; i < sizeof commands / sizeof commands[0]; i++)
            if (wcscmp(argv[1], commands[i].name) == 0)
                return commands[i].run(argc - 2, argv + 2);
    fprintf(stderr, "usage: traytool <command> [args]\n");
    for (i = 0; i < sizeof commands / sizeof commands[0]; i++)
        fprintf(stderr, "  %s\n", commands[i].usage);
    return 2;
}

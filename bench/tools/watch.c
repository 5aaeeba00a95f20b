/* Watching the taskbar for the moment an icon shows or goes. */
#include "benchtool.h"

#include <wchar.h>

/* Whether the taskbar shows the colour right now; -1 when it cannot be read. */
static int taskbar_has_colour(DWORD want, long long *cx, long long *cy)
{
    RECT r;
    HBITMAP bitmap;
    DWORD *px;
    long long x = 0, y = 0, n;
    int w, h;
    HWND tray = FindWindowW(L"Shell_TrayWnd", NULL);
    if (tray == NULL || !GetWindowRect(tray, &r))
        return -1;
    w = r.right - r.left;
    h = r.bottom - r.top;
    if (w <= 0 || h <= 0 || (px = capture(r.left, r.top, w, h, &bitmap)) == NULL)
        return -1;
    n = colour_centre(px, w, h, want, &x, &y);
    DeleteObject(bitmap);
    if (n > 0) {
        *cx = r.left + x;
        *cy = r.top + y;
    }
    return n > 0;
}

/* Watches the taskbar the way traytool's find-color looks at it once, so
 * that the moment an icon first shows (or, with --gone, last shows) is known
 * to within one poll, without a program start per look. "ready" is printed
 * once the first look has been made, so a benchmark starts the operation it
 * times only after that; the closing line gives the clock reading of the
 * first look that saw the change and the number of looks, from which the
 * poll period follows. */
int cmd_watch_color(int argc, wchar_t **argv)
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
    want = capture_colour(rgb);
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


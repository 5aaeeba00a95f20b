/* Finding a colour on the screen, which is how a test finds its icon. */
#include "traytool.h"

/* Each test icon has a colour of its own, so the mean position of the
 * pixels of exactly that colour is where that icon sits on the taskbar. */
int cmd_find_color(int argc, wchar_t **argv)
{
    COLORREF rgb;
    RECT r;
    HBITMAP bitmap;
    DWORD *px;
    long long cx = 0, cy = 0, n;
    int x, y, w, h, i;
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
    n = colour_centre(px, w, h, capture_colour(rgb), &cx, &cy);
    DeleteObject(bitmap);
    if (n == 0) {
        out("none\n");
        return 1;
    }
    out("%lld %lld %lld\n", x + cx, y + cy, n);
    return 0;
}


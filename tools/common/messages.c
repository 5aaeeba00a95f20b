/* Messages to other processes' windows: their arguments, and posting them
 * without losing any. */
#include "tool.h"

int read_message_args(const char *name, int argc, wchar_t **argv, HWND *hwnd, UINT *msg,
                      WPARAM *wp, LPARAM *lp)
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

/* Windows refuses posts beyond a per-thread quota, and a burst must lose
 * nothing and keep its order, so a refused post is tried again. */
int post_waiting(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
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

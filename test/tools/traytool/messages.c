/* Messages to a tray's window, one at a time or in bursts whose order and
 * content a test can check afterwards. */
#include "traytool.h"

#include <wchar.h>

int cmd_post(int argc, wchar_t **argv)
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

int cmd_send(int argc, wchar_t **argv)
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
int cmd_burst(int argc, wchar_t **argv)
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

int cmd_pattern_post(int argc, wchar_t **argv)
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


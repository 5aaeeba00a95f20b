/* Timed input: the clock readings a benchmark subtracts from the moment its
 * listener ran, taken right before each message or key press goes out, so
 * that the start-up of this program is in none of the figures. */
#include "benchtool.h"

#include <stdlib.h>
#include <wchar.h>

int cmd_qpc(int argc, wchar_t **argv)
{
    (void)argc;
    (void)argv;
    out("qpc %llu\n", qpc_ns());
    return 0;
}

/* Posts one message at a time, a gap apart, and prints the clock reading
 * taken right before each post: the samples of a latency figure, taken in
 * one run instead of one process start per sample. */
int cmd_paced_post(int argc, wchar_t **argv)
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
int cmd_timed_burst(int argc, wchar_t **argv)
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

/* Presses the keys like traytool's key command, and reads the clock right before
 * the last key goes down: that press is the one a benchmark times, such as
 * the Return that chooses a menu item after the arrows that selected it. */
int cmd_timed_key(int argc, wchar_t **argv)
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


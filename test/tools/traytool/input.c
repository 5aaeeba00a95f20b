/* The mouse and the keyboard, driven through SendInput as a user would. */
#include "traytool.h"

#include <string.h>
#include <wchar.h>

/* Moves the cursor, clicks, presses keys and reports the cursor's position, acting on the whole
   desktop and not on a chosen window. Move and click share the coordinate reader, which returns 1
   on success and 0 once it has reported the fault itself. Mouse events carry no position, so a
   click lands wherever the cursor was put beforehand. Arguments are checked before any input is
   sent. */
static int read_point(const char *name, wchar_t **argv, int *x, int *y)
{
    long long vx, vy;
    if (!parse_num(argv[0], &vx) || !parse_num(argv[1], &vy))
        return fail("%s: coordinates must be numbers", name), 0;
    *x = (int)vx;
    *y = (int)vy;
    return 1;
}

/* Sends one button event at the cursor's current place; the caller must pair each press with its
   release. */
static int send_mouse(DWORD flags)
{
    INPUT in;
    memset(&in, 0, sizeof in);
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    return SendInput(1, &in, sizeof in) == 1;
}

int cmd_move(int argc, wchar_t **argv)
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
int cmd_click(int argc, wchar_t **argv)
{
    int x, y, clicks = 1;
    DWORD down, up;
    if (argc != 3)
        return fail("click: expected X Y left|right|double|middle");
    /* read_point has already printed the message, so only the exit code is left to give. */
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
    } else if (wcscmp(argv[2], L"middle") == 0) {
        down = MOUSEEVENTF_MIDDLEDOWN;
        up = MOUSEEVENTF_MIDDLEUP;
    } else {
        return fail("click: button must be left, right, double or middle");
    }
    if (!SetCursorPos(x, y))
        return fail("click: SetCursorPos failed, error %lu", GetLastError());
    Sleep(50);
    /* For a double click, clicks is 1 after the first test, so a second pair follows after 30 ms;
       then it is 0 and no pause trails. The two presses are about 60 ms apart, which has to stay
       within the system's double-click time. */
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

int cmd_key(int argc, wchar_t **argv)
{
    int i;
    if (argc < 1)
        return fail("key: expected one or more key names");
    /* Every name is checked before the first key goes out, so a misspelt last name does not leave
       the earlier keys already pressed. */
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

int cmd_cursor(int argc, wchar_t **argv)
{
    POINT p;
    (void)argc;
    (void)argv;
    if (!GetCursorPos(&p))
        return fail("cursor: GetCursorPos failed, error %lu", GetLastError());
    out("%ld %ld\n", p.x, p.y);
    return 0;
}


/* Where the pointer may go: the clip rectangle and the screen's size. A clip
 * smaller than the screen leaves the notification area out of reach of every
 * click that follows. */
int cmd_pointer_reach(int argc, wchar_t **argv)
{
    RECT clip;
    (void)argc;
    (void)argv;
    if (!GetClipCursor(&clip))
        return fail("pointer-reach: GetClipCursor failed, error %lu", GetLastError());
    out("clip %ld %ld %ld %ld screen %d %d\n", clip.left, clip.top, clip.right, clip.bottom,
        GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return 0;
}

/* Popup menus, which the shell's desktop shows as windows of class #32768. */
#include "traytool.h"

#include <wchar.h>

/* Finds a visible popup menu among the top-level windows and prints its rectangle, either at once
   or by polling until a timeout. The callback stores the first match through its parameter and
   stops the enumeration; with no match the handle stays NULL, which the commands print as "none". */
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

int cmd_menu_rect(int argc, wchar_t **argv)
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

int cmd_wait_menu(int argc, wchar_t **argv)
{
    long long ms = 3000;
    DWORD start = GetTickCount();
    HWND menu;
    if (argc > 0 && !parse_num(argv[0], &ms))
        return fail("wait-menu: bad timeout '%ls'", argv[0]);
    /* The menu is looked for before the clock is checked, so a timeout of 0 still tries once.
       Unsigned subtraction keeps the elapsed time right when the tick count wraps. */
    while ((menu = visible_menu()) == NULL) {
        if ((long long)(GetTickCount() - start) >= ms) {
            out("none\n");
            return 1;
        }
        Sleep(25);
    }
    return print_menu_rect(menu);
}


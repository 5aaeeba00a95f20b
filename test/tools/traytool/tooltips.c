/* The shell's tooltip and balloon windows. */
#include "traytool.h"

#include <wchar.h>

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
int cmd_tooltips(int argc, wchar_t **argv)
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

int cmd_close_stale_tooltips(int argc, wchar_t **argv)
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


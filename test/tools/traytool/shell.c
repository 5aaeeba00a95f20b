/* The add-on's windows as the shell sees them: finding a process's tray
 * windows, and doing to them what a shell does (announcing a restart,
 * taking an icon away). */
#include "traytool.h"

#include <shellapi.h>
#include <string.h>
#include <wchar.h>

static const wchar_t TRAY_CLASS[] = L"node_trayicon_msg_window_2a0b1c8d";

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

int cmd_list_trays(int argc, wchar_t **argv)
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

/* With a count the broadcast is repeated, a pause of the given length after
 * each one, so that a test can keep the shell "restarting" in the background
 * while its own thread creates, changes and destroys trays. */
int cmd_broadcast_taskbar_created(int argc, wchar_t **argv)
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

/* Tells every top-level window that a setting changed, as Windows does when
 * the user changes one: WM_SETTINGCHANGE with the setting's name, sent (not
 * posted, since the name is a pointer that only a sent message carries
 * across processes). "ImmersiveColorSet" is the name of a change of the
 * light or dark theme. */
int cmd_broadcast_setting(int argc, wchar_t **argv)
{
    DWORD_PTR answer = 0;
    if (argc != 1)
        return fail("broadcast-setting: expected <setting name>");
    if (!SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM)argv[0],
                             SMTO_ABORTIFHUNG, 5000, &answer))
        return fail("broadcast-setting: SendMessageTimeoutW failed, error %lu", GetLastError());
    out("ok\n");
    return 0;
}

/* Takes an icon away from the notification area on behalf of another
 * process, as a shell that lost its icons would, so that a test can see how
 * the owner copes when its own remove request is refused. shell32 is loaded
 * here rather than linked, so the helper's build needs no extra library. */
int cmd_remove_icon(int argc, wchar_t **argv)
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


/* What a process holds of the things a leak would pile up. */
#include "traytool.h"

#include <tlhelp32.h>
#include <stdlib.h>
#include <string.h>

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
int cmd_proc_stats(int argc, wchar_t **argv)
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


/* The version of Wine the desktop runs on, from ntdll's own export, so that
 * a test can name the behaviour that only one version shows. */
int cmd_wine_version(int argc, wchar_t **argv)
{
    typedef const char *(CDECL * version_fn)(void);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    version_fn version = ntdll ? (version_fn)(void (*)(void))GetProcAddress(ntdll, "wine_get_version") : NULL;
    (void)argc;
    (void)argv;
    if (version == NULL)
        return fail("wine-version: not running under Wine");
    out("%s\n", version());
    return 0;
}

/* console-run: starts a program so that a console control event reaches it
 * and nothing else, sends the event, and reports how the program ended, so
 * that a test can see what a process does on Ctrl+C or Ctrl+Break.
 *
 *   console-run break|c <delay-ms> [--ready-file F] [--wait-ms N] <program> [args...]
 *
 * The program gets this run's standard input, output and error. The event
 * goes <delay-ms> after the start, or after F exists when --ready-file is
 * given; the program then has N ms (10000 unless told) to end. Prints
 * "exit <code>" once it has ended, or "timeout" (exit 1) when it had to be
 * ended by force.
 *
 * A console control event goes to every process attached to a console, or
 * to one process group of it, and the caller (a test runner, say) may share
 * this run's console. So the program gets a console of its own, without a
 * window (a console window would sit on the desktop the tests look at),
 * and this run joins that console to send the event there, ignoring the
 * event itself. Ctrl+Break goes to the program's process group alone; a
 * new process group starts with Ctrl+C disabled, so for Ctrl+C the program
 * stays in this run's group and the event goes to the whole console, which
 * holds the program (and what it started) and this run.
 */
#include "traytool.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define DEFAULT_WAIT_MS 10000
#define READY_WAIT_MS 30000

/* Appends one argument to a command line, quoted so that the C runtime's
 * parser gives it back unchanged: backslashes are literal except before a
 * quote, where they and the quote are escaped. */
static void append_argument(wchar_t *line, size_t *used, const wchar_t *arg)
{
    size_t n = *used, slashes;
    const wchar_t *p;
    int quote = *arg == 0 || wcspbrk(arg, L" \t\"") != NULL;
    if (n > 0)
        line[n++] = L' ';
    if (quote)
        line[n++] = L'"';
    for (p = arg;; p++) {
        for (slashes = 0; *p == L'\\'; p++)
            slashes++;
        if (*p == 0) {
            /* Before the closing quote the backslashes are doubled too. */
            if (quote)
                slashes *= 2;
            while (slashes-- > 0)
                line[n++] = L'\\';
            break;
        }
        if (*p == L'"')
            slashes = slashes * 2 + 1;
        while (slashes-- > 0)
            line[n++] = L'\\';
        line[n++] = *p;
    }
    if (quote)
        line[n++] = L'"';
    line[n] = 0;
    *used = n;
}

static wchar_t *command_line(int argc, wchar_t **argv)
{
    size_t size = 1, used = 0;
    int i;
    wchar_t *line;
    /* Every character may gain a backslash, plus quotes and a space. */
    for (i = 0; i < argc; i++)
        size += 2 * wcslen(argv[i]) + 3;
    line = (wchar_t *)malloc(size * sizeof *line);
    if (line == NULL)
        return NULL;
    line[0] = 0;
    for (i = 0; i < argc; i++)
        append_argument(line, &used, argv[i]);
    return line;
}

/* The Ctrl+C and Ctrl+Break this run sends may reach it as well; it must
 * live on to report the program's end. A handler, unlike ignoring the
 * events with a null handler, is not passed on to the program. */
static BOOL WINAPI ignore_event(DWORD event)
{
    (void)event;
    return TRUE;
}

/* The program gets this run's standard handles, which are files or pipes
 * when a test runs this, so its output goes where this run's goes. */
static int start_program(wchar_t *line, DWORD flags, PROCESS_INFORMATION *pi)
{
    static const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE handles[3];
    STARTUPINFOW si;
    int i;
    for (i = 0; i < 3; i++) {
        handles[i] = GetStdHandle(ids[i]);
        if (handles[i] != NULL && handles[i] != INVALID_HANDLE_VALUE)
            SetHandleInformation(handles[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = handles[0];
    si.hStdOutput = handles[1];
    si.hStdError = handles[2];
    if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, flags, NULL, NULL, &si, pi))
        return fail("console-run: cannot start '%ls', error %lu", line, GetLastError());
    CloseHandle(pi->hThread);
    return 0;
}

/* Moves this run onto the program's console. The program makes its console
 * while it starts, so the first tries may come too early. */
static int join_console(DWORD pid)
{
    int tries;
    FreeConsole();
    for (tries = 0; tries < 200; tries++) {
        if (AttachConsole(pid))
            return 0;
        Sleep(10);
    }
    return fail("console-run: AttachConsole(%lu) failed, error %lu", pid, GetLastError());
}

/* Waits for the file, and gives up early if the program ends first. */
static int wait_ready(const wchar_t *file, HANDLE process)
{
    DWORD start = GetTickCount(), code = 0;
    while (GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES) {
        if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process, &code);
            return fail("console-run: the program ended (exit %lu) before '%ls' appeared", code,
                        file);
        }
        if (GetTickCount() - start >= READY_WAIT_MS)
            return fail("console-run: '%ls' did not appear in %d ms", file, READY_WAIT_MS);
    }
    return 0;
}

int cmd_console_run(int argc, wchar_t **argv)
{
    long long delay, wait_ms = DEFAULT_WAIT_MS;
    const wchar_t *ready = NULL;
    int ctrl_c, i = 2;
    PROCESS_INFORMATION pi;
    wchar_t *line;
    DWORD flags, code = 0, group;
    if (argc < 3)
        return fail("console-run: expected break|c <delay-ms> [--ready-file F] [--wait-ms N] "
                    "<program> [args...]");
    if (wcscmp(argv[0], L"break") != 0 && wcscmp(argv[0], L"c") != 0)
        return fail("console-run: the event must be break or c, got '%ls'", argv[0]);
    ctrl_c = argv[0][0] == L'c';
    if (!parse_num(argv[1], &delay) || delay < 0)
        return fail("console-run: bad delay '%ls'", argv[1]);
    for (; i + 1 < argc && wcsncmp(argv[i], L"--", 2) == 0; i += 2) {
        if (wcscmp(argv[i], L"--ready-file") == 0)
            ready = argv[i + 1];
        else if (wcscmp(argv[i], L"--wait-ms") == 0 && parse_num(argv[i + 1], &wait_ms) &&
                 wait_ms > 0)
            continue;
        else
            return fail("console-run: bad option '%ls'", argv[i]);
    }
    if (i >= argc)
        return fail("console-run: expected a program to run");
    line = command_line(argc - i, argv + i);
    if (line == NULL)
        return fail("console-run: out of memory");

    /* A run started as a new process group ignores Ctrl+C, and the
     * program would inherit that; this gives it the default. */
    SetConsoleCtrlHandler(NULL, FALSE);
    flags = CREATE_NO_WINDOW | (ctrl_c ? 0 : CREATE_NEW_PROCESS_GROUP);
    if (start_program(line, flags, &pi) != 0)
        return 1;
    free(line);
    group = ctrl_c ? 0 : pi.dwProcessId;

    if (ready != NULL && wait_ready(ready, pi.hProcess) != 0) {
        TerminateProcess(pi.hProcess, 1);
        return 1;
    }
    if (WaitForSingleObject(pi.hProcess, (DWORD)delay) == WAIT_OBJECT_0) {
        GetExitCodeProcess(pi.hProcess, &code);
        return fail("console-run: the program ended (exit %lu) before the event was sent", code);
    }
    SetConsoleCtrlHandler(ignore_event, TRUE);
    if (join_console(pi.dwProcessId) != 0) {
        TerminateProcess(pi.hProcess, 1);
        return 1;
    }
    if (!GenerateConsoleCtrlEvent(ctrl_c ? CTRL_C_EVENT : CTRL_BREAK_EVENT, group)) {
        DWORD error = GetLastError();
        TerminateProcess(pi.hProcess, 1);
        return fail("console-run: GenerateConsoleCtrlEvent failed, error %lu", error);
    }
    if (WaitForSingleObject(pi.hProcess, (DWORD)wait_ms) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
        out("timeout\n");
        return 1;
    }
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    out("exit %lu\n", code);
    return 0;
}

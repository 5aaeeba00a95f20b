/* Output, argument parsing and the command table of the helper programs. */
#include "tool.h"

#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

/* The name failures are reported under; run_command sets it. */
static const char *program_name = "tool";

/* Output goes to a pipe when a test runs a helper, and the C runtime
 * buffers pipes fully; each line is flushed so a reader that waits for a
 * line (such as the "ready" line of a command that keeps running) sees it
 * at once. */
void out(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fflush(stdout);
}

int fail(const char *fmt, ...)
{
    va_list ap;
    fprintf(stderr, "%s: ", program_name);
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
    fflush(stderr);
    return 1;
}

/* Accepts 0x-prefixed hexadecimal or signed decimal, and nothing else, so
 * that a typo in a test fails loudly instead of posting a wrong value. */
int parse_num(const wchar_t *s, long long *value)
{
    wchar_t *end = NULL;
    if (s == NULL || *s == 0)
        return 0;
    if (s[0] == L'0' && (s[1] == L'x' || s[1] == L'X'))
        *value = (long long)wcstoull(s + 2, &end, 16);
    else
        *value = wcstoll(s, &end, 10);
    return end != NULL && *end == 0 && end != s;
}

int parse_colour(const wchar_t *s, COLORREF *rgb)
{
    wchar_t *end = NULL;
    unsigned long v;
    if (wcslen(s) != 6)
        return 0;
    v = wcstoul(s, &end, 16);
    if (*end != 0)
        return 0;
    *rgb = RGB((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
    return 1;
}

int parse_hwnd(const wchar_t *s, HWND *hwnd)
{
    long long v;
    if (!parse_num(s, &v))
        return 0;
    *hwnd = (HWND)(INT_PTR)v;
    return 1;
}

int run_command(const char *program, const struct command *commands, size_t count, int argc,
                wchar_t **argv)
{
    size_t i;
    program_name = program;
    /* Plain \n line ends, so shell scripts on the Linux side can compare the
     * output as it is; JavaScript readers split on either form anyway. */
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (argc >= 2)
        for (i = 0; i < count; i++)
            if (wcscmp(argv[1], commands[i].name) == 0)
                return commands[i].run(argc - 2, argv + 2);
    fprintf(stderr, "usage: %s <command> [args]\n", program);
    for (i = 0; i < count; i++)
        fprintf(stderr, "  %s\n", commands[i].usage);
    return 2;
}

/*
 * What the Windows helper programs of the tests (test/tools/traytool) and of
 * the benchmarks (bench/tools/benchtool) have in common: one way to print,
 * fail and read arguments, one command table, and the pieces of the desktop
 * both of them drive (posted messages, key presses, screen pixels, the
 * clock that process.hrtime reads).
 *
 * Every command prints plain text lines on stdout and exits 0 when it
 * succeeds; on failure it prints one line on stderr and exits non-zero.
 * Numbers are read as hexadecimal with a 0x prefix and as decimal otherwise.
 */
#ifndef QUILLBOX_TOOL_H
#define QUILLBOX_TOOL_H

#define WIN32_LEAN_AND_MEAN
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>
#include <stddef.h>

/* ---- output and arguments (cli.c) ------------------------------------- */

/* Prints to stdout and flushes at once. */
void out(const char *fmt, ...);
/* Prints "<program>: <message>" on stderr and returns 1, for
 * `return fail(...)`. */
int fail(const char *fmt, ...);

int parse_num(const wchar_t *s, long long *value);
int parse_colour(const wchar_t *s, COLORREF *rgb);
int parse_hwnd(const wchar_t *s, HWND *hwnd);

struct command {
    const wchar_t *name;
    int (*run)(int argc, wchar_t **argv);
    const char *usage;
};

/* Runs the command argv[1] names with the arguments after it, or prints the
 * usage of every command and returns 2. */
int run_command(const char *program, const struct command *commands, size_t count, int argc,
                wchar_t **argv);

/* ---- messages (messages.c) -------------------------------------------- */

/* Reads <hwnd> <msg> <wparam> <lparam> from argv[0..3]; on failure prints
 * why, naming the command, and returns 0. */
int read_message_args(const char *name, int argc, wchar_t **argv, HWND *hwnd, UINT *msg,
                      WPARAM *wp, LPARAM *lp);
/* Posts a message, waiting while the receiving thread's queue is full. */
int post_waiting(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

/* ---- keys (keys.c) ----------------------------------------------------- */

/* The virtual-key code of a key name (down, up, left, right, return, escape,
 * tab, space, a letter or digit), 0 for a name it does not know. */
WORD key_code(const wchar_t *name);
int send_key(WORD vk, DWORD flags);

/* ---- the screen (screen.c) -------------------------------------------- */

/* Describes the pixels of a capture: w by h, top-down, 32 bits each. It is
 * also what GetDIBits is given to read any bitmap's pixels the same way. */
void describe_pixels(BITMAPINFO *bi, int w, int h);
/* Copies a screen rectangle into a top-down 32-bit DIB; the caller frees
 * *bitmap with DeleteObject. The pixels are BGRX, one DWORD each, row after
 * row. Null when the copy failed. */
DWORD *capture(int x, int y, int w, int h, HBITMAP *bitmap);
/* A colour as the pixels of a capture hold it (0xRRGGBB). */
DWORD capture_colour(COLORREF rgb);
/* Counts the pixels of exactly that colour in a capture and gives their mean
 * position, rounded, relative to the capture's corner. */
long long colour_centre(const DWORD *px, int w, int h, DWORD want, long long *cx, long long *cy);

/* ---- the clock (clock.c) ---------------------------------------------- */

/* QueryPerformanceCounter in nanoseconds, the clock of process.hrtime. */
unsigned long long qpc_ns(void);

#endif

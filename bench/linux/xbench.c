/* xbench: the X11 side of the Linux benchmarks. Every time it prints is a
 * CLOCK_MONOTONIC reading in nanoseconds, the clock that node's
 * process.hrtime.bigint() reads too, so its stamps and the script's can be
 * subtracted.
 *
 *   xbench now                      prints one reading
 *   xbench watch RRGGBB [--gone]    looks at the panel's rows once, prints
 *                                   "ready", then looks again about every
 *                                   0.2 ms until a pixel of exactly that
 *                                   colour shows (or, with --gone, none is
 *                                   left) and prints "seen <ns> <x> <y>"
 *   xbench click X Y [BUTTON]       moves the pointer there, waits until
 *                                   the server has it, then prints the
 *                                   reading taken right before the press
 *                                   goes out
 *   xbench key KEYSYM...            the same for each key, a reading each
 *
 * The pointer and keys go through XTest, as xdotool's do, so the panel
 * sees a real button press from the X server. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

/* The panel of the test session is 32 pixels tall at the top; a little more
 * is looked at so that a panel of another size is still covered. */
#define WATCH_ROWS 48

static long long stamp(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static Display *open_display(void)
{
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xbench: cannot open the display\n");
        exit(1);
    }
    return display;
}

/* Where the colour is in the watched rows, or 0 when it is not there. */
static int find(Display *display, unsigned long rgb, int *at_x, int *at_y)
{
    Window root = DefaultRootWindow(display);
    int width = DisplayWidth(display, DefaultScreen(display));
    XImage *image = XGetImage(display, root, 0, 0, (unsigned)width, WATCH_ROWS, AllPlanes, ZPixmap);
    int found = 0;
    if (!image)
        return 0;
    for (int y = 0; y < WATCH_ROWS && !found; y++) {
        for (int x = 0; x < width; x++) {
            if ((XGetPixel(image, x, y) & 0xffffff) == rgb) {
                *at_x = x;
                *at_y = y;
                found = 1;
                break;
            }
        }
    }
    XDestroyImage(image);
    return found;
}

static int watch(unsigned long rgb, int gone)
{
    Display *display = open_display();
    int x = -1, y = -1;
    int present = find(display, rgb, &x, &y);
    printf("ready %d\n", present);
    fflush(stdout);
    /* Up to a minute: the script gives up long before. */
    for (long long end = stamp() + 60000000000LL; stamp() < end;) {
        present = find(display, rgb, &x, &y);
        if (present != gone) {
            printf("seen %lld %d %d\n", stamp(), x, y);
            fflush(stdout);
            XCloseDisplay(display);
            return 0;
        }
        usleep(200);
    }
    fprintf(stderr, "xbench: the colour %06lx did not %s\n", rgb, gone ? "go" : "show");
    XCloseDisplay(display);
    return 1;
}

static int click(int x, int y, unsigned button)
{
    Display *display = open_display();
    Window root = DefaultRootWindow(display), child;
    int rx = -1, ry = -1, wx, wy;
    unsigned mask;
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    /* The query's reply comes after the motion has been handled, so the
     * press below is all that is left to time. */
    for (int tries = 0; tries < 100 && (rx != x || ry != y); tries++) {
        XQueryPointer(display, root, &root, &child, &rx, &ry, &wx, &wy, &mask);
        if (rx != x || ry != y)
            usleep(1000);
    }
    long long before = stamp();
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XFlush(display);
    printf("%lld\n", before);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

static int keys(int count, char **names)
{
    Display *display = open_display();
    for (int i = 0; i < count; i++) {
        KeySym sym = XStringToKeysym(names[i]);
        KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (!code) {
            fprintf(stderr, "xbench: no key %s\n", names[i]);
            return 2;
        }
        /* A short pause between keys, as a person's, so that a menu takes
         * each one in turn. */
        if (i > 0)
            usleep(60000);
        long long before = stamp();
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
        printf("%lld\n", before);
        fflush(stdout);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

static int usage(void)
{
    fprintf(stderr, "usage: xbench now | watch RRGGBB [--gone] | click X Y [BUTTON] | key KEYSYM...\n");
    return 2;
}

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "now") == 0) {
        printf("%lld\n", stamp());
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "watch") == 0) {
        char *end;
        unsigned long rgb = strtoul(argv[2], &end, 16);
        if (strlen(argv[2]) != 6 || *end)
            return usage();
        return watch(rgb, argc > 3 && strcmp(argv[3], "--gone") == 0);
    }
    if (argc >= 4 && strcmp(argv[1], "click") == 0)
        return click(atoi(argv[2]), atoi(argv[3]), argc > 4 ? (unsigned)atoi(argv[4]) : 1);
    if (argc >= 3 && strcmp(argv[1], "key") == 0)
        return keys(argc - 2, argv + 2);
    return usage();
}

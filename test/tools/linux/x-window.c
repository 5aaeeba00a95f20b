/* x-window: a test-only X client with one top-level window of a given
 * title, for the window helpers' tests. It prints "ready 0x<id>" once the
 * window exists (and, unless it starts unmapped, once it has been mapped)
 * and then does nothing but keep the window until its stdin closes or it
 * is killed; what the add-on does to the window is read from outside.
 *
 * Usage: x-window TITLE [--unmapped] [--iconic] [--latin1-only] [--untitled] [--maximized]
 *        x-window TITLE --churn
 *   --unmapped     never maps the window (a window that was never shown)
 *   --iconic       asks the window manager for the iconic state at the start
 *   --latin1-only  sets WM_NAME as Latin-1 STRING and no _NET_WM_NAME
 *   --untitled     sets no name at all (TITLE is ignored)
 *   --maximized    asks the window manager to start it maximized
 *   --churn        makes and destroys windows of that title without end,
 *                  for a window that is gone between two requests */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

static Display *display;

/* Latin-1 from UTF-8, for the titles of --latin1-only; characters beyond
 * Latin-1 are not expected there. */
static char *latin1_from_utf8(const char *text) {
    char *out = malloc(strlen(text) + 1), *o = out;
    for (const unsigned char *p = (const unsigned char *)text; *p;) {
        if (*p < 0x80) {
            *o++ = (char)*p++;
        } else if ((*p & 0xe0) == 0xc0 && p[1]) {
            *o++ = (char)(((p[0] & 0x1f) << 6) | (p[1] & 0x3f));
            p += 2;
        } else {
            fprintf(stderr, "x-window: %s is not Latin-1\n", text);
            exit(2);
        }
    }
    *o = '\0';
    return out;
}

static Window make_window(const char *title, int latin1_only, int untitled, int iconic,
                          int maximized) {
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 200, 120, 0,
                                        0, WhitePixel(display, DefaultScreen(display)));
    if (!untitled && latin1_only) {
        char *latin1 = latin1_from_utf8(title);
        XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        (unsigned char *)latin1, (int)strlen(latin1));
        free(latin1);
    } else if (!untitled) {
        Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                        PropModeReplace, (const unsigned char *)title, (int)strlen(title));
        /* Programs set both; a WM_NAME of other text shows that the EWMH
         * name is the one read first. */
        XChangeProperty(display, window, XA_WM_NAME, utf8, 8, PropModeReplace,
                        (const unsigned char *)"x-window", 8);
    }
    XWMHints hints = {0};
    hints.flags = StateHint;
    hints.initial_state = iconic ? IconicState : NormalState;
    XSetWMHints(display, window, &hints);
    if (maximized) {
        Atom states[2] = {XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                          XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM,
                        32, PropModeReplace, (unsigned char *)states, 2);
    }
    XClassHint class_hint = {"x-window", "XWindow"};
    XSetClassHint(display, window, &class_hint);
    return window;
}

static int ignore_error(Display *d, XErrorEvent *e) {
    (void)d;
    (void)e;
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: x-window TITLE [--unmapped] [--iconic] [--latin1-only] [--untitled] [--maximized] [--churn]\n");
        return 2;
    }
    int unmapped = 0, iconic = 0, latin1_only = 0, untitled = 0, churn = 0, maximized = 0;
    for (int i = 2; i < argc; i++) {
        if (!strcmp(argv[i], "--unmapped")) unmapped = 1;
        else if (!strcmp(argv[i], "--iconic")) iconic = 1;
        else if (!strcmp(argv[i], "--latin1-only")) latin1_only = 1;
        else if (!strcmp(argv[i], "--untitled")) untitled = 1;
        else if (!strcmp(argv[i], "--churn")) churn = 1;
        else if (!strcmp(argv[i], "--maximized")) maximized = 1;
        else {
            fprintf(stderr, "x-window: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "x-window: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignore_error);

    if (churn) {
        /* Each window lives for a moment only, mapped or not, so that a
         * search that found one often queries it after it is gone. */
        printf("ready churn\n");
        fflush(stdout);
        struct pollfd in = {0, POLLIN, 0};
        for (unsigned long n = 0;; n++) {
            Window window = make_window(argv[1], 0, 0, 0, 0);
            if (n % 2) XMapWindow(display, window);
            XSync(display, False);
            /* Lives from none to some 30 ms: some are found (and, under a
             * window manager, managed first), others are gone between a
             * search's requests. */
            usleep((useconds_t)(n % 8) * 4000);
            XDestroyWindow(display, window);
            XSync(display, False);
            if (n % 64 == 0 && poll(&in, 1, 0) > 0) {
                char byte;
                if (read(0, &byte, 1) <= 0) break;
            }
        }
        XCloseDisplay(display);
        return 0;
    }

    Window window = make_window(argv[1], latin1_only, untitled, iconic, maximized);
    if (!unmapped) {
        XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
        XMapWindow(display, window);
        /* Under a window manager the window is mapped when the manager says
         * so, and an iconic start is never mapped but gets its WM_STATE;
         * without one, the map is immediate whatever the hints say. */
        Atom wm_state = XInternAtom(display, "WM_STATE", False);
        int waiting = 1;
        while (waiting) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify) waiting = 0;
            if (iconic && event.type == PropertyNotify && event.xproperty.atom == wm_state) waiting = 0;
        }
    }
    XSync(display, False);
    printf("ready 0x%lx\n", (unsigned long)window);
    fflush(stdout);

    /* Events are read and dropped so that the server never waits on us. */
    struct pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) {
            char byte;
            if (read(0, &byte, sizeof(byte)) <= 0) break;
        }
    }
    XCloseDisplay(display);
    return 0;
}

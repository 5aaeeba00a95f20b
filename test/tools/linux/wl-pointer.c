/* wl-pointer: real pointer input on a Wayland compositor that has no pointer
 * of its own (sway on a headless output), through wlroots' virtual pointer
 * interface, which the compositor treats as one more pointer device: a move
 * reaches the surface under it, a press the surface that has the pointer.
 *
 *   wl-pointer COMMANDS DONE
 *
 * It reads commands, one a line, from the file COMMANDS (a FIFO that the
 * session made), and after the compositor has handled each one it appends
 * a line "done" to the file DONE, which is how a caller waits for it:
 *
 *   move X Y
 *   click X Y [left|middle|right]
 *   scroll X Y up|down|left|right
 *
 * X and Y are pixels of the compositor's layout (its one output at 0,0),
 * measured against the output's size, from its current mode.
 *
 * The pointer lives as long as this program does, and the session starts it
 * before the panel: a client binds its wl_pointer only when the seat gains
 * a pointer, so the clicks of a device made just for them would reach no
 * client that had not bound one in time. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <wayland-client.h>

#include "virtual-pointer-client-protocol.h"

/* linux/input-event-codes.h's buttons, written out so that the tool needs no
 * kernel headers. */
#define BUTTON_LEFT 0x110
#define BUTTON_RIGHT 0x111
#define BUTTON_MIDDLE 0x112

struct client {
    struct wl_seat *seat;
    struct wl_output *output;
    struct zwlr_virtual_pointer_manager_v1 *manager;
    int width, height;
};

static void output_geometry(void *data, struct wl_output *output, int32_t x, int32_t y, int32_t mm_width,
                            int32_t mm_height, int32_t subpixel, const char *make, const char *model,
                            int32_t transform) {
    (void)data, (void)output, (void)x, (void)y, (void)mm_width, (void)mm_height;
    (void)subpixel, (void)make, (void)model, (void)transform;
}

static void output_mode(void *data, struct wl_output *output, uint32_t flags, int32_t width, int32_t height,
                        int32_t refresh) {
    struct client *client = data;
    (void)output, (void)refresh;
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        client->width = width;
        client->height = height;
    }
}

static void output_done(void *data, struct wl_output *output) { (void)data, (void)output; }
static void output_scale(void *data, struct wl_output *output, int32_t factor) {
    (void)data, (void)output, (void)factor;
}

static const struct wl_output_listener output_listener = {
    .geometry = output_geometry, .mode = output_mode, .done = output_done, .scale = output_scale,
};

static void global_added(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                         uint32_t version) {
    struct client *client = data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !client->seat) {
        client->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    } else if (strcmp(interface, wl_output_interface.name) == 0 && !client->output) {
        client->output = wl_registry_bind(registry, name, &wl_output_interface, 2);
        wl_output_add_listener(client->output, &output_listener, client);
    } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        client->manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    }
}

static void global_removed(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {
    .global = global_added, .global_remove = global_removed,
};

static uint32_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

struct session {
    struct wl_display *display;
    struct zwlr_virtual_pointer_v1 *pointer;
    int width, height;
};

static int button_code(const char *name, uint32_t *code) {
    if (strcmp(name, "left") == 0) *code = BUTTON_LEFT;
    else if (strcmp(name, "middle") == 0) *code = BUTTON_MIDDLE;
    else if (strcmp(name, "right") == 0) *code = BUTTON_RIGHT;
    else return -1;
    return 0;
}

/* Moves the pointer and lets the compositor handle the move before anything
 * else, or a press that follows goes to the surface the pointer left. */
static void move_to(struct session *s, long x, long y) {
    zwlr_virtual_pointer_v1_motion_absolute(s->pointer, now_ms(), (uint32_t)x, (uint32_t)y, (uint32_t)s->width,
                                            (uint32_t)s->height);
    zwlr_virtual_pointer_v1_frame(s->pointer);
    wl_display_roundtrip(s->display);
}

/* Runs one command line; gives 0, or -1 for a line it does not understand. */
static int run_command(struct session *s, char *line) {
    char verb[16] = "", word[16] = "";
    long x, y;
    int n = sscanf(line, "%15s %ld %ld %15s", verb, &x, &y, word);
    if (n < 3 || x < 0 || y < 0 || x >= s->width || y >= s->height) return -1;
    if (strcmp(verb, "move") == 0 && n == 3) {
        move_to(s, x, y);
    } else if (strcmp(verb, "click") == 0) {
        uint32_t code = BUTTON_LEFT;
        if (n == 4 && button_code(word, &code) != 0) return -1;
        move_to(s, x, y);
        zwlr_virtual_pointer_v1_button(s->pointer, now_ms(), code, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(s->pointer);
        zwlr_virtual_pointer_v1_button(s->pointer, now_ms(), code, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(s->pointer);
    } else if (strcmp(verb, "scroll") == 0 && n == 4) {
        int vertical = strcmp(word, "up") == 0 || strcmp(word, "down") == 0;
        int negative = strcmp(word, "up") == 0 || strcmp(word, "left") == 0;
        if (!vertical && strcmp(word, "left") != 0 && strcmp(word, "right") != 0) return -1;
        uint32_t axis = vertical ? WL_POINTER_AXIS_VERTICAL_SCROLL : WL_POINTER_AXIS_HORIZONTAL_SCROLL;
        move_to(s, x, y);
        /* One notch of a wheel: ten units and one discrete step, as libinput
         * reports a mouse wheel. */
        zwlr_virtual_pointer_v1_axis_source(s->pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
        zwlr_virtual_pointer_v1_axis_discrete(s->pointer, now_ms(), axis, wl_fixed_from_int(negative ? -10 : 10),
                                              negative ? -1 : 1);
        zwlr_virtual_pointer_v1_frame(s->pointer);
    } else {
        return -1;
    }
    wl_display_roundtrip(s->display);
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: wl-pointer COMMANDS DONE\n");
        return 2;
    }
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wl-pointer: no Wayland display (WAYLAND_DISPLAY=%s)\n", getenv("WAYLAND_DISPLAY"));
        return 1;
    }
    struct client client = {0};
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &client);
    /* The first round trip lists the globals, the second brings the
     * output's modes. */
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (!client.manager || !client.seat || client.width <= 0 || client.height <= 0) {
        fprintf(stderr, "wl-pointer: the compositor offers no virtual pointer, seat or output\n");
        return 1;
    }
    struct session s = {
        .display = display,
        .pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(client.manager, client.seat),
        .width = client.width,
        .height = client.height,
    };
    move_to(&s, client.width / 2, client.height / 2);

    /* Opened for writing too, so that the FIFO never reads as ended while
     * no caller has it open. */
    FILE *commands = fopen(argv[1], "r+");
    if (!commands) {
        perror(argv[1]);
        return 1;
    }
    char line[128];
    while (fgets(line, sizeof line, commands)) {
        int rc = run_command(&s, line);
        if (wl_display_get_error(display)) {
            fprintf(stderr, "wl-pointer: the connection to the compositor failed\n");
            return 1;
        }
        FILE *done = fopen(argv[2], "a");
        if (!done) {
            perror(argv[2]);
            return 1;
        }
        fputs(rc == 0 ? "done\n" : "bad command\n", done);
        fclose(done);
    }
    return 0;
}

/*
 * What the Linux helper programs of the tests (test/tools/linux) and of the
 * benchmarks (bench/linux) have in common: one way to fail and to log, the
 * one-colour icon they show, the steps that put a StatusNotifierItem on the
 * session bus, the loop that serves the bus until stdin closes, and the
 * parts of a two-level dbusmenu every one of their menus is built from.
 *
 * Each program defines tool_name, the name its messages start with.
 */
#ifndef QUILLBOX_BUS_TOOL_H
#define QUILLBOX_BUS_TOOL_H

#include <stddef.h>
#include <stdint.h>

#include <systemd/sd-bus.h>

#define ITEM_PATH "/StatusNotifierItem"
#define MENU_PATH "/MenuBar"

/* The program's name, as its messages on stderr give it. */
extern const char tool_name[];

/* ---- output -------------------------------------------------------------- */

/* Prints "<program>: <what>: <reason>" on stderr and returns 1, for
 * `return fail(...)`; r is an errno value, negative or not. */
int fail(const char *what, int r);
/* Prints one line on stdout and flushes it at once. */
void log_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* ---- the icon ------------------------------------------------------------ */

/* Reads RRGGBB, six hexadecimal digits and nothing else. */
int parse_colour(const char *text, unsigned long *rgb);
/* Fills pixels with one opaque colour as IconPixmap carries it. */
void fill_icon(uint8_t *pixels, size_t bytes, unsigned long rgb);
/* Appends IconPixmap's a(iiay): one square image of each size, their
 * pixels one after the other in `pixels`. */
int append_pixmaps(sd_bus_message *reply, const int *sizes, size_t count, const uint8_t *pixels);

/* ---- the item on the bus ---------------------------------------------------- */

/* Connects, exports the item (and the menu, when there is one), takes the
 * name org.kde.StatusNotifierItem-<pid>-<index> into `name` and registers
 * it with the watcher. Returns 0, or 1 once it has said what failed. */
int publish_item(sd_bus **out, const sd_bus_vtable *item, const sd_bus_vtable *menu, int index,
                 char *name, size_t size);
/* Serves the bus until it fails (1) or, with watch_stdin, until stdin
 * closes (0). Between rounds it waits at most wait_ms (-1 for as long as
 * nothing comes), and 10 ms while sd-bus has a timer running, which only
 * processing the bus fires. */
int serve_bus(sd_bus *bus, int watch_stdin, int wait_ms);

/* ---- the menu ------------------------------------------------------------ */

/* Appends the a{sv} entries of one menu entry's properties. */
typedef int (*menu_properties)(sd_bus_message *reply, int32_t id);
/* Answers GetLayout with revision 1 and the node `parent` (ia{sv}av): its
 * id, its properties and, for the root (0) when the depth allows, its
 * children 1..children as variants of the same. */
int menu_send_layout(sd_bus_message *m, int32_t parent, int depth, int children,
                     menu_properties properties);
/* Reads GetGroupProperties' ids and answers with the properties of those
 * that are entries of the menu (0..children), leaving the others out. */
int menu_send_group_properties(sd_bus_message *m, int children, menu_properties properties);
/* The menu's own properties: version 3, left to right, normal, no theme path. */
int menu_property(sd_bus *bus, const char *path, const char *interface, const char *property,
                  sd_bus_message *reply, void *userdata, sd_bus_error *error);
/* Reads EventGroup's a(isvu), calling `each` for every event in turn. */
int menu_read_events(sd_bus_message *m, void (*each)(int32_t id, const char *type, void *context),
                     void *context);

#endif

/* The pieces the Linux test and benchmark programs share; see bus_tool.h. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "bus_tool.h"

#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* --- output --------------------------------------------------------------- */

int fail(const char *what, int r)
{
    /* Both signs are accepted because sd-bus calls return a negative errno while poll leaves a
       positive one in errno: -2 and 2 print the same text. The result is 1, so a caller can return
       it directly as its own failure. */
    fprintf(stderr, "%s: %s: %s\n", tool_name, what, strerror(r < 0 ? -r : r));
    return 1;
}

void log_line(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    putchar('\n');
    /* The test reads the log while the program runs, so no line may wait in a buffer. */
    fflush(stdout);
}

/* --- the icon ------------------------------------------------------------- */

int parse_colour(const char *text, unsigned long *rgb)
{
    char *end;
    if (strlen(text) != 6)
        return 0;
    *rgb = strtoul(text, &end, 16);
    /* strtoul stops at the first character that is not a hex digit, so "12g456" leaves end on the
       g and gives 0. By then *rgb already holds 0x12, so callers must not use it after a 0. */
    return *end == 0;
}

/* bytes must be a multiple of 4, since each round writes a whole pixel. The colour 0x3366cc
   becomes the bytes ff 33 66 cc, fully opaque. */
void fill_icon(uint8_t *pixels, size_t bytes, unsigned long rgb)
{
    /* IconPixmap is ARGB32 in network byte order: alpha first. */
    for (size_t i = 0; i < bytes; i += 4) {
        pixels[i] = 0xff;
        pixels[i + 1] = (uint8_t)(rgb >> 16);
        pixels[i + 2] = (uint8_t)(rgb >> 8);
        pixels[i + 3] = (uint8_t)rgb;
    }
}

/* pixels holds the square images back to back in the order of sizes: sizes 16 and 22 take 1024 and
   then 1936 bytes. Once a step fails, the later ones are skipped and its negative code is
   returned; a count of 0 gives an empty array. */
int append_pixmaps(sd_bus_message *reply, const int *sizes, size_t count, const uint8_t *pixels)
{
    int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (size_t i = 0; r >= 0 && i < count; i++) {
        size_t bytes = (size_t)sizes[i] * (size_t)sizes[i] * 4;
        r = sd_bus_message_open_container(reply, 'r', "iiay");
        if (r >= 0)
            r = sd_bus_message_append(reply, "ii", sizes[i], sizes[i]);
        if (r >= 0)
            r = sd_bus_message_append_array(reply, 'y', pixels, bytes);
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
        pixels += bytes;
    }
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r;
}

/* --- the item on the bus -------------------------------------------------- */

int publish_item(sd_bus **out, const sd_bus_vtable *item, const sd_bus_vtable *menu, int index,
                 char *name, size_t size)
{
    /* The order matters: the objects are exported before the name is taken, and the name is owned
       before the watcher hears of it, so whoever looks the item up finds it complete. *out is set
       only on success. */
    sd_bus *bus = NULL;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_open_user(&bus);
    if (r < 0)
        return fail("connecting to the session bus", r);
    r = sd_bus_add_object_vtable(bus, NULL, ITEM_PATH, "org.kde.StatusNotifierItem", item, NULL);
    if (r < 0)
        return fail("exporting the item", r);
    if (menu != NULL) {
        r = sd_bus_add_object_vtable(bus, NULL, MENU_PATH, "com.canonical.dbusmenu", menu, NULL);
        if (r < 0)
            return fail("exporting the menu", r);
    }
    /* The process id and index keep names apart between processes and between items of one
       process: process 4242 with index 0 gets org.kde.StatusNotifierItem-4242-0. The caller's
       buffer must have room for the whole name. */
    snprintf(name, size, "org.kde.StatusNotifierItem-%ld-%d", (long)getpid(), index);
    /* Without flags the request fails when another connection owns the name, instead of queueing
       for it. */
    r = sd_bus_request_name(bus, name, 0);
    if (r < 0)
        return fail("requesting the bus name", r);
    r = sd_bus_call_method(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                           "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", &error, NULL,
                           "s", name);
    if (r < 0) {
        fprintf(stderr, "%s: registering with the watcher: %s\n", tool_name, error.message);
        sd_bus_error_free(&error);
        return 1;
    }
    *out = bus;
    return 0;
}

/* Returns 0 when watched stdin ends and 1 on an error. A negative wait_ms sets no limit of its own
   on the wait. */
int serve_bus(sd_bus *bus, int watch_stdin, int wait_ms)
{
    int r;
    for (;;) {
        struct pollfd fds[2];
        uint64_t usec;
        int timeout = wait_ms;
        /* One call handles at most one message, and messages already read into the bus's queue no
           longer make the descriptor readable, so the queue is emptied before poll. */
        while ((r = sd_bus_process(bus, NULL)) > 0)
            ;
        if (r < 0)
            return fail("serving the bus", r);
        /* What to wait for is asked only now: processing changes it. */
        fds[0] = (struct pollfd){.fd = sd_bus_get_fd(bus), .events = (short)sd_bus_get_events(bus)};
        fds[1] = (struct pollfd){.fd = STDIN_FILENO, .events = POLLIN};
        /* The bus gives its deadline as an absolute time. Rather than converting it, the wait is
           cut to 10 ms whenever a deadline exists: -1 or 500 becomes 10, while 5 stays 5. */
        if (sd_bus_get_timeout(bus, &usec) >= 0 && usec != UINT64_MAX && (timeout < 0 || timeout > 10))
            timeout = 10;
        if (poll(fds, watch_stdin ? 2 : 1, timeout) < 0 && errno != EINTR)
            return fail("waiting", errno);
        /* A closed pipe may report only POLLHUP, so both flags lead to the read. Bytes that arrive
           are thrown away; only end of file or a read error ends the loop. */
        if (watch_stdin && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buf[256];
            if (read(STDIN_FILENO, buf, sizeof buf) <= 0)
                return 0;
        }
    }
}

/* --- the menu ------------------------------------------------------------- */

static int append_properties(sd_bus_message *reply, int32_t id, menu_properties properties)
{
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0)
        r = properties(reply, id);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r;
}

/* Writes one (ia{sv}av) node. Only id 0 has children, numbered 1 to children, so the menu is flat
   and recursion ends after one level even for depth -1. With depth 0, or for another id, the child
   array is present but empty. */
static int append_node(sd_bus_message *reply, int32_t id, int depth, int children,
                       menu_properties properties)
{
    int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (r >= 0)
        r = sd_bus_message_append(reply, "i", id);
    if (r >= 0)
        r = append_properties(reply, id, properties);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'a', "v");
    for (int32_t child = 1; r >= 0 && id == 0 && depth != 0 && child <= children; child++) {
        r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
        if (r >= 0)
            r = append_node(reply, child, depth - 1, children, properties);
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r;
}

int menu_send_layout(sd_bus_message *m, int32_t parent, int depth, int children,
                     menu_properties properties)
{
    sd_bus_message *reply = NULL;
    int r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0)
        r = sd_bus_message_append(reply, "u", 1);
    if (r >= 0)
        r = append_node(reply, parent, depth, children, properties);
    if (r >= 0)
        r = sd_bus_send(NULL, reply, NULL);
    /* Reached on every path; reply is still NULL if creating it failed, which unref accepts. */
    sd_bus_message_unref(reply);
    return r;
}

int menu_send_group_properties(sd_bus_message *m, int children, menu_properties properties)
{
    sd_bus_message *reply = NULL;
    const int32_t *ids;
    size_t size;
    /* ids points into m's own data, so it is valid only while m is. size counts bytes: 12 means
       three ids. */
    int r = sd_bus_message_read_array(m, 'i', (const void **)&ids, &size);
    if (r >= 0)
        r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (size_t i = 0; r >= 0 && i < size / sizeof *ids; i++) {
        /* Ids outside 0 to children are left out of the reply without failing the whole request. */
        if (ids[i] < 0 || ids[i] > children)
            continue;
        r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        if (r >= 0)
            r = sd_bus_message_append(reply, "i", ids[i]);
        if (r >= 0)
            r = append_properties(reply, ids[i], properties);
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    if (r >= 0)
        r = sd_bus_send(NULL, reply, NULL);
    sd_bus_message_unref(reply);
    return r;
}

int menu_property(sd_bus *bus, const char *path, const char *interface, const char *property,
                  sd_bus_message *reply, void *userdata, sd_bus_error *error)
{
    (void)bus, (void)path, (void)interface, (void)userdata, (void)error;
    if (strcmp(property, "Version") == 0)
        return sd_bus_message_append(reply, "u", 3);
    if (strcmp(property, "TextDirection") == 0)
        return sd_bus_message_append(reply, "s", "ltr");
    if (strcmp(property, "Status") == 0)
        return sd_bus_message_append(reply, "s", "normal");
    if (strcmp(property, "IconThemePath") == 0)
        return sd_bus_message_append(reply, "as", 0);
    return -ENOENT;
}

int menu_read_events(sd_bus_message *m, void (*each)(int32_t id, const char *type, void *context),
                     void *context)
{
    int32_t id;
    const char *type;
    int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
    /* Entering returns 0 at the end of the array, which ends the loop as success, and a negative
       code on an error. Events before a malformed one have already been passed to each. */
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
        r = sd_bus_message_read(m, "is", &id, &type);
        /* The data and timestamp must be skipped, as a container cannot be exited with unread
           fields. type is borrowed from m, so each must copy it to keep it longer. */
        if (r >= 0)
            r = sd_bus_message_skip(m, "vu");
        if (r >= 0)
            r = sd_bus_message_exit_container(m);
        if (r >= 0)
            each(id, type, context);
    }
    return r;
}

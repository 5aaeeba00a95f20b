/* The bare sd-bus floor of the Linux benchmarks: the least a program can do
 * to have a tray icon on a StatusNotifierItem host and hear its clicks. It
 * connects to the session bus, exports an item with a one-colour icon,
 * takes a name, registers with the watcher, and serves the bus on its one
 * thread, nothing of quillbox in it. It prints CLOCK_MONOTONIC readings in
 * nanoseconds, node's process.hrtime.bigint() clock:
 *
 *   begin <ns>        before it connects (the counterpart of `new`)
 *   registered <ns>   once the watcher has answered
 *   Activate <ns>     as each Activate call is read off the bus
 *
 * Usage: floor RRGGBB. It ends when its stdin closes. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#define ITEM_PATH "/StatusNotifierItem"
#define ICON_SIZE 24

static uint8_t icon[ICON_SIZE * ICON_SIZE * 4];

static long long stamp(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static int item_property(sd_bus *bus, const char *path, const char *interface, const char *property,
                         sd_bus_message *reply, void *userdata, sd_bus_error *error)
{
    (void)bus, (void)path, (void)interface, (void)userdata, (void)error;
    if (strcmp(property, "Category") == 0)
        return sd_bus_message_append(reply, "s", "ApplicationStatus");
    if (strcmp(property, "Id") == 0 || strcmp(property, "Title") == 0)
        return sd_bus_message_append(reply, "s", "floor");
    if (strcmp(property, "Status") == 0)
        return sd_bus_message_append(reply, "s", "Active");
    if (strcmp(property, "ItemIsMenu") == 0)
        return sd_bus_message_append(reply, "b", 0);
    if (strcmp(property, "IconPixmap") == 0) {
        int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
        if (r >= 0)
            r = sd_bus_message_open_container(reply, 'r', "iiay");
        if (r >= 0)
            r = sd_bus_message_append(reply, "ii", ICON_SIZE, ICON_SIZE);
        if (r >= 0)
            r = sd_bus_message_append_array(reply, 'y', icon, sizeof icon);
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
        return r;
    }
    return -ENOENT;
}

static int item_activate(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    long long at = stamp();
    (void)userdata, (void)error;
    printf("%s %lld\n", sd_bus_message_get_member(m), at);
    fflush(stdout);
    return sd_bus_reply_method_return(m, "");
}

static const sd_bus_vtable item_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", item_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", item_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

static int fail(const char *what, int r)
{
    fprintf(stderr, "floor: %s: %s\n", what, strerror(r < 0 ? -r : r));
    return 1;
}

int main(int argc, char **argv)
{
    sd_bus *bus = NULL;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char name[64], *end;
    unsigned long rgb;
    int r;

    if (argc != 2 || strlen(argv[1]) != 6 || (rgb = strtoul(argv[1], &end, 16), *end)) {
        fprintf(stderr, "usage: floor RRGGBB\n");
        return 2;
    }
    printf("begin %lld\n", stamp());
    /* ARGB32 in network byte order: alpha first. */
    for (size_t i = 0; i < sizeof icon; i += 4) {
        icon[i] = 0xff;
        icon[i + 1] = (uint8_t)(rgb >> 16);
        icon[i + 2] = (uint8_t)(rgb >> 8);
        icon[i + 3] = (uint8_t)rgb;
    }
    r = sd_bus_open_user(&bus);
    if (r < 0)
        return fail("connecting to the session bus", r);
    r = sd_bus_add_object_vtable(bus, NULL, ITEM_PATH, "org.kde.StatusNotifierItem", item_vtable, NULL);
    if (r < 0)
        return fail("exporting the item", r);
    snprintf(name, sizeof name, "org.kde.StatusNotifierItem-%ld-1", (long)getpid());
    r = sd_bus_request_name(bus, name, 0);
    if (r < 0)
        return fail("requesting the bus name", r);
    r = sd_bus_call_method(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                           "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", &error, NULL,
                           "s", name);
    if (r < 0) {
        fprintf(stderr, "floor: registering with the watcher: %s\n", error.message);
        return 1;
    }
    printf("registered %lld\n", stamp());
    fflush(stdout);

    for (;;) {
        struct pollfd fds[2];
        while ((r = sd_bus_process(bus, NULL)) > 0)
            ;
        if (r < 0)
            return fail("serving the bus", r);
        fds[0] = (struct pollfd){.fd = sd_bus_get_fd(bus), .events = (short)sd_bus_get_events(bus)};
        fds[1] = (struct pollfd){.fd = STDIN_FILENO, .events = POLLIN};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return fail("waiting", errno);
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[256];
            if (read(STDIN_FILENO, buf, sizeof buf) <= 0)
                break;
        }
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}

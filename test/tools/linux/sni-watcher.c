/* sni-watcher: a test-only org.kde.StatusNotifierWatcher with no host, as
 * a desktop would have whose watcher runs while no panel draws items. It
 * owns the watcher's name on the session bus, takes registrations and says
 * IsStatusNotifierHostRegistered = false; with --claims-host it says true and
 * owns org.kde.kded5 too, as kded5's watcher does while no Plasma shell runs.
 *
 * Prints "ready" once it owns the name. It ends when its stdin closes, so
 * that it never outlives the test that started it, or on SIGTERM. */
#include <stdio.h>
#include <string.h>

#include <systemd/sd-bus.h>

#include "bus_tool.h"

const char tool_name[] = "sni-watcher";

static int on_register(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    (void)userdata;
    (void)error;
    return sd_bus_reply_method_return(m, "");
}

static int claims_host;

static int no_host(sd_bus *bus, const char *path, const char *interface, const char *property,
                   sd_bus_message *reply, void *userdata, sd_bus_error *error)
{
    (void)bus, (void)path, (void)interface, (void)property, (void)userdata, (void)error;
    return sd_bus_message_append(reply, "b", claims_host);
}

static const sd_bus_vtable watcher_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", on_register, 0),
    SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", on_register, 0),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", no_host, 0, 0),
    SD_BUS_VTABLE_END,
};

int main(int argc, char **argv)
{
    claims_host = argc > 1 && strcmp(argv[1], "--claims-host") == 0;
    sd_bus *bus = NULL;
    int r = sd_bus_open_user(&bus);
    if (r < 0)
        return fail("connecting to the session bus", r);
    r = sd_bus_add_object_vtable(bus, NULL, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                 watcher_vtable, NULL);
    if (r < 0)
        return fail("exporting the watcher", r);
    r = sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0);
    if (r < 0)
        return fail("requesting the watcher's name", r);
    if (claims_host && (r = sd_bus_request_name(bus, "org.kde.kded5", 0)) < 0)
        return fail("requesting kded5's name", r);
    printf("ready\n");
    fflush(stdout);

    r = serve_bus(bus, 1, 100);
    sd_bus_flush_close_unref(bus);
    return r;
}

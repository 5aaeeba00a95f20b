/* sni-item: a test-only StatusNotifierItem with a one-colour icon and,
 * with --menu, a two-entry dbusmenu, exported over sd-bus on the session
 * bus. It logs every call the host makes, one line each on stdout, so that
 * the desktop tests can see what a real click on the panel delivered:
 *
 *   ready <bus name>
 *   Activate <x> <y>            SecondaryActivate <x> <y>
 *   ContextMenu <x> <y>         Scroll <delta> <orientation>
 *   AboutToShow <id>            Event <id> <event id>
 *
 * Usage: sni-item RRGGBB [--menu]. It ends when its stdin closes, so that
 * it never outlives the test that started it, or on SIGTERM. */
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#define ITEM_PATH "/StatusNotifierItem"
#define MENU_PATH "/MenuBar"
#define ICON_SIZE 24

static uint8_t icon[ICON_SIZE * ICON_SIZE * 4];
static int with_menu;

static void log_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void log_line(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    putchar('\n');
    /* The test reads the log while the item runs, so no line may wait in a buffer. */
    fflush(stdout);
}

/* --- org.kde.StatusNotifierItem ------------------------------------------ */

static int append_pixmaps(sd_bus_message *reply)
{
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

static int item_property(sd_bus *bus, const char *path, const char *interface, const char *property,
                         sd_bus_message *reply, void *userdata, sd_bus_error *error)
{
    (void)bus, (void)path, (void)interface, (void)userdata, (void)error;
    if (strcmp(property, "Category") == 0)
        return sd_bus_message_append(reply, "s", "ApplicationStatus");
    if (strcmp(property, "Id") == 0)
        return sd_bus_message_append(reply, "s", "quillbox");
    if (strcmp(property, "Title") == 0)
        return sd_bus_message_append(reply, "s", "quillbox test item");
    if (strcmp(property, "Status") == 0)
        return sd_bus_message_append(reply, "s", "Active");
    if (strcmp(property, "WindowId") == 0)
        return sd_bus_message_append(reply, "i", 0);
    if (strcmp(property, "IconName") == 0)
        return sd_bus_message_append(reply, "s", "");
    if (strcmp(property, "IconPixmap") == 0)
        return append_pixmaps(reply);
    if (strcmp(property, "ItemIsMenu") == 0)
        return sd_bus_message_append(reply, "b", 0);
    if (strcmp(property, "Menu") == 0)
        /* Without a menu the panel shows its own plugin menu on a right click. */
        return sd_bus_message_append(reply, "o", with_menu ? MENU_PATH : "/NO_DBUSMENU");
    if (strcmp(property, "ToolTip") == 0)
        return sd_bus_message_append(reply, "(sa(iiay)ss)", "", 0, "quillbox test item", "");
    return -ENOENT;
}

static int item_point(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    int32_t x, y;
    (void)userdata, (void)error;
    int r = sd_bus_message_read(m, "ii", &x, &y);
    if (r < 0)
        return r;
    log_line("%s %d %d", sd_bus_message_get_member(m), x, y);
    return sd_bus_reply_method_return(m, "");
}

static int item_scroll(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    int32_t delta;
    const char *orientation;
    (void)userdata, (void)error;
    int r = sd_bus_message_read(m, "is", &delta, &orientation);
    if (r < 0)
        return r;
    log_line("Scroll %d %s", delta, orientation);
    return sd_bus_reply_method_return(m, "");
}

static const sd_bus_vtable item_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", item_point, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", item_point, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", item_point, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", item_scroll, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

/* --- com.canonical.dbusmenu ---------------------------------------------- */

/* The menu is a root (id 0) with two entries, so that a test can choose the
 * second one with the keyboard and see which id the host reports. */
static const char *const labels[] = {NULL, "First", "Second"};
#define MENU_ENTRIES 2

static int append_properties(sd_bus_message *reply, int32_t id)
{
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0 && id == 0)
        r = sd_bus_message_append(reply, "{sv}", "children-display", "s", "submenu");
    if (r >= 0 && id > 0)
        r = sd_bus_message_append(reply, "{sv}", "label", "s", labels[id]);
    if (r >= 0 && id > 0)
        r = sd_bus_message_append(reply, "{sv}", "enabled", "b", 1);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r;
}

static int append_node(sd_bus_message *reply, int32_t id, int depth)
{
    int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (r >= 0)
        r = sd_bus_message_append(reply, "i", id);
    if (r >= 0)
        r = append_properties(reply, id);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'a', "v");
    for (int32_t child = 1; r >= 0 && id == 0 && depth != 0 && child <= MENU_ENTRIES; child++) {
        r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
        if (r >= 0)
            r = append_node(reply, child, depth - 1);
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r;
}

static int menu_get_layout(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    int32_t parent, depth;
    sd_bus_message *reply = NULL;
    (void)userdata;
    int r = sd_bus_message_read(m, "ii", &parent, &depth);
    if (r < 0)
        return r;
    if (parent < 0 || parent > MENU_ENTRIES)
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu entry");
    r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0)
        r = sd_bus_message_append(reply, "u", 1);
    if (r >= 0)
        r = append_node(reply, parent, depth);
    if (r >= 0)
        r = sd_bus_send(NULL, reply, NULL);
    sd_bus_message_unref(reply);
    return r;
}

static int menu_get_group_properties(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    sd_bus_message *reply = NULL;
    int32_t id;
    (void)userdata, (void)error;
    int r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    if (r >= 0)
        r = sd_bus_message_enter_container(m, 'a', "i");
    while (r >= 0 && (r = sd_bus_message_read(m, "i", &id)) > 0) {
        if (id < 0 || id > MENU_ENTRIES)
            continue;
        r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        if (r >= 0)
            r = sd_bus_message_append(reply, "i", id);
        if (r >= 0)
            r = append_properties(reply, id);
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

static int menu_event(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    int32_t id;
    const char *event;
    (void)userdata, (void)error;
    int r = sd_bus_message_read(m, "is", &id, &event);
    if (r < 0)
        return r;
    log_line("Event %d %s", id, event);
    return sd_bus_reply_method_return(m, "");
}

static int menu_event_group(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    int32_t id;
    const char *event;
    (void)userdata, (void)error;
    int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
        r = sd_bus_message_read(m, "is", &id, &event);
        if (r >= 0)
            r = sd_bus_message_skip(m, "vu");
        if (r >= 0)
            r = sd_bus_message_exit_container(m);
        if (r >= 0)
            log_line("Event %d %s", id, event);
    }
    if (r < 0)
        return r;
    return sd_bus_reply_method_return(m, "ai", 0);
}

static int menu_about_to_show(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    int32_t id;
    (void)userdata, (void)error;
    int r = sd_bus_message_read(m, "i", &id);
    if (r < 0)
        return r;
    log_line("AboutToShow %d", id);
    return sd_bus_reply_method_return(m, "b", 0);
}

static int menu_about_to_show_group(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    int32_t id;
    (void)userdata, (void)error;
    int r = sd_bus_message_enter_container(m, 'a', "i");
    while (r >= 0 && (r = sd_bus_message_read(m, "i", &id)) > 0)
        log_line("AboutToShow %d", id);
    if (r < 0)
        return r;
    return sd_bus_reply_method_return(m, "aiai", 0, 0);
}

static int menu_property(sd_bus *bus, const char *path, const char *interface, const char *property,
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

static const sd_bus_vtable menu_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", menu_get_layout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", menu_get_group_properties,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", menu_event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", menu_event_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", menu_about_to_show, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", menu_about_to_show_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_VTABLE_END,
};

/* --- main ----------------------------------------------------------------- */

static int fail(const char *what, int r)
{
    fprintf(stderr, "sni-item: %s: %s\n", what, strerror(r < 0 ? -r : r));
    return 1;
}

int main(int argc, char **argv)
{
    sd_bus *bus = NULL;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char name[64];
    unsigned long rgb;
    char *end;
    int r;

    if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "--menu") != 0)) {
        fprintf(stderr, "usage: sni-item RRGGBB [--menu]\n");
        return 2;
    }
    rgb = strtoul(argv[1], &end, 16);
    if (strlen(argv[1]) != 6 || *end != '\0') {
        fprintf(stderr, "sni-item: bad colour '%s'\n", argv[1]);
        return 2;
    }
    with_menu = argc == 3;
    /* IconPixmap is ARGB32 in network byte order: alpha first. */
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
    if (with_menu) {
        r = sd_bus_add_object_vtable(bus, NULL, MENU_PATH, "com.canonical.dbusmenu", menu_vtable, NULL);
        if (r < 0)
            return fail("exporting the menu", r);
    }
    snprintf(name, sizeof name, "org.kde.StatusNotifierItem-%ld-1", (long)getpid());
    r = sd_bus_request_name(bus, name, 0);
    if (r < 0)
        return fail("requesting the bus name", r);
    r = sd_bus_call_method(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                           "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", &error, NULL,
                           "s", name);
    if (r < 0) {
        fprintf(stderr, "sni-item: registering with the watcher: %s\n", error.message);
        return 1;
    }
    log_line("ready %s", name);

    for (;;) {
        struct pollfd fds[2];
        uint64_t usec;
        int timeout = -1;
        while ((r = sd_bus_process(bus, NULL)) > 0)
            ;
        if (r < 0)
            return fail("serving the bus", r);
        /* What to wait for is asked only now: processing changes it. */
        fds[0] = (struct pollfd){.fd = sd_bus_get_fd(bus), .events = (short)sd_bus_get_events(bus)};
        fds[1] = (struct pollfd){.fd = STDIN_FILENO, .events = POLLIN};
        if (sd_bus_get_timeout(bus, &usec) >= 0 && usec != UINT64_MAX)
            timeout = 10;
        if (poll(fds, 2, timeout) < 0 && errno != EINTR)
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

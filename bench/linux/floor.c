/* The bare sd-bus floor of the Linux benchmarks: the least a program can do
 * to have a tray icon on a StatusNotifierItem host and hear its clicks. It
 * connects to the session bus, exports an item with a one-colour icon (in
 * the five sizes quillbox offers), takes a name, registers with the watcher,
 * and serves the bus on its one thread, nothing of quillbox in it. It prints CLOCK_MONOTONIC readings in
 * nanoseconds, node's process.hrtime.bigint() clock:
 *
 *   begin <ns>        before it connects (the counterpart of `new`)
 *   registered <ns>   once the watcher has answered
 *   Activate <ns> <n> as the n-th Activate call is read off the bus
 *   Event <id> <ns>   as a "clicked" Event for menu item <id> is read
 *
 * Usage: floor RRGGBB [menu] [every=N] | floor hold <count> RRGGBB
 *
 *   menu      the item names a dbusmenu of two items, "First" (1) and
 *             "Second" (2), at /MenuBar, which the panel draws and sends its
 *             Event(id, "clicked") to, as it does for quillbox's menu.
 *   every=N   prints only every N-th Activate, so that a burst of calls is
 *             timed to its last receipt without a line for each.
 *   hold      <count> items, each with a bus connection and a thread of its
 *             own, as quillbox keeps one per tray, and the menu above (as
 *             each quillbox tray exports one); prints "ready <count>"
 *             once all have registered, so that a benchmark can read what
 *             each costs in memory.
 *
 * It ends when its stdin closes. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include "bus_tool.h"

const char tool_name[] = "floor";

/* The same sizes quillbox offers a host, so that the host is given and
 * sends back the same picture data; one set for the whole process. */
static const int icon_sizes[] = {16, 22, 24, 32, 48};
#define ICON_SIZES (sizeof icon_sizes / sizeof icon_sizes[0])
#define ICON_BYTES ((16 * 16 + 22 * 22 + 24 * 24 + 32 * 32 + 48 * 48) * 4)

static uint8_t icon[ICON_BYTES];
static int with_menu;
static long every = 1;
static long activations;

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
    if (strcmp(property, "Menu") == 0)
        return sd_bus_message_append(reply, "o", with_menu ? MENU_PATH : "/NO_DBUSMENU");
    if (strcmp(property, "IconPixmap") == 0)
        return append_pixmaps(reply, icon_sizes, ICON_SIZES, icon);
    return -ENOENT;
}

static int item_activate(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    long long at = stamp();
    (void)userdata, (void)error;
    if (++activations % every == 0) {
        printf("%s %lld %ld\n", sd_bus_message_get_member(m), at, activations);
        fflush(stdout);
    }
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
    SD_BUS_PROPERTY("Menu", "o", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", item_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", item_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

/* The menu: a root (0) whose children are the two items. */
static const char *const menu_labels[] = {"First", "Second"};
#define MENU_ITEMS 2

/* One item's properties, a{sv}: the label, enabled and visible, as a
 * menu's host is told of any item. */
static int append_item_properties(sd_bus_message *reply, int32_t id)
{
    if (id == 0)
        return sd_bus_message_append(reply, "{sv}", "children-display", "s", "submenu");
    return sd_bus_message_append(reply, "{sv}{sv}{sv}", "label", "s", menu_labels[id - 1], "enabled",
                                 "b", 1, "visible", "b", 1);
}

static int menu_get_layout(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    int parent, depth, r;
    (void)userdata, (void)error;
    r = sd_bus_message_read(m, "ii", &parent, &depth);
    if (r < 0)
        return r;
    return menu_send_layout(m, parent >= 0 && parent <= MENU_ITEMS ? parent : 0, depth, MENU_ITEMS,
                            append_item_properties);
}

static int menu_get_group_properties(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    (void)userdata, (void)error;
    return menu_send_group_properties(m, MENU_ITEMS, append_item_properties);
}

static int menu_get_property(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    int id;
    const char *name;
    int r = sd_bus_message_read(m, "is", &id, &name);
    (void)userdata;
    if (r < 0)
        return r;
    if (id >= 1 && id <= MENU_ITEMS && strcmp(name, "label") == 0)
        return sd_bus_reply_method_return(m, "v", "s", menu_labels[id - 1]);
    return sd_bus_error_set(error, "com.canonical.dbusmenu.Error", "no such property");
}

static int menu_event(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    long long at = stamp();
    int id;
    const char *type;
    int r = sd_bus_message_read(m, "is", &id, &type);
    (void)userdata, (void)error;
    if (r < 0)
        return r;
    if (strcmp(type, "clicked") == 0) {
        printf("Event %d %lld\n", id, at);
        fflush(stdout);
    }
    return sd_bus_reply_method_return(m, "");
}

/* Prints a "clicked" event of a group with the time the group was read. */
static void print_clicked(int32_t id, const char *type, void *context)
{
    if (strcmp(type, "clicked") == 0) {
        printf("Event %d %lld\n", id, *(const long long *)context);
        fflush(stdout);
    }
}

static int menu_event_group(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    long long at = stamp();
    int r;
    (void)userdata, (void)error;
    r = menu_read_events(m, print_clicked, &at);
    if (r < 0)
        return r;
    return sd_bus_reply_method_return(m, "ai", 0);
}

static int menu_about_to_show(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    (void)userdata, (void)error;
    return sd_bus_reply_method_return(m, "b", 0);
}

static int menu_about_to_show_group(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    (void)userdata, (void)error;
    return sd_bus_reply_method_return(m, "aiai", 0, 0);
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
    SD_BUS_METHOD("GetProperty", "is", "v", menu_get_property, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", menu_event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", menu_event_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", menu_about_to_show, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", menu_about_to_show_group,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

/* Connects, exports the item (and the menu), takes the item's name and
 * registers it with the watcher. */
static int publish(sd_bus **out, int index)
{
    char name[80];
    return publish_item(out, item_vtable, with_menu ? menu_vtable : NULL, index, name, sizeof name);
}

/* hold: one thread per item, each with its own connection, which it
 * publishes and then serves; the main thread waits for all of them to have
 * registered and then for stdin to close. */
static pthread_mutex_t held_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t held_changed = PTHREAD_COND_INITIALIZER;
static int held, held_failed;

static void *held_item(void *arg)
{
    sd_bus *bus = NULL;
    int failed = publish(&bus, (int)(intptr_t)arg);
    pthread_mutex_lock(&held_lock);
    held++;
    held_failed |= failed;
    pthread_cond_signal(&held_changed);
    pthread_mutex_unlock(&held_lock);
    if (!failed)
        serve_bus(bus, 0, -1);
    return NULL;
}

static int run_hold(int count)
{
    for (int i = 1; i <= count; i++) {
        pthread_t thread;
        if (pthread_create(&thread, NULL, held_item, (void *)(intptr_t)i) != 0)
            return fail("starting a thread", errno);
        pthread_detach(thread);
    }
    pthread_mutex_lock(&held_lock);
    while (held < count)
        pthread_cond_wait(&held_changed, &held_lock);
    pthread_mutex_unlock(&held_lock);
    if (held_failed)
        return 1;
    printf("ready %d\n", count);
    fflush(stdout);
    {
        char buf[256];
        while (read(STDIN_FILENO, buf, sizeof buf) > 0)
            ;
    }
    /* The items go with the process; the shell drops them when their
     * connections close. */
    return 0;
}

int main(int argc, char **argv)
{
    sd_bus *bus = NULL;
    unsigned long rgb;
    int r;

    if (argc == 4 && strcmp(argv[1], "hold") == 0 && parse_colour(argv[3], &rgb) && atoi(argv[2]) > 0) {
        fill_icon(icon, sizeof icon, rgb);
        with_menu = 1;
        return run_hold(atoi(argv[2]));
    }
    if (argc < 2 || !parse_colour(argv[1], &rgb)) {
        fprintf(stderr, "usage: floor RRGGBB [menu] [every=N] | floor hold <count> RRGGBB\n");
        return 2;
    }
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "menu") == 0)
            with_menu = 1;
        else if (strncmp(argv[i], "every=", 6) == 0 && atol(argv[i] + 6) > 0)
            every = atol(argv[i] + 6);
        else {
            fprintf(stderr, "floor: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    printf("begin %lld\n", stamp());
    fill_icon(icon, sizeof icon, rgb);
    if (publish(&bus, 1) != 0)
        return 1;
    printf("registered %lld\n", stamp());
    fflush(stdout);
    r = serve_bus(bus, 1, -1);
    sd_bus_flush_close_unref(bus);
    return r;
}

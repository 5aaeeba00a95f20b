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
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <systemd/sd-bus.h>

#include "bus_tool.h"

/* Exports a status item on the bus whose answers are fixed once main has parsed its arguments, and
   turns the host's calls into log lines. main fills the icon and the menu flag, publishes the
   vtables, logs the ready line and then hands control to serve_bus. From there sd-bus looks up
   incoming calls in the vtables: property reads end in item_property, clicks and scrolls in the
   item handlers, menu traffic in the menu handlers. The icon and the menu flag are shared between
   main and the property getter, so they have to be set before publishing. */
const char tool_name[] = "sni-item";

#define ICON_SIZE 24

/* Four bytes a pixel, so 24 * 24 * 4 = 2304 bytes. main fills it before the item is published, and
   item_property hands it out for IconPixmap. */
static uint8_t icon[ICON_SIZE * ICON_SIZE * 4];
/* Decides two things that must agree: whether main exports menu_vtable, and whether the Menu
   property names MENU_PATH. */
static int with_menu;

/* --- org.kde.StatusNotifierItem ------------------------------------------ */

static const int icon_size = ICON_SIZE;

/* One getter serves the whole item vtable and picks the value by property name. The type string of
   a branch has to match the signature that item_vtable declares for that property, so change the
   two together. */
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
        return append_pixmaps(reply, &icon_size, 1, icon);
    if (strcmp(property, "ItemIsMenu") == 0)
        return sd_bus_message_append(reply, "b", 0);
    if (strcmp(property, "Menu") == 0)
        /* Without a menu the panel shows its own plugin menu on a right click. */
        return sd_bus_message_append(reply, "o", with_menu ? MENU_PATH : "/NO_DBUSMENU");
    /* The 0 is the element count of the a(iiay) array: no pixmaps follow, and the next two
       arguments are already the two closing strings. */
    if (strcmp(property, "ToolTip") == 0)
        return sd_bus_message_append(reply, "(sa(iiay)ss)", "", 0, "quillbox test item", "");
    /* Reached when a property is listed in the vtable but has no branch above; sd-bus turns the
       negative errno into an error for the caller. */
    return -ENOENT;
}

/* Shared by Activate, SecondaryActivate and ContextMenu, which all carry two integers. The member
   name taken from the message tells them apart in the log, so a call of Activate with 10 and 20
   logs "Activate 10 20". */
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
    /* Points into the message after the read, so it is valid as long as m is and must not be freed
       here. */
    const char *orientation;
    (void)userdata, (void)error;
    int r = sd_bus_message_read(m, "is", &delta, &orientation);
    if (r < 0)
        return r;
    log_line("Scroll %d %s", delta, orientation);
    return sd_bus_reply_method_return(m, "");
}

/* The CONST flag promises that a value stays the same while the object exists, which holds because
   main sets the icon and the menu flag before publishing. The UNPRIVILEGED flag spares callers
   sd-bus's privilege check. */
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
/* The highest entry id, not counting the root. It must stay one less than the length of labels,
   whose slot 0 stands for the root. */
#define MENU_ENTRIES 2

/* Appends the properties of one entry as {sv} pairs, so the caller must have the a{sv} array open.
   The id indexes labels unchecked and must lie in 0 to MENU_ENTRIES. Id 0 gets children-display
   alone; id 2 gets the label "Second" and enabled. After a failed append the later ones are
   skipped and the error is returned. */
static int append_properties(sd_bus_message *reply, int32_t id)
{
    int r = 0;
    if (id == 0)
        r = sd_bus_message_append(reply, "{sv}", "children-display", "s", "submenu");
    if (r >= 0 && id > 0)
        r = sd_bus_message_append(reply, "{sv}", "label", "s", labels[id]);
    if (r >= 0 && id > 0)
        r = sd_bus_message_append(reply, "{sv}", "enabled", "b", 1);
    return r;
}

/* Reads parent and depth, leaving the array of property names unread in m when it is passed on.
   The range check lets 0, 1 and 2 through; -1 or 3 gets an error reply. */
static int menu_get_layout(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    int32_t parent, depth;
    (void)userdata;
    int r = sd_bus_message_read(m, "ii", &parent, &depth);
    if (r < 0)
        return r;
    if (parent < 0 || parent > MENU_ENTRIES)
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu entry");
    return menu_send_layout(m, parent, depth, MENU_ENTRIES, append_properties);
}

static int menu_get_group_properties(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    (void)userdata, (void)error;
    return menu_send_group_properties(m, MENU_ENTRIES, append_properties);
}

/* Reads the first two of the four arguments; the variant and the timestamp stay unread, as the log
   has no use for them. */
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

/* Callback for menu_read_events. It uses the same format as menu_event, so a test sees the same
   line whether the host sends events singly or grouped. */
static void log_event(int32_t id, const char *event, void *context)
{
    (void)context;
    log_line("Event %d %s", id, event);
}

static int menu_event_group(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    (void)userdata, (void)error;
    int r = menu_read_events(m, log_event, NULL);
    if (r < 0)
        return r;
    /* The 0 is an array length: the reply reports no unknown ids. */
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
    /* False tells the host that the layout needs no refresh, as the entries are fixed. */
    return sd_bus_reply_method_return(m, "b", 0);
}

static int menu_about_to_show_group(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    int32_t id;
    (void)userdata, (void)error;
    int r = sd_bus_message_enter_container(m, 'a', "i");
    /* The read gives a positive value per element, 0 at the end of the array and a negative one on
       failure, so the loop ends either way and r tells which. Ids read before a failure have
       already been logged. */
    while (r >= 0 && (r = sd_bus_message_read(m, "i", &id)) > 0)
        log_line("AboutToShow %d", id);
    if (r < 0)
        return r;
    /* Two empty arrays, one count each: no menus to update and no unknown ids. */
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
    SD_BUS_METHOD("Event", "isvu", "", menu_event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", menu_event_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", menu_about_to_show, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", menu_about_to_show_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_VTABLE_END,
};

/* --- main ----------------------------------------------------------------- */

int main(int argc, char **argv)
{
    sd_bus *bus = NULL;
    char name[64];
    unsigned long rgb;
    int r;

    if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "--menu") != 0)) {
        fprintf(stderr, "usage: sni-item RRGGBB [--menu]\n");
        return 2;
    }
    if (!parse_colour(argv[1], &rgb)) {
        fprintf(stderr, "sni-item: bad colour '%s'\n", argv[1]);
        return 2;
    }
    /* The check above admits no third argument other than --menu, so the count alone is enough. */
    with_menu = argc == 3;
    fill_icon(icon, sizeof icon, rgb);
    if (publish_item(&bus, item_vtable, with_menu ? menu_vtable : NULL, 1, name, sizeof name) != 0)
        return 1;
    /* Comes after publishing has succeeded, so a test that waits for this line finds the item
       already exported. */
    log_line("ready %s", name);
    r = serve_bus(bus, 1, -1);
    /* Sends replies that are still queued before the connection closes. */
    sd_bus_flush_close_unref(bus);
    return r;
}

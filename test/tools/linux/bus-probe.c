/* bus-probe: a test-only client of the session bus that makes the calls a
 * careless or hostile program could make on a tray's item, and stands in
 * for the panel's StatusNotifierWatcher. Every mode prints lines on stdout:
 *
 *   bus-probe call DEST PATH IFACE MEMBER [SIG [ARG...]]
 *       One call with SIG's basic types (ybnqiuxtdsog) taken from the ARGs,
 *       whether or not they fit the method: prints "reply SIG VALUES" or
 *       "error NAME MESSAGE".
 *   bus-probe get DEST PATH IFACE PROPERTY
 *   bus-probe getall DEST PATH IFACE
 *   bus-probe set DEST PATH IFACE PROPERTY SIG VALUE
 *       The same through org.freedesktop.DBus.Properties.
 *   bus-probe flood N DEST PATH IFACE MEMBER [SIG [ARG...]]
 *       N calls sent at once without waiting, an ARG of "%n" standing for
 *       the call's number; then waits for every answer and prints
 *       "flood sent N replies R errors E ms T [first NAME]".
 *   bus-probe stream DEPTH DEST PATH IFACE MEMBER [SIG [ARG...]]
 *       Keeps DEPTH calls waiting on DEST, each answer followed by the next
 *       call, until stdin closes: "streaming" once under way, "reply N" (or
 *       "error N") for each answer and "signal MEMBER" for each signal that
 *       DEST's connection sends, in the order they come.
 *   bus-probe watcher answer|silent|refuse
 *       Owns org.kde.StatusNotifierWatcher and logs "register SENDER ITEM"
 *       for each RegisterStatusNotifierItem, which it answers, never
 *       answers, or refuses. Lines on stdin: "release" gives the name up
 *       ("released"), "own" takes it again ("owned"). Ends when stdin closes.
 *   bus-probe signal N DEST PATH IFACE MEMBER [SIG [ARG...]]
 *       Sends the signal N times to DEST alone (a unicast signal, which the
 *       bus delivers whatever DEST's match rules say), as any client could
 *       forge one, an ARG of "%n" standing for 1 to N; then asks the bus a
 *       question, whose answer means that the bus has passed the signals
 *       on, and prints "sent N".
 *   bus-probe own NAME
 *       Holds NAME on the bus ("owned NAME") until stdin closes, as another
 *       program that happens to use a name, or takes it on purpose, would.
 *
 * SIG may hold arrays of a basic type ("as", "ai"), each taken from one
 * ARG: items separated by commas, "" for none, or "*N:TEXT" for N items,
 * TEXT followed by the item's number (strings) or 0 to N-1 (numbers).
 *
 * Values are printed as text: numbers and strings bare, arrays as [ ... ],
 * structures as ( ... ), dictionary entries as { KEY VALUE }, variants as
 * <SIG VALUE>. Transport failures end the probe with status 1. */
#include <errno.h>
#include <inttypes.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include "bus_tool.h"

const char tool_name[] = "bus-probe";

#define WATCHER_NAME "org.kde.StatusNotifierWatcher"
#define WATCHER_PATH "/StatusNotifierWatcher"
#define CALL_TIMEOUT_US (10 * 1000 * 1000ull)

/* --- values -------------------------------------------------------------- */

/* Appends one basic value of type `type` read from `text`. */
static int append_basic(sd_bus_message *m, char type, const char *text)
{
    switch (type) {
    case 'y': return sd_bus_message_append_basic(m, type, &(uint8_t){(uint8_t)strtoul(text, NULL, 0)});
    case 'b': return sd_bus_message_append_basic(m, type, &(int){strcmp(text, "true") == 0 || strcmp(text, "1") == 0});
    case 'n': return sd_bus_message_append_basic(m, type, &(int16_t){(int16_t)strtol(text, NULL, 0)});
    case 'q': return sd_bus_message_append_basic(m, type, &(uint16_t){(uint16_t)strtoul(text, NULL, 0)});
    case 'i': return sd_bus_message_append_basic(m, type, &(int32_t){(int32_t)strtol(text, NULL, 0)});
    case 'u': return sd_bus_message_append_basic(m, type, &(uint32_t){(uint32_t)strtoul(text, NULL, 0)});
    case 'x': return sd_bus_message_append_basic(m, type, &(int64_t){strtoll(text, NULL, 0)});
    case 't': return sd_bus_message_append_basic(m, type, &(uint64_t){strtoull(text, NULL, 0)});
    case 'd': return sd_bus_message_append_basic(m, type, &(double){strtod(text, NULL)});
    case 's': case 'o': case 'g': return sd_bus_message_append_basic(m, type, text);
    default: return -EINVAL;
    }
}

/* Appends one array of basic type `type` from its ARG (see the comment
 * atop this file). */
static int append_array(sd_bus_message *m, char type, const char *text)
{
    char contents[2] = {type, '\0'};
    int r = sd_bus_message_open_container(m, 'a', contents);
    if (r < 0)
        return r;
    if (text[0] == '*') {
        char *rest = NULL;
        unsigned long count = strtoul(text + 1, &rest, 10);
        const char *stem = *rest == ':' ? rest + 1 : "";
        char item[256];
        for (unsigned long i = 0; r >= 0 && i < count; ++i) {
            if (type == 's' || type == 'o' || type == 'g')
                snprintf(item, sizeof item, "%s%lu", stem, i);
            else
                snprintf(item, sizeof item, "%lu", i);
            r = append_basic(m, type, item);
        }
    } else if (text[0] != '\0') {
        char *copy = strdup(text);
        for (char *next = copy, *item; r >= 0 && (item = strsep(&next, ",")) != NULL;)
            r = append_basic(m, type, item);
        free(copy);
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
}

/* How many ARGs `sig` takes: one a basic type or an array of one. */
static int count_args(const char *sig)
{
    int count = 0;
    for (; *sig; ++sig, ++count)
        if (*sig == 'a' && *++sig == '\0')
            return -1;
    return count;
}

/* Appends the ARGs by the types of `sig`, one each; "%n" is `n`. */
static int append_args(sd_bus_message *m, const char *sig, char **args, int count, unsigned n)
{
    char number[24];
    snprintf(number, sizeof number, "%u", n);
    if (count_args(sig) != count) {
        fprintf(stderr, "bus-probe: the signature '%s' needs %d values, not %d\n", sig, count_args(sig), count);
        return -EINVAL;
    }
    for (int i = 0; i < count; ++i, ++sig) {
        const char *text = strcmp(args[i], "%n") == 0 ? number : args[i];
        int r = *sig == 'a' ? append_array(m, *++sig, text) : append_basic(m, *sig, text);
        if (r < 0)
            return r;
    }
    return 0;
}

static int print_value(sd_bus_message *m);

/* Prints what is left in the current container, values separated by spaces. */
static int print_values(sd_bus_message *m)
{
    int r, first = 1;
    while ((r = sd_bus_message_at_end(m, 0)) == 0) {
        if (!first)
            putchar(' ');
        first = 0;
        if ((r = print_value(m)) < 0)
            return r;
    }
    return r < 0 ? r : 0;
}

static int print_value(sd_bus_message *m)
{
    char type;
    const char *contents;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r <= 0)
        return r;
    if (type == 'a' || type == 'r' || type == 'e' || type == 'v') {
        const char *open = type == 'a' ? "[" : type == 'r' ? "(" : type == 'e' ? "{" : "<";
        const char *close = type == 'a' ? "]" : type == 'r' ? ")" : type == 'e' ? "}" : ">";
        if ((r = sd_bus_message_enter_container(m, type, contents)) < 0)
            return r;
        fputs(open, stdout);
        if (type == 'v')
            printf("%s ", contents);
        if ((r = print_values(m)) < 0)
            return r;
        fputs(close, stdout);
        return sd_bus_message_exit_container(m);
    }
    union {
        uint8_t y; int b; int16_t n; uint16_t q; int32_t i; uint32_t u;
        int64_t x; uint64_t t; double d; const char *s; int h;
    } v;
    if ((r = sd_bus_message_read_basic(m, type, &v)) < 0)
        return r;
    switch (type) {
    case 'y': printf("%u", v.y); break;
    case 'b': fputs(v.b ? "true" : "false", stdout); break;
    case 'n': printf("%d", v.n); break;
    case 'q': printf("%u", v.q); break;
    case 'i': printf("%" PRId32, v.i); break;
    case 'u': printf("%" PRIu32, v.u); break;
    case 'x': printf("%" PRId64, v.x); break;
    case 't': printf("%" PRIu64, v.t); break;
    case 'd': printf("%g", v.d); break;
    case 'h': printf("fd"); break;
    default: printf("%s", v.s); break;
    }
    return 0;
}

/* Prints the answer to a call as "reply SIG VALUES" or "error NAME MESSAGE". */
static int print_answer(sd_bus_message *reply, const sd_bus_error *error)
{
    if (reply == NULL || sd_bus_message_is_method_error(reply, NULL)) {
        const sd_bus_error *e = reply ? sd_bus_message_get_error(reply) : error;
        printf("error %s %s\n", e && e->name ? e->name : "?", e && e->message ? e->message : "");
        return 0;
    }
    const char *sig = sd_bus_message_get_signature(reply, 1);
    printf("reply%s%s%s", *sig ? " " : "", sig, *sig ? " " : "");
    int r = print_values(reply);
    putchar('\n');
    return r;
}

/* --- one call ------------------------------------------------------------ */

static int call(sd_bus *bus, char **argv, int argc, const char *value_sig)
{
    /* argv: DEST PATH IFACE MEMBER [SIG ARG...]; with `value_sig` the last
     * argument is a variant of that type instead. */
    sd_bus_message *m = NULL, *reply = NULL;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(bus, &m, argv[0], argv[1], argv[2], argv[3]);
    if (r >= 0 && argc > 4) {
        int plain = value_sig ? argc - 6 : argc - 5;
        r = append_args(m, argv[4], argv + 5, plain, 0);
        if (r >= 0 && value_sig) {
            r = sd_bus_message_open_container(m, 'v', value_sig);
            if (r >= 0)
                r = append_args(m, value_sig, argv + argc - 1, 1, 0);
            if (r >= 0)
                r = sd_bus_message_close_container(m);
        }
    }
    if (r < 0)
        return fail("building the call", r);
    r = sd_bus_call(bus, m, CALL_TIMEOUT_US, &error, &reply);
    if (r < 0 && !sd_bus_error_is_set(&error))
        return fail("calling", r);
    print_answer(r < 0 ? NULL : reply, &error);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(m);
    return 0;
}

/* --- a forged signal ---------------------------------------------------- */

static int send_signals(sd_bus *bus, unsigned count, char **argv, int argc)
{
    /* argv: DEST PATH IFACE MEMBER [SIG ARG...] */
    int r = 0;
    for (unsigned n = 1; r >= 0 && n <= count; ++n) {
        sd_bus_message *m = NULL;
        r = sd_bus_message_new_signal(bus, &m, argv[1], argv[2], argv[3]);
        if (r >= 0)
            r = sd_bus_message_set_destination(m, argv[0]);
        if (r >= 0 && argc > 4)
            r = append_args(m, argv[4], argv + 5, argc - 5, n);
        if (r >= 0)
            r = sd_bus_send(bus, m, NULL);
        sd_bus_message_unref(m);
    }
    /* The bus handles a connection's messages in turn: once it answered
     * this, it has handed the signals on. */
    sd_bus_message *reply = NULL;
    if (r >= 0)
        r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetId", NULL, &reply, "");
    sd_bus_message_unref(reply);
    if (r < 0)
        return fail("sending the signals", r);
    printf("sent %u\n", count);
    return 0;
}

/* --- flood --------------------------------------------------------------- */

struct tally {
    unsigned replies, errors;
    char first_error[256];
};

static int on_flood_reply(sd_bus_message *reply, void *userdata, sd_bus_error *ret_error)
{
    struct tally *t = userdata;
    (void)ret_error;
    if (sd_bus_message_is_method_error(reply, NULL)) {
        if (t->errors++ == 0)
            snprintf(t->first_error, sizeof t->first_error, "%s", sd_bus_message_get_error(reply)->name);
    } else {
        t->replies++;
    }
    return 0;
}

static uint64_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

static int flood(sd_bus *bus, unsigned count, char **argv, int argc)
{
    struct tally t = {0};
    uint64_t started = now_ms();
    for (unsigned n = 0; n < count; ++n) {
        sd_bus_message *m = NULL;
        int r = sd_bus_message_new_method_call(bus, &m, argv[0], argv[1], argv[2], argv[3]);
        if (r >= 0 && argc > 4)
            r = append_args(m, argv[4], argv + 5, argc - 5, n);
        /* A floating slot: the bus keeps the pending call until it is answered. */
        if (r >= 0)
            r = sd_bus_call_async(bus, NULL, m, on_flood_reply, &t, 60 * 1000 * 1000ull);
        sd_bus_message_unref(m);
        if (r < 0)
            return fail("sending", r);
    }
    while (t.replies + t.errors < count) {
        int r = sd_bus_process(bus, NULL);
        if (r < 0)
            return fail("serving the bus", r);
        if (r == 0 && (r = sd_bus_wait(bus, UINT64_MAX)) < 0)
            return fail("waiting", r);
    }
    printf("flood sent %u replies %u errors %u ms %" PRIu64 "%s%s\n", count, t.replies, t.errors,
           now_ms() - started, t.errors ? " first " : "", t.errors ? t.first_error : "");
    return 0;
}

/* --- a stream of calls ------------------------------------------------- */

/* Keeps `depth` calls outstanding on DEST, each answer followed by the next
 * call, so that DEST always has one more waiting, until stdin closes; logs
 * "reply N" for each answer and "signal MEMBER" for each signal DEST sends
 * this client (its matches are asked for first). */
struct stream {
    sd_bus *bus;
    char **argv;
    int argc;
    unsigned sent, answered;
};

static int stream_send(struct stream *s);

static int on_stream_reply(sd_bus_message *reply, void *userdata, sd_bus_error *ret_error)
{
    struct stream *s = userdata;
    (void)ret_error;
    s->answered++;
    printf("%s %u\n", sd_bus_message_is_method_error(reply, NULL) ? "error" : "reply", s->answered);
    fflush(stdout);
    return stream_send(s) < 0 ? 0 : 0;
}

static int on_stream_signal(sd_bus_message *m, void *userdata, sd_bus_error *ret_error)
{
    (void)userdata;
    (void)ret_error;
    printf("signal %s\n", sd_bus_message_get_member(m));
    fflush(stdout);
    return 0;
}

static int stream_send(struct stream *s)
{
    sd_bus_message *m = NULL;
    int r = sd_bus_message_new_method_call(s->bus, &m, s->argv[0], s->argv[1], s->argv[2], s->argv[3]);
    if (r >= 0 && s->argc > 4)
        r = append_args(m, s->argv[4], s->argv + 5, s->argc - 5, s->sent);
    if (r >= 0)
        r = sd_bus_call_async(s->bus, NULL, m, on_stream_reply, s, 120 * 1000 * 1000ull);
    sd_bus_message_unref(m);
    if (r >= 0)
        s->sent++;
    return r;
}

static int stream(sd_bus *bus, unsigned depth, char **argv, int argc)
{
    struct stream s = {bus, argv, argc, 0, 0};
    const char *owner = NULL;
    sd_bus_message *reply = NULL;
    char match[512];
    int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", NULL, &reply, "s", argv[0]);
    if (r >= 0)
        r = sd_bus_message_read(reply, "s", &owner);
    if (r >= 0) {
        snprintf(match, sizeof match, "type='signal',sender='%s'", owner);
        r = sd_bus_add_match(bus, NULL, match, on_stream_signal, NULL);
    }
    sd_bus_message_unref(reply);
    if (r < 0)
        return fail("watching the signals", r);
    for (unsigned n = 0; n < depth; ++n)
        if ((r = stream_send(&s)) < 0)
            return fail("sending", r);
    puts("streaming");
    fflush(stdout);
    for (;;) {
        struct pollfd fds[2] = {{.fd = sd_bus_get_fd(bus), .events = (short)sd_bus_get_events(bus)},
                                {.fd = STDIN_FILENO, .events = POLLIN}};
        while ((r = sd_bus_process(bus, NULL)) > 0) {
        }
        if (r < 0)
            return fail("serving the bus", r);
        fds[0].events = (short)sd_bus_get_events(bus);
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return fail("waiting", -errno);
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char line[64];
            if (fgets(line, sizeof line, stdin) == NULL)
                break;
        }
    }
    printf("stream sent %u answered %u\n", s.sent, s.answered);
    return 0;
}

/* --- a stand-in watcher -------------------------------------------------- */

enum watcher_mode { ANSWER, SILENT, REFUSE };
static enum watcher_mode mode;
/* Calls never answered in silent mode, kept so that the caller waits on. */
static sd_bus_message *held[1024];
static size_t held_count;

static int on_register(sd_bus_message *m, void *userdata, sd_bus_error *ret_error)
{
    const char *item = NULL;
    (void)userdata;
    int r = sd_bus_message_read(m, "s", &item);
    if (r < 0)
        return r;
    log_line("register %s %s", sd_bus_message_get_sender(m), item);
    if (mode == SILENT) {
        if (held_count < sizeof held / sizeof held[0])
            held[held_count++] = sd_bus_message_ref(m);
        return 1;
    }
    if (mode == REFUSE)
        return sd_bus_error_set(ret_error, "org.kde.StatusNotifierWatcher.Error.Refused",
                                "this watcher refuses every item");
    return sd_bus_reply_method_return(m, NULL);
}

static int on_host(sd_bus_message *m, void *userdata, sd_bus_error *ret_error)
{
    (void)userdata;
    (void)ret_error;
    return sd_bus_reply_method_return(m, NULL);
}

static int get_items(sd_bus *bus, const char *path, const char *iface, const char *property,
                     sd_bus_message *reply, void *userdata, sd_bus_error *ret_error)
{
    (void)bus, (void)path, (void)iface, (void)property, (void)userdata, (void)ret_error;
    return sd_bus_message_append(reply, "as", 0);
}

static int get_true(sd_bus *bus, const char *path, const char *iface, const char *property,
                    sd_bus_message *reply, void *userdata, sd_bus_error *ret_error)
{
    (void)bus, (void)path, (void)iface, (void)property, (void)userdata, (void)ret_error;
    return sd_bus_message_append(reply, "b", 1);
}

static int get_version(sd_bus *bus, const char *path, const char *iface, const char *property,
                       sd_bus_message *reply, void *userdata, sd_bus_error *ret_error)
{
    (void)bus, (void)path, (void)iface, (void)property, (void)userdata, (void)ret_error;
    return sd_bus_message_append(reply, "i", 0);
}

static const sd_bus_vtable watcher_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", on_register, 0),
    SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", on_host, 0),
    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", get_items, 0, 0),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", get_true, 0, 0),
    SD_BUS_PROPERTY("ProtocolVersion", "i", get_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_VTABLE_END,
};

static int own(sd_bus *bus)
{
    int r = sd_bus_request_name(bus, WATCHER_NAME, 0);
    if (r < 0)
        return fail("owning the watcher's name", r);
    log_line("owned");
    return 0;
}

static int watcher(sd_bus *bus)
{
    int r = sd_bus_add_object_vtable(bus, NULL, WATCHER_PATH, WATCHER_NAME, watcher_vtable, NULL);
    if (r < 0)
        return fail("exporting the watcher", r);
    if (own(bus))
        return 1;
    char line[256];
    size_t filled = 0;
    for (;;) {
        while ((r = sd_bus_process(bus, NULL)) > 0)
            ;
        if (r < 0)
            return fail("serving the bus", r);
        struct pollfd fds[2] = {
            {.fd = sd_bus_get_fd(bus), .events = (short)sd_bus_get_events(bus)},
            {.fd = STDIN_FILENO, .events = POLLIN},
        };
        uint64_t usec;
        int timeout = sd_bus_get_timeout(bus, &usec) >= 0 && usec != UINT64_MAX ? 10 : -1;
        if (poll(fds, 2, timeout) < 0 && errno != EINTR)
            return fail("waiting", errno);
        if (!(fds[1].revents & (POLLIN | POLLHUP)))
            continue;
        ssize_t got = read(STDIN_FILENO, line + filled, sizeof line - 1 - filled);
        if (got <= 0)
            break;
        filled += (size_t)got;
        char *end;
        while ((end = memchr(line, '\n', filled)) != NULL) {
            *end = '\0';
            if (strcmp(line, "release") == 0) {
                if ((r = sd_bus_release_name(bus, WATCHER_NAME)) < 0)
                    return fail("releasing the watcher's name", r);
                log_line("released");
            } else if (strcmp(line, "own") == 0) {
                if (own(bus))
                    return 1;
            }
            filled -= (size_t)(end + 1 - line);
            memmove(line, end + 1, filled);
        }
        if (filled == sizeof line - 1)
            filled = 0;
    }
    for (size_t i = 0; i < held_count; ++i)
        sd_bus_message_unref(held[i]);
    return 0;
}

/* --- a name held ---------------------------------------------------------- */

static int hold_name(sd_bus *bus, const char *name)
{
    int r = sd_bus_request_name(bus, name, 0);
    if (r < 0)
        return fail("owning the name", r);
    log_line("owned %s", name);
    /* The bus keeps the name for as long as the connection is open; calls
     * sent to it wait unread, which is all such a program would do. */
    char buf[256];
    while (read(STDIN_FILENO, buf, sizeof buf) > 0)
        ;
    return 0;
}

/* --- main ---------------------------------------------------------------- */

static int usage(void)
{
    fprintf(stderr,
            "usage: bus-probe call|get|getall|set|signal|flood|stream|watcher|own ... (see the comment atop bus-probe.c)\n");
    return 2;
}

int main(int argc, char **argv)
{
    sd_bus *bus = NULL;
    int r, status;

    if (argc < 2)
        return usage();
    const char *what = argv[1];
    r = sd_bus_open_user(&bus);
    if (r < 0)
        return fail("connecting to the session bus", r);
    if (strcmp(what, "call") == 0 && argc >= 6) {
        status = call(bus, argv + 2, argc - 2, NULL);
    } else if (strcmp(what, "get") == 0 && argc == 6) {
        char *args[] = {argv[2], argv[3], "org.freedesktop.DBus.Properties", "Get", "ss", argv[4], argv[5]};
        status = call(bus, args, 7, NULL);
    } else if (strcmp(what, "getall") == 0 && argc == 5) {
        char *args[] = {argv[2], argv[3], "org.freedesktop.DBus.Properties", "GetAll", "s", argv[4]};
        status = call(bus, args, 6, NULL);
    } else if (strcmp(what, "set") == 0 && argc == 8 && strlen(argv[6]) == 1) {
        char *args[] = {argv[2], argv[3], "org.freedesktop.DBus.Properties", "Set", "ss", argv[4], argv[5], argv[7]};
        status = call(bus, args, 8, argv[6]);
    } else if (strcmp(what, "flood") == 0 && argc >= 7) {
        status = flood(bus, (unsigned)strtoul(argv[2], NULL, 10), argv + 3, argc - 3);
    } else if (strcmp(what, "signal") == 0 && argc >= 7) {
        status = send_signals(bus, (unsigned)strtoul(argv[2], NULL, 10), argv + 3, argc - 3);
    } else if (strcmp(what, "stream") == 0 && argc >= 7) {
        status = stream(bus, (unsigned)strtoul(argv[2], NULL, 10), argv + 3, argc - 3);
    } else if (strcmp(what, "own") == 0 && argc == 3) {
        status = hold_name(bus, argv[2]);
    } else if (strcmp(what, "watcher") == 0 && argc == 3) {
        if (strcmp(argv[2], "answer") == 0)
            mode = ANSWER;
        else if (strcmp(argv[2], "silent") == 0)
            mode = SILENT;
        else if (strcmp(argv[2], "refuse") == 0)
            mode = REFUSE;
        else
            return usage();
        status = watcher(bus);
    } else {
        return usage();
    }
    fflush(stdout);
    sd_bus_flush_close_unref(bus);
    return status;
}

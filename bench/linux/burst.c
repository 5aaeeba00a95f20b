/* A bus client's burst of clicks for the Linux benchmarks: <count> calls of
 * org.kde.StatusNotifierItem.Activate(0, 0) to one item, sent back to back
 * on one connection without waiting for any reply (each flagged as wanting
 * none), as fast as the bus takes them. It prints
 *
 *   sent <first-ns> <last-ns> <count>
 *
 * with the CLOCK_MONOTONIC readings (node's process.hrtime.bigint() clock)
 * right before the first call was queued and once the last had been written
 * to the bus. The receiver's own reading of its last call ends the figure.
 *
 * Usage: burst <bus-name> <object-path> <count> */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <systemd/sd-bus.h>

static long long stamp(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static int fail(const char *what, int r)
{
    fprintf(stderr, "burst: %s: %s\n", what, strerror(r < 0 ? -r : r));
    return 1;
}

int main(int argc, char **argv)
{
    sd_bus *bus = NULL;
    long count;
    long long first, last;
    int r;

    if (argc != 4 || (count = atol(argv[3])) <= 0) {
        fprintf(stderr, "usage: burst <bus-name> <object-path> <count>\n");
        return 2;
    }
    r = sd_bus_open_user(&bus);
    if (r < 0)
        return fail("connecting to the session bus", r);
    first = stamp();
    for (long i = 0; i < count; i++) {
        sd_bus_message *call = NULL;
        r = sd_bus_message_new_method_call(bus, &call, argv[1], argv[2], "org.kde.StatusNotifierItem",
                                           "Activate");
        if (r >= 0)
            r = sd_bus_message_set_expect_reply(call, 0);
        if (r >= 0)
            r = sd_bus_message_append(call, "ii", 0, 0);
        if (r >= 0)
            r = sd_bus_send(bus, call, NULL);
        sd_bus_message_unref(call);
        if (r < 0)
            return fail("sending a call", r);
    }
    r = sd_bus_flush(bus);
    if (r < 0)
        return fail("flushing", r);
    last = stamp();
    printf("sent %lld %lld %ld\n", first, last, count);
    fflush(stdout);
    sd_bus_flush_close_unref(bus);
    return 0;
}

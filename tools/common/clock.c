/* The benchmarks, and the tests that time a burst, compare a moment seen in
 * a helper with one seen inside node.exe. Node's process.hrtime reads
 * QueryPerformanceCounter too, and converts it to nanoseconds the same way,
 * so the two readings are on one clock as long as both processes share the
 * counter, which benchtool's qpc command lets a benchmark check before it
 * trusts a figure. */
#include "tool.h"

/* The split into whole seconds and the remainder keeps the product from
 * overflowing. */
unsigned long long qpc_ns(void)
{
    static LARGE_INTEGER freq;
    LARGE_INTEGER now;
    if (freq.QuadPart == 0)
        QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&now);
    return (unsigned long long)(now.QuadPart / freq.QuadPart) * 1000000000ull +
           (unsigned long long)(now.QuadPart % freq.QuadPart) * 1000000000ull /
               (unsigned long long)freq.QuadPart;
}

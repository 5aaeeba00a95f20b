/* The commands of benchtool, by name; each group's file says what its
 * commands are for. */
#include "benchtool.h"

/* A new command needs a row here and its prototype in benchtool.h. Handlers see only what follows
   the command's name: cmd_proc_mem reads the pid from argv[0]. */
static const struct command commands[] = {
    {L"qpc", cmd_qpc, "qpc (QueryPerformanceCounter in nanoseconds, the clock of process.hrtime)"},
    {L"timed-burst", cmd_timed_burst,
     "timed-burst post|send <count> <hwnd> <msg> <wparam> <lparam> [pause-ms] (prints the clock before and after)"},
    {L"paced-post", cmd_paced_post,
     "paced-post <count> <gap-ms> <hwnd> <msg> <wparam> <lparam> [pause-ms] (prints the clock before each post)"},
    {L"timed-key", cmd_timed_key, "timed-key NAME... (like traytool key; prints the clock before the last press)"},
    {L"watch-color", cmd_watch_color,
     "watch-color RRGGBB [timeout-ms] [--gone] (prints ready, then the clock when it shows or goes)"},
    {L"proc-mem", cmd_proc_mem, "proc-mem <pid> [--tree] (working set, private bytes, page-file usage)"},
};

/* What run_command returns becomes the exit code of the process. */
int wmain(int argc, wchar_t **argv)
{
    /* The row count comes from the array's own size, six here, so the table needs no end marker. */
    return run_command("benchtool", commands, sizeof commands / sizeof commands[0], argc, argv);
}

/*
 * benchtool: what the benchmarks need of the desktop beyond what the tests
 * need (traytool does that part): readings of the clock that node.exe's
 * process.hrtime reads, taken in this program right before the step a
 * benchmark times, and the memory a process and its children hold. Each
 * file here holds one group of its commands; main.c has the table that
 * names them.
 */
#ifndef QUILLBOX_BENCHTOOL_H
#define QUILLBOX_BENCHTOOL_H

#include "tool.h"

/* timing.c */
int cmd_qpc(int argc, wchar_t **argv);
int cmd_paced_post(int argc, wchar_t **argv);
int cmd_timed_burst(int argc, wchar_t **argv);
int cmd_timed_key(int argc, wchar_t **argv);

/* watch.c */
int cmd_watch_color(int argc, wchar_t **argv);

/* memory.c */
int cmd_proc_mem(int argc, wchar_t **argv);

#endif

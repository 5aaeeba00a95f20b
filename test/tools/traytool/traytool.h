/*
 * traytool: the tests' hands and eyes on the Windows desktop.
 *
 * The JavaScript tests run inside node.exe under Wine, where Linux programs
 * cannot be started, so everything they need to do to the desktop (find the
 * add-on's hidden window, post messages to it, click the taskbar, read pixels
 * off the screen, drive popup menus, make other windows to show and hide)
 * goes through this one Windows console program. Each file here holds one
 * group of its commands; main.c has the table that names them.
 */
#ifndef QUILLBOX_TRAYTOOL_H
#define QUILLBOX_TRAYTOOL_H

#include "tool.h"

/* shell.c: the add-on's windows and the shell's view of them */
int cmd_list_trays(int argc, wchar_t **argv);
int cmd_broadcast_taskbar_created(int argc, wchar_t **argv);
int cmd_broadcast_setting(int argc, wchar_t **argv);
int cmd_remove_icon(int argc, wchar_t **argv);

/* messages.c */
int cmd_post(int argc, wchar_t **argv);
int cmd_send(int argc, wchar_t **argv);
int cmd_burst(int argc, wchar_t **argv);
int cmd_pattern_post(int argc, wchar_t **argv);

/* processes.c */
int cmd_proc_stats(int argc, wchar_t **argv);
int cmd_wine_version(int argc, wchar_t **argv);

/* console.c */
int cmd_console_run(int argc, wchar_t **argv);

/* input.c: the mouse and the keyboard */
int cmd_move(int argc, wchar_t **argv);
int cmd_click(int argc, wchar_t **argv);
int cmd_key(int argc, wchar_t **argv);
int cmd_cursor(int argc, wchar_t **argv);
int cmd_pointer_reach(int argc, wchar_t **argv);

/* pixels.c */
int cmd_find_color(int argc, wchar_t **argv);

/* icons.c */
int cmd_make_icon(int argc, wchar_t **argv);
int cmd_load_icon(int argc, wchar_t **argv);

/* menus.c */
int cmd_menu_rect(int argc, wchar_t **argv);
int cmd_wait_menu(int argc, wchar_t **argv);

/* windows.c: other windows to show, hide and find */
int cmd_window(int argc, wchar_t **argv);
int cmd_window_state(int argc, wchar_t **argv);
int cmd_find_window(int argc, wchar_t **argv);
int cmd_show(int argc, wchar_t **argv);

/* tooltips.c */
int cmd_tooltips(int argc, wchar_t **argv);
int cmd_close_stale_tooltips(int argc, wchar_t **argv);

/* desktop.c: the session's desktop */
int cmd_hold(int argc, wchar_t **argv);

#endif

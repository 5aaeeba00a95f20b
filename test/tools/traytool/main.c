/* The commands of traytool, by name; each group's file says what its
 * commands are for. */
#include "traytool.h"

/* Each row ties a command's name to its handler and a usage text, which repeats by hand the
   arguments the handler checks for itself, so a change to a handler's arguments has to be made
   here too. Handlers count from the first argument after the command name: for "move 10 20",
   cmd_move needs argc 2 with "10" in argv[0]. They return 0 when done and nonzero on failure. */
static const struct command commands[] = {
    {L"list-trays", cmd_list_trays, "list-trays [pid]"},
    {L"post", cmd_post, "post <hwnd> <msg> <wparam> <lparam>"},
    {L"send", cmd_send, "send <hwnd> <msg> <wparam> <lparam>"},
    {L"burst", cmd_burst, "burst post|send|try-post <count> (<hwnd> <msg> <wparam> <lparam>)..."},
    {L"broadcast-taskbar-created", cmd_broadcast_taskbar_created,
     "broadcast-taskbar-created [count [pause-ms]]"},
    {L"broadcast-setting", cmd_broadcast_setting,
     "broadcast-setting <name> (WM_SETTINGCHANGE with that setting's name, e.g. ImmersiveColorSet)"},
    {L"proc-stats", cmd_proc_stats, "proc-stats <pid> (threads=N handles=N gdi=N user=N windows=N; -1 unknown)"},
    {L"wine-version", cmd_wine_version, "wine-version"},
    {L"remove-icon", cmd_remove_icon, "remove-icon <hwnd> <uid>"},
    {L"move", cmd_move, "move X Y"},
    {L"click", cmd_click, "click X Y left|right|double|middle"},
    {L"key", cmd_key, "key NAME... (down up left right return escape tab space, a letter or digit)"},
    {L"cursor", cmd_cursor, "cursor"},
    {L"pointer-reach", cmd_pointer_reach, "pointer-reach (clip L T R B screen W H)"},
    {L"find-color", cmd_find_color, "find-color RRGGBB [x y w h]"},
    {L"make-icon", cmd_make_icon, "make-icon <path> RRGGBB [size]"},
    {L"load-icon", cmd_load_icon, "load-icon <path>"},
    {L"menu-rect", cmd_menu_rect, "menu-rect"},
    {L"wait-menu", cmd_wait_menu, "wait-menu [ms]"},
    {L"window", cmd_window, "window <title> [--hidden|--minimized] [--topmost] [--seconds N] [--ignore-stdin]"},
    {L"window-state", cmd_window_state, "window-state <title>"},
    {L"find-window", cmd_find_window, "find-window [title]"},
    {L"show", cmd_show, "show <title> <cmd-number>"},
    {L"tooltips", cmd_tooltips, "tooltips (visible tooltip and balloon windows: hwnd rect text)"},
    {L"close-stale-tooltips", cmd_close_stale_tooltips,
     "close-stale-tooltips (closes the shell's hidden tooltip windows; prints closed N)"},
    {L"pattern-post", cmd_pattern_post,
     "pattern-post <count> <hwnd> <msg> <seed> (posts a xorshift32 stream of callback codes)"},
    {L"console-run", cmd_console_run,
     "console-run break|c <delay-ms> [--ready-file F] [--wait-ms N] <program> [args...] "
     "(sends the console event to the program alone; prints exit N)"},
    {L"hold", cmd_hold, "hold (used by the session to keep its desktop up)"},
};

/* The wide entry point hands over arguments as UTF-16, so paths and window titles reach the
   handlers' wide Windows calls without passing through a code page. */
int wmain(int argc, wchar_t **argv)
{
    /* The table has no end marker, so its length goes along. The division gives the row count only
       while commands is a true array in scope here, not a pointer; a new row is then counted by
       itself. The value returned becomes the exit code of the process. */
    return run_command("traytool", commands, sizeof commands / sizeof commands[0], argc, argv);
}

/* The session's desktop. */
#include "traytool.h"

/* Wine closes a desktop, and the explorer that draws it, soon after the last
 * program using it has ended; the next program would then start a new
 * explorer of its own, which keeps that program's output open. The session
 * runs this command for its whole life so the desktop it started stays up. */
int cmd_hold(int argc, wchar_t **argv)
{
    (void)argc;
    (void)argv;
    if (GetDesktopWindow() == NULL)
        return fail("hold: no desktop");
    out("ready\n");
    for (;;)
        Sleep(INFINITE);
}


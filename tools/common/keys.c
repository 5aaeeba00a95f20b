/* Key presses, sent as input the way a user's keyboard would send them. */
#include "tool.h"

#include <string.h>
#include <wchar.h>
#include <wctype.h>

WORD key_code(const wchar_t *name)
{
    static const struct {
        const wchar_t *name;
        WORD vk;
    } keys[] = {
        {L"down", VK_DOWN},   {L"up", VK_UP},     {L"left", VK_LEFT},
        {L"right", VK_RIGHT}, {L"return", VK_RETURN}, {L"escape", VK_ESCAPE},
        {L"tab", VK_TAB},     {L"space", VK_SPACE},
    };
    size_t i;
    for (i = 0; i < sizeof keys / sizeof keys[0]; i++)
        if (_wcsicmp(name, keys[i].name) == 0)
            return keys[i].vk;
    /* Virtual-key codes of letters and digits are their upper-case characters. */
    if (wcslen(name) == 1 && iswalnum(name[0]))
        return (WORD)towupper(name[0]);
    return 0;
}

int send_key(WORD vk, DWORD flags)
{
    INPUT in;
    memset(&in, 0, sizeof in);
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = (WORD)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    in.ki.dwFlags = flags;
    return SendInput(1, &in, sizeof in) == 1;
}

/* Reading pixels off the screen, the way the tests and benchmarks find an
 * icon: each icon has a colour of its own, so the mean position of the
 * pixels of exactly that colour is where that icon sits. */
#include "tool.h"

#include <string.h>

void describe_pixels(BITMAPINFO *bi, int w, int h)
{
    memset(bi, 0, sizeof *bi);
    bi->bmiHeader.biSize = sizeof bi->bmiHeader;
    bi->bmiHeader.biWidth = w;
    bi->bmiHeader.biHeight = -h;
    bi->bmiHeader.biPlanes = 1;
    bi->bmiHeader.biBitCount = 32;
    bi->bmiHeader.biCompression = BI_RGB;
}

DWORD *capture(int x, int y, int w, int h, HBITMAP *bitmap)
{
    BITMAPINFO bi;
    void *bits = NULL;
    HDC screen, mem;
    HGDIOBJ old;
    BOOL copied;
    describe_pixels(&bi, w, h);
    screen = GetDC(NULL);
    if (screen == NULL)
        return NULL;
    mem = CreateCompatibleDC(screen);
    *bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    if (mem == NULL || *bitmap == NULL) {
        if (mem)
            DeleteDC(mem);
        ReleaseDC(NULL, screen);
        return NULL;
    }
    old = SelectObject(mem, *bitmap);
    copied = BitBlt(mem, 0, 0, w, h, screen, x, y, SRCCOPY);
    GdiFlush();
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(NULL, screen);
    if (!copied) {
        DeleteObject(*bitmap);
        return NULL;
    }
    return (DWORD *)bits;
}

DWORD capture_colour(COLORREF rgb)
{
    return ((DWORD)GetRValue(rgb) << 16) | ((DWORD)GetGValue(rgb) << 8) | GetBValue(rgb);
}

long long colour_centre(const DWORD *px, int w, int h, DWORD want, long long *cx, long long *cy)
{
    long long sx = 0, sy = 0, n = 0;
    int i, j;
    for (j = 0; j < h; j++)
        for (i = 0; i < w; i++)
            if ((px[(size_t)j * w + i] & 0xffffff) == want) {
                sx += i;
                sy += j;
                n++;
            }
    if (n > 0) {
        *cx = (sx + n / 2) / n;
        *cy = (sy + n / 2) / n;
    }
    return n;
}

/* Icon files: writing one of a single colour, and loading one the way the
 * add-on does. */
#include "traytool.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#pragma pack(push, 1)
/* Writes a test icon as raw .ico bytes and, separately, loads an icon file at the small-icon size
   to report its dimensions and centre colour. The writer lays the file out in reading order:
   header, one directory entry, bitmap header, colour pixels, mask. All sizes and offsets are
   worked out before the file is opened, so a bad argument creates no file. The loader draws
   nothing: it copies the icon's colour bitmap into memory and reads a single pixel there. */
struct ico_header {
    WORD reserved, type, count;
};
struct ico_entry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes, offset;
};
#pragma pack(pop)

/* An .ico with one 32-bit image: the colour pixels bottom-up with full
 * alpha, then an all-clear AND mask, whose rows are padded to 32 bits. */
int cmd_make_icon(int argc, wchar_t **argv)
{
    COLORREF rgb;
    long long size = 16;
    struct ico_header head = {0, 1, 1};
    struct ico_entry entry;
    BITMAPINFOHEADER bih;
    DWORD pixel, mask_row, mask_bytes, pixel_bytes;
    FILE *f;
    long long i;
    int ok;
    if (argc != 2 && argc != 3)
        return fail("make-icon: expected <path> RRGGBB [size]");
    if (!parse_colour(argv[1], &rgb))
        return fail("make-icon: colour must be RRGGBB, got '%ls'", argv[1]);
    if (argc == 3 && (!parse_num(argv[2], &size) || size < 1 || size > 256))
        return fail("make-icon: size must be 1..256");
    /* Mask rows hold one bit per pixel, rounded up to whole 32-bit words: size 16 gives 4 bytes a
       row and 64 in all, size 33 gives 8 bytes a row. */
    mask_row = (DWORD)(((size + 31) / 32) * 4);
    mask_bytes = mask_row * (DWORD)size;
    pixel_bytes = (DWORD)(size * size * 4);

    memset(&entry, 0, sizeof entry);
    /* A byte cannot hold 256, so the icon format writes that size as 0. */
    entry.width = (BYTE)(size == 256 ? 0 : size);
    entry.height = entry.width;
    entry.planes = 1;
    entry.bit_count = 32;
    entry.bytes = sizeof bih + pixel_bytes + mask_bytes;
    entry.offset = sizeof head + sizeof entry;

    memset(&bih, 0, sizeof bih);
    bih.biSize = sizeof bih;
    bih.biWidth = (LONG)size;
    bih.biHeight = (LONG)(size * 2); /* colour image and mask together */
    bih.biPlanes = 1;
    bih.biBitCount = 32;
    bih.biCompression = BI_RGB;
    bih.biSizeImage = pixel_bytes + mask_bytes;

    /* COLORREF keeps red in its lowest byte, while the bitmap wants blue there, so the channels
       are swapped: FF8000 becomes the pixel 0xffff8000. */
    pixel = 0xff000000u | ((DWORD)GetRValue(rgb) << 16) | ((DWORD)GetGValue(rgb) << 8) |
            GetBValue(rgb);
    f = _wfopen(argv[0], L"wb");
    if (f == NULL)
        return fail("make-icon: cannot create '%ls'", argv[0]);
    ok = fwrite(&head, sizeof head, 1, f) == 1 && fwrite(&entry, sizeof entry, 1, f) == 1 &&
         fwrite(&bih, sizeof bih, 1, f) == 1;
    for (i = 0; ok && i < size * size; i++)
        ok = fwrite(&pixel, 4, 1, f) == 1;
    for (i = 0; ok && i < mask_bytes; i++)
        ok = fputc(0, f) != EOF;
    /* fclose comes first in the test so that the file is closed even after a failed write, and
       buffered bytes that cannot be flushed count as a failure too. */
    if (fclose(f) != 0 || !ok)
        return fail("make-icon: writing '%ls' failed", argv[0]);
    out("ok\n");
    return 0;
}

/* Loads the file the way the add-on does and reports the icon's size and
 * the colour of its centre pixel, so a test can tell its icons apart. */
int cmd_load_icon(int argc, wchar_t **argv)
{
    int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
    HICON icon;
    ICONINFO info;
    BITMAP bm;
    BITMAPINFO bi;
    DWORD *bits;
    HDC dc;
    int w, h, got;
    DWORD centre;
    if (argc != 1)
        return fail("load-icon: expected <path>");
    icon = (HICON)LoadImageW(NULL, argv[0], IMAGE_ICON, cx, cy, LR_LOADFROMFILE);
    if (icon == NULL) {
        DWORD err = GetLastError();
        out("fail %lu\n", err);
        return fail("load-icon: LoadImageW('%ls') failed, error %lu", argv[0], err);
    }
    if (!GetIconInfo(icon, &info) || info.hbmColor == NULL) {
        DestroyIcon(icon);
        return fail("load-icon: the icon has no colour bitmap");
    }
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    w = bm.bmWidth;
    h = bm.bmHeight;
    bits = (DWORD *)calloc((size_t)w * h, 4);
    describe_pixels(&bi, w, h);
    dc = GetDC(NULL);
    got = bits != NULL && GetDIBits(dc, info.hbmColor, 0, (UINT)h, bits, &bi, DIB_RGB_COLORS) == h;
    ReleaseDC(NULL, dc);
    centre = got ? bits[(size_t)(h / 2) * w + w / 2] & 0xffffff : 0;
    free(bits);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    if (!got)
        return fail("load-icon: GetDIBits failed");
    out("ok %dx%d %06lX\n", w, h, centre);
    return 0;
}


// PNG files of 5-6-5 surfaces, through libpng and a temporary file.
#include "pngfile.h"

#include <SDL.h>
#include <png.h>

#include <cerrno>
#include <cstdio>

#include "outfile.h"
#include "palette.h"

static bool write_rows(FILE *f, SDL_Surface *s) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp returns 0 at first. With no error handler given, a libpng error in a later call jumps
    // back here with a non-zero value, so this one branch cleans up for them all.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, s->w, s->h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Three bytes a pixel, 3072 in all. PngWrite refuses wider surfaces, since libpng reads s->w *
    // 3 bytes of it for each row.
    png_byte row[PngMaxWidth * 3];
    for (int y = 0; y < s->h; y++) {
        // The pitch is in bytes and may exceed 2 * w, so the row is found before the cast to
        // 16-bit pixels.
        const uint16_t *src = reinterpret_cast<const uint16_t *>(
            static_cast<const uint8_t *>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w && x < PngMaxWidth; x++)
            PixelRGB(src[x], row + 3 * x);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Through a temporary file and a rename: a picture that cannot be written whole leaves no
// partial file.
bool PngWrite(const char *path, SDL_Surface *surface, std::string *error) {
    std::string ignored;
    std::string &why = error ? *error : ignored;
    if (!surface || surface->format->BytesPerPixel != 2 || surface->w > PngMaxWidth) {
        why = std::string("cannot write '") + path + "': no 16-bit picture to write";
        return false;
    }
    OutFile out;
    if (!OutFileOpen(&out, path, &why)) return false;
    errno = 0;
    // The commit is called after a failure too: with out.err set it skips the rename, removes the
    // temporary file and fills in why.
    if (!write_rows(out.f, surface) || ferror(out.f)) OutFileFailed(&out);
    return OutFileCommit(&out, &why);
}

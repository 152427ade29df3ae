// Draws the statistics overlay's character image: one row of 12 x 32 pixel
// cells starting at "." (46), white glyphs with their coverage as alpha, from
// a monospaced font file, on a 999 x 54 transparent RGBA image; then writes
// that PNG as a C++ source file the director embeds.
//
//     stats_digits <font.ttf> <out.cpp>
//
// See build.sh beside this file.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 999;
constexpr int kHeight = 54;
constexpr int kCellWidth = 12;
constexpr int kCellHeight = 32;
constexpr int kFirstChar = '.';
constexpr int kPixelSize = 20;
constexpr int kBaseline = 24;  // from the top of a cell

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flush(png_structp) {}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <font.ttf> <out.cpp>\n", argv[0]);
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> rgba(static_cast<size_t>(kWidth) * kHeight * 4, 0);
    const int cells = kWidth / kCellWidth;
    for (int cell = 0; cell < cells; ++cell) {
        const unsigned long code = static_cast<unsigned long>(kFirstChar + cell);
        if (code > 126 || FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) {
            continue;  // past "~": empty cells
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const int advance = static_cast<int>(slot->advance.x >> 6);
        const int originX = cell * kCellWidth + (kCellWidth - advance) / 2 + slot->bitmap_left;
        const int originY = kBaseline - slot->bitmap_top;
        for (unsigned int y = 0; y < bitmap.rows; ++y) {
            for (unsigned int x = 0; x < bitmap.width; ++x) {
                const int px = originX + static_cast<int>(x);
                const int py = originY + static_cast<int>(y);
                // Each glyph stays inside its own cell.
                if (px < cell * kCellWidth || px >= (cell + 1) * kCellWidth || py < 0 || py >= kCellHeight) {
                    continue;
                }
                const unsigned char a = bitmap.buffer[y * bitmap.pitch + x];
                unsigned char* d = &rgba[(static_cast<size_t>(py) * kWidth + px) * 4];
                d[0] = d[1] = d[2] = 255;
                d[3] = a;
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    std::vector<unsigned char> png;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    if (setjmp(png_jmpbuf(writer))) {
        std::fprintf(stderr, "PNG encoding failed\n");
        return 1;
    }
    png_set_write_fn(writer, &png, appendBytes, flush);
    png_set_IHDR(writer, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(writer, 9);
    png_write_info(writer, info);
    for (int y = 0; y < kHeight; ++y) {
        png_write_row(writer, &rgba[static_cast<size_t>(y) * kWidth * 4]);
    }
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);

    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(out,
                 "// Written by tools/stats-digits (see its build.sh); do not edit.\n"
                 "// The statistics overlay's characters: a %d x %d RGBA PNG, cells of %d x %d\n"
                 "// pixels from \".\" on.\n\n"
                 "#include \"kite/director/StatsDigits.h\"\n\nnamespace kite {\n\n"
                 "const unsigned char kStatsDigitsPng[] = {",
                 kWidth, kHeight, kCellWidth, kCellHeight);
    for (size_t i = 0; i < png.size(); ++i) {
        std::fprintf(out, "%s0x%02x,", i % 16 == 0 ? "\n    " : " ", png[i]);
    }
    std::fprintf(out, "\n};\n\nconst size_t kStatsDigitsPngSize = sizeof(kStatsDigitsPng);\n\n} // namespace kite\n");
    std::fclose(out);
    std::printf("%zu bytes of PNG written to %s\n", png.size(), argv[2]);
    return 0;
}

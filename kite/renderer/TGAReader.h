#pragma once
// Reader of uncompressed and run-length TGA files (true colour and greyscale).

#include <cstdint>
#include <string>

namespace kite {

enum {
    TGA_OK = 0,
    TGA_ERROR_READING_FILE = 2,  // pixel data missing from the file
    TGA_ERROR_INDEXED_COLOR = 3, // colour-mapped images are not read
    TGA_ERROR_MEMORY = 4,        // header unreadable, bad size or out of memory
    TGA_ERROR_COMPRESSED_FILE = 5, // any other unsupported image type or depth
};

struct TGAImage {
    int status = TGA_ERROR_MEMORY;
    uint8_t type = 0;        // 2 true colour, 3 greyscale, 10 run-length true colour
    uint8_t pixelDepth = 0;  // bits per pixel: 8, 16, 24 or 32
    int16_t width = 0;
    int16_t height = 0;
    // width x height x pixelDepth / 8 bytes (malloc). 24- and 32-bit pixels are
    // R, G, B(, A); 16-bit pixels are native RGB5A1 words (red in the top bits,
    // alpha in bit 0).
    uint8_t* imageData = nullptr;
    int flipped = 0;         // 1 while the rows still have to be reversed
};

// Parses a TGA held in memory. Null for null bytes; otherwise a record whose
// status says whether it holds pixels. Free it with tgaDestroy.
TGAImage* tgaLoadBuffer(const unsigned char* buffer, long bufSize);
// Reads the file through the file utilities; null when it is empty or missing.
TGAImage* tgaLoad(const std::string& filename);
// Frees the pixels and the record; null is ignored.
void tgaDestroy(TGAImage* image);

} // namespace kite

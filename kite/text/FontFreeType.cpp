/*
 * Draws the glyphs of FreeType fonts into byte buffers and copies them onto atlas pages: plain,
 * with an outline, or as a distance map. create loads a face at its pixel size; after that
 * renderGlyph draws a character and copyGlyphToPage places the result. Font file data is shared
 * through a cache keyed by font name and goes with its last font. One FreeType library serves all
 * faces and strokers and closes on request once none is left. A face must therefore be closed
 * before its file data is dropped, and the library last. This shared state has no lock, so fonts
 * must not be made or destroyed on several threads at once.
 */
#include "kite/text/FontFreeType.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/RegularFile.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/StringUtils.h"
#include "kite/text/FontAtlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace kite {

namespace {

// Made on first need by openLibrary. Closed by shutdownFreeType or, when users remained at that
// time, by libraryUserGone.
FT_Library s_library = nullptr;
// Faces and strokers alive: the library is closed only when none is.
int s_libraryUsers = 0;
// A shutdown was asked for while faces or strokers were still alive. The last of them carries it
// out, unless openLibrary withdraws it first.
bool s_shutdownPending = false;

// A font file open for its faces, shared by every face of the same name.
// A regular file is read in blocks as FreeType asks for them (a few tables
// and the glyphs it draws) rather than whole: a CJK font is megabytes. A
// font that cannot be opened so is read whole through the file utilities.
constexpr unsigned long kFontBlockSize = 64 * 1024;

struct FontData {
    // The entry has one of two forms: fd with blocks for a file read in parts, or fd at -1 with
    // bytes for one read whole. Nothing closes fd by itself, so an entry must leave the cache
    // through dropFontData.
    int fd = -1;
    unsigned long size = 0;
    // The file's blocks read so far (an empty one is not read yet).
    std::vector<std::vector<unsigned char>> blocks;
    std::vector<unsigned char> bytes;
    // The number of fonts holding this entry. The destructor of the last one drops it.
    int users = 0;

    // Block `index` of the file, read now if need be; shorter than a block
    // at the end of the file or when the file has shrunk, empty when nothing
    // can be read there.
    const std::vector<unsigned char>& block(unsigned long index)
    {
        // The index must be below blocks.size(). readFontStream ensures this by asking only for
        // offsets below size.
        std::vector<unsigned char>& data = blocks[index];
        if (!data.empty()) {
            return data;
        }
        const unsigned long start = index * kFontBlockSize;
        data.resize(std::min(kFontBlockSize, size - start));
        size_t done = 0;
        while (done < data.size()) {
            // pread takes its position as an argument, so faces sharing the descriptor do not
            // disturb each other's place. It may return less than asked, hence the loop.
            const ssize_t n = ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(start + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        // Cut down to what arrived. A block that got nothing stays empty and is tried again at the
        // next request.
        data.resize(done);
        return data;
    }
};

// An unordered_map does not move its elements when it grows. The streams depend on that, as each
// keeps the address of its FontData while its face is open.
std::unordered_map<std::string, FontData>& fontDataCache()
{
    static std::unordered_map<std::string, FontData> cache;
    return cache;
}

// The entry's blocks and bytes go with it, so no open face may still be reading from them.
void dropFontData(std::unordered_map<std::string, FontData>::iterator it)
{
    if (it->second.fd >= 0) {
        ::close(it->second.fd);
    }
    fontDataCache().erase(it);
}

// The largest font file taken: twice the largest single-weight CJK fonts
// (20 to 30 MB), so that a hostile file cannot make its blocks, read as
// FreeType asks for them, grow without bound.
constexpr unsigned long long kMaxFontFileBytes = 64ull * 1024 * 1024;

// The font file opened read-only, when it is a regular, non-empty file no
// larger than the cap (*tooLarge set, with its size, when it is larger).
bool openFontFile(const std::string& fontName, FontData& data, unsigned long long* tooLarge)
{
    // data is written only after the last check has passed, so a failure leaves the entry unopened
    // and loadFontFace can still fill its bytes instead.
    FileUtils* files = FileUtils::getInstance();
    if (files == nullptr || !files->isFileExist(fontName)) {
        return false;
    }
    const std::string path = files->fullPathForFilename(fontName);
    if (path.empty()) {
        return false;
    }
    // Never waits on a FIFO planted under the name.
    const int fd = openRegularFileForReading(path);
    if (fd < 0) {
        return false;
    }
    // Asked of the open descriptor and not of the path, so the answer is about the very file that
    // will be read.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxFontFileBytes) {
        *tooLarge = static_cast<unsigned long long>(st.st_size);
        ::close(fd);
        return false;
    }
    data.fd = fd;
    data.size = static_cast<unsigned long>(st.st_size);
    // Rounded up to whole blocks: 150000 bytes need 3, the last of which holds 18928.
    data.blocks.resize((data.size + kFontBlockSize - 1) / kFontBlockSize);
    return true;
}

// FreeType's read: `count` bytes at `offset`, fewer at the end of the file
// or when it has shrunk since (FreeType then reports a broken font). A count
// of 0 is a seek, which fails past the end.
unsigned long readFontStream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    auto* file = static_cast<FontData*>(stream->descriptor.pointer);
    if (count == 0) {
        return offset <= file->size ? 0 : 1;
    }
    // A read may span blocks: 1000 bytes at offset 65000 take 536 from block 0 and the other 464
    // from block 1.
    unsigned long done = 0;
    while (done < count && offset + done < file->size) {
        const unsigned long at = offset + done;
        const std::vector<unsigned char>& block = file->block(at / kFontBlockSize);
        const unsigned long inBlock = at % kFontBlockSize;
        // The block came out shorter than the recorded size promised, so there is nothing more to
        // give.
        if (inBlock >= block.size()) {
            break;
        }
        const unsigned long n = std::min(count - done, static_cast<unsigned long>(block.size()) - inBlock);
        std::memcpy(buffer + done, block.data() + inBlock, n);
        done += n;
    }
    return done;
}

bool openLibrary()
{
    // A new user is about to arrive, so a shutdown still waiting is called off, even when the
    // library is already open.
    s_shutdownPending = false;
    if (s_library != nullptr) {
        return true;
    }
    if (FT_Init_FreeType(&s_library) != 0) {
        s_library = nullptr;
        cpp_log("error", "FontFreeType: cannot initialise FreeType\n");
        return false;
    }
    return true;
}

// To be called once for each user counted, and only after its face or stroker has been destroyed,
// because this may close the library they belong to.
void libraryUserGone()
{
    --s_libraryUsers;
    if (s_libraryUsers == 0 && s_shutdownPending && s_library != nullptr) {
        FT_Done_FreeType(s_library);
        s_library = nullptr;
        s_shutdownPending = false;
    }
}

// ---- the anti-aliased Euclidean distance transform -----------------------------
//
// For a grey-level image whose values are the coverage (0 outside, 1 inside,
// between them on the edge): the edge's direction from the grey gradient, its
// sub-pixel distance from the grey level, then 8-neighbour sweeps that carry
// every pixel's nearest edge pixel until nothing improves.

constexpr double kSqrt2 = 1.4142136;
// Largest font size in pixels a face is set to, as for system-font text.
constexpr int kMaxFontPixels = 2048;
// Stands for no edge found yet. It is larger than any distance within a glyph image, so the first
// real candidate replaces it.
constexpr double kFar = 1000000.0;
// The least gain that counts as an improvement. Without it, rounding could keep the sweeps trading
// tiny gains; with it, each accepted change lowers a distance by more than 0.001, so they come to
// an end.
constexpr double kEpsilon = 1e-3;

// Stores, for each grey pixel, a unit vector pointing towards higher coverage. The outermost rows
// and columns keep 0, because the 3 by 3 neighbourhood would reach outside the image.
void computeGradient(const std::vector<double>& img, int w, int h, std::vector<double>& gx, std::vector<double>& gy)
{
    std::fill(gx.begin(), gx.end(), 0.0);
    std::fill(gy.begin(), gy.end(), 0.0);
    for (int i = 1; i < h - 1; ++i) {
        for (int j = 1; j < w - 1; ++j) {
            const int k = i * w + j;
            if (img[k] > 0.0 && img[k] < 1.0) {
                // Direct neighbours weigh 1.414 and diagonal ones 1. With a left column of 0 and a
                // right column of 1, x is 3.414 and y is 0, which normalises to (1, 0).
                double x = -img[k - w - 1] - kSqrt2 * img[k - 1] - img[k + w - 1] + img[k - w + 1] +
                           kSqrt2 * img[k + 1] + img[k + w + 1];
                double y = -img[k - w - 1] - kSqrt2 * img[k - w] - img[k - w + 1] + img[k + w - 1] +
                           kSqrt2 * img[k + w] + img[k + w + 1];
                const double length = x * x + y * y;
                if (length > 0.0) {
                    const double l = std::sqrt(length);
                    x /= l;
                    y /= l;
                }
                gx[k] = x;
                gy[k] = y;
            }
        }
    }
}

// Distance from a pixel's centre to the edge through it, from its coverage a
// and the edge's direction (gx, gy).
double edgeDistance(double gx, double gy, double a)
{
    // For an edge along the pixel grid the distance is linear in the coverage: 0.25 gives 0.25
    // outside, 0.5 gives 0, and 0.75 gives -0.25. Leaving here also keeps the division by gx below
    // from meeting a zero.
    if (gx == 0.0 || gy == 0.0) {
        return 0.5 - a;
    }
    const double length = std::sqrt(gx * gx + gy * gy);
    if (length > 0.0) {
        gx /= length;
        gy /= length;
    }
    gx = std::fabs(gx);
    gy = std::fabs(gy);
    // The pixel square is symmetric, so signs and axis order do not matter, and one case with gx
    // >= gy covers all directions.
    if (gx < gy) {
        std::swap(gx, gy);
    }
    // a1 is the coverage at which the edge reaches the pixel's next corner. Below it the covered
    // part is a triangle, above 1 - a1 the uncovered part is one, and between them the distance is
    // linear. For a 45 degree edge a1 is 0.5, and a coverage of 0.125 gives 0.707 - 0.354 = 0.354.
    const double a1 = 0.5 * gy / gx;
    if (a < a1) {
        return 0.5 * (gx + gy) - std::sqrt(2.0 * gx * gy * a);
    }
    if (a < 1.0 - a1) {
        return (0.5 - a) * gx;
    }
    return -0.5 * (gx + gy) + std::sqrt(2.0 * gx * gy * (1.0 - a));
}

// The working state of the sweeps. For pixel i, (distx[i], disty[i]) is the step from its nearest
// known edge pixel to i, and dist[i] is the distance that follows from it; relax changes the three
// together.
struct Transform {
    const std::vector<double>& img;
    const std::vector<double>& gx;
    const std::vector<double>& gy;
    int w;
    std::vector<int>& distx;
    std::vector<int>& disty;
    std::vector<double>& dist;

    double distaa(int c, int xc, int yc, int xi, int yi) const
    {
        // Taking c's own vector away from c leads to the edge pixel it refers to. For c = 57 in an
        // image 10 wide with the vector (2, 1), that is 57 - 2 - 10 = 45.
        const int closest = c - xc - yc * w;
        if (closest < 0 || closest >= static_cast<int>(img.size())) {
            return kFar;
        }
        double a = std::clamp(img[closest], 0.0, 1.0);
        // A pixel that has found no edge yet has a zero vector and so refers to itself. Its
        // coverage of 0 shows that it has nothing to pass on.
        if (a == 0.0) {
            return kFar;
        }
        const double dx = xi;
        const double dy = yi;
        const double di = std::sqrt(dx * dx + dy * dy);
        // Away from the edge pixel, the direction of the vector serves as the edge's direction. At
        // the edge pixel itself there is no vector, so the gradient has to do.
        const double df = di == 0.0 ? edgeDistance(gx[closest], gy[closest], a) : edgeDistance(dx, dy, a);
        return di + df;
    }

    // Tries the neighbour c with the offset (ox, oy) added to its own vector.
    bool relax(int i, int c, int ox, int oy, double& olddist)
    {
        const int cdistx = distx[c];
        const int cdisty = disty[c];
        const int newdistx = cdistx + ox;
        const int newdisty = cdisty + oy;
        const double newdist = distaa(c, cdistx, cdisty, newdistx, newdisty);
        if (newdist < olddist - kEpsilon) {
            distx[i] = newdistx;
            disty[i] = newdisty;
            dist[i] = newdist;
            // The caller's copy is lowered too, so that the next neighbour tried for this pixel
            // has to beat the new distance and not the old one.
            olddist = newdist;
            return true;
        }
        return false;
    }
};

void distanceTransform(const std::vector<double>& img, const std::vector<double>& gx, const std::vector<double>& gy,
                       int w, int h, std::vector<double>& dist)
{
    const int n = w * h;
    std::vector<int> distx(n, 0);
    std::vector<int> disty(n, 0);
    for (int i = 0; i < n; ++i) {
        // Empty pixels start as unknown, grey ones with their sub-pixel distance, and full ones at
        // 0. All vectors start at zero.
        if (img[i] <= 0.0) {
            dist[i] = kFar;
        } else if (img[i] < 1.0) {
            dist[i] = edgeDistance(gx[i], gy[i], img[i]);
        } else {
            dist[i] = 0.0;
        }
    }
    Transform t{img, gx, gy, w, distx, disty, dist};
    // Offsets: a neighbour at c = i + (dx, dy) in the image contributes its
    // vector plus (-dx, -dy).
    bool changed;
    // One round goes down the image and back up. A round in which nothing improves means that the
    // distances have settled.
    do {
        changed = false;
        // Rows downward (the first has no row above).
        for (int y = 1; y < h; ++y) {
            // The row's first pixel is handled apart, as it has no neighbours on its left.
            int i = y * w;
            double olddist = dist[i];
            if (olddist > 0) {
                changed |= t.relax(i, i - w, 0, 1, olddist);
                if (w > 1) {
                    changed |= t.relax(i, i - w + 1, -1, 1, olddist);
                }
            }
            ++i;
            for (int x = 1; x < w - 1; ++x, ++i) {
                olddist = dist[i];
                // Full pixels, and grey ones at least half covered along a straight edge, are at 0
                // or below already and need no search.
                if (olddist <= 0) {
                    continue;
                }
                changed |= t.relax(i, i - 1, 1, 0, olddist);
                changed |= t.relax(i, i - w - 1, 1, 1, olddist);
                changed |= t.relax(i, i - w, 0, 1, olddist);
                changed |= t.relax(i, i - w + 1, -1, 1, olddist);
            }
            // In an image one pixel wide the first pixel is also the last and has been done above.
            if (w > 1) {
                olddist = dist[i];
                if (olddist > 0) {
                    changed |= t.relax(i, i - 1, 1, 0, olddist);
                    changed |= t.relax(i, i - w - 1, 1, 1, olddist);
                    changed |= t.relax(i, i - w, 0, 1, olddist);
                }
            }
            // Back along the row, from the right neighbour.
            i = y * w + w - 2;
            // The pass to the right could only carry distances rightward; this one brings them
            // back within the same row.
            for (int x = w - 2; x >= 0; --x, --i) {
                olddist = dist[i];
                if (olddist > 0) {
                    changed |= t.relax(i, i + 1, -1, 0, olddist);
                }
            }
        }
        // Rows upward (the last has no row below).
        for (int y = h - 2; y >= 0; --y) {
            // Mirrors the downward pass, starting at the right end and using the row below.
            int i = y * w + w - 1;
            double olddist = dist[i];
            if (olddist > 0) {
                changed |= t.relax(i, i + w, 0, -1, olddist);
                if (w > 1) {
                    changed |= t.relax(i, i + w - 1, 1, -1, olddist);
                }
            }
            --i;
            for (int x = w - 2; x > 0; --x, --i) {
                olddist = dist[i];
                if (olddist <= 0) {
                    continue;
                }
                changed |= t.relax(i, i + 1, -1, 0, olddist);
                changed |= t.relax(i, i + w + 1, -1, -1, olddist);
                changed |= t.relax(i, i + w, 0, -1, olddist);
                changed |= t.relax(i, i + w - 1, 1, -1, olddist);
            }
            if (w > 1) {
                olddist = dist[i];
                if (olddist > 0) {
                    changed |= t.relax(i, i + 1, -1, 0, olddist);
                    changed |= t.relax(i, i + w + 1, -1, -1, olddist);
                    changed |= t.relax(i, i + w, 0, -1, olddist);
                }
            }
            // Forward along the row, from the left neighbour.
            i = y * w + 1;
            for (int x = 1; x < w; ++x, ++i) {
                olddist = dist[i];
                if (olddist > 0) {
                    changed |= t.relax(i, i - 1, 1, 0, olddist);
                }
            }
        }
    } while (changed);
}

// Copies a FreeType bitmap (any pitch, grey or one-bit) into a packed
// one-byte-per-pixel buffer; false for other pixel modes.
bool readBitmap(const FT_Bitmap& bitmap, std::vector<unsigned char>& out)
{
    const long width = bitmap.width;
    const long rows = bitmap.rows;
    // A glyph without pixels, such as a space, succeeds with an empty buffer.
    out.assign(static_cast<size_t>(width * rows), 0);
    if (width == 0 || rows == 0) {
        return true;
    }
    if (bitmap.buffer == nullptr) {
        return false;
    }
    const long pitch = bitmap.pitch;
    // With a negative pitch the buffer starts with the bottom row. For 3 rows at a pitch of -8 the
    // top row is at byte 16, and each step of r goes back by 8.
    const unsigned char* top = pitch >= 0 ? bitmap.buffer : bitmap.buffer + (rows - 1) * -pitch;
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_GRAY: {
        // Stretches fewer grey levels to the full range: with 5 levels, a value of 2 becomes 2 *
        // 255 / 4 = 127.
        const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
        for (long r = 0; r < rows; ++r) {
            const unsigned char* row = top + r * pitch;
            for (long x = 0; x < width; ++x) {
                out[r * width + x] = levels == 255 ? row[x] : static_cast<unsigned char>(row[x] * 255 / levels);
            }
        }
        return true;
    }
    case FT_PIXEL_MODE_MONO:
        for (long r = 0; r < rows; ++r) {
            const unsigned char* row = top + r * pitch;
            for (long x = 0; x < width; ++x) {
                // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted down by 5.
                out[r * width + x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? 255 : 0;
            }
        }
        return true;
    default:
        cpp_log("error", "FontFreeType: glyph bitmap of pixel mode %d refused\n", static_cast<int>(bitmap.pixel_mode));
        return false;
    }
}

} // namespace

// ---- life ----------------------------------------------------------------------

FontFreeType* FontFreeType::create(const std::string& fontName, int fontSize, GlyphCollection glyphs,
                                   const char* customGlyphs, bool distanceFieldEnabled, int outline)
{
    auto* font = new FontFreeType(distanceFieldEnabled, outline);
    font->setCurrentGlyphCollection(glyphs, customGlyphs);
    if (!font->loadFontFace(fontName, fontSize)) {
        font->release();
        return nullptr;
    }
    // The constructor cannot report a failed stroker, so it is caught here.
    if (outline > 0 && font->_stroker == nullptr) {
        cpp_log("error", "FontFreeType: %s: an outline of %d cannot be made\n", fontName.c_str(), outline);
        font->release();
        return nullptr;
    }
    // Not autoreleased: the caller holds the reference from new, and createFontAtlas gives it up.
    return font;
}

FontFreeType::FontFreeType(bool distanceFieldEnabled, int outline) : _distanceFieldEnabled(distanceFieldEnabled)
{
    // A positive outline becomes pixels: 2 at a pixel scale of 2 is 4. Zero or a negative value is
    // left as it is and means no outline in renderGlyph.
    _outlineSize = outline > 0 ? static_cast<float>(outline) * RunningLoop::current().pixelScale()
                               : static_cast<float>(outline);
    if (outline > 0 && openLibrary()) {
        FT_Stroker stroker = nullptr;
        if (FT_Stroker_New(s_library, &stroker) == 0) {
            // The stroker takes its radius in 64ths of a pixel, so 4 pixels become 256. The clamp
            // keeps a huge outline within an int.
            FT_Stroker_Set(stroker, static_cast<FT_Fixed>(clampedCast<int>(_outlineSize * 64)),
                           FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
            _stroker = reinterpret_cast<FT_StrokerRec_*>(stroker);
            ++s_libraryUsers;
        }
    }
}

// The order matters. The face reads from the cached file data, so it is closed before that data is
// let go, and each library user is counted off only after its object is gone. This also cleans up
// after a load that stopped halfway, since each part is tested first.
FontFreeType::~FontFreeType()
{
    if (_stroker != nullptr) {
        FT_Stroker_Done(reinterpret_cast<FT_Stroker>(_stroker));
        _stroker = nullptr;
        libraryUserGone();
    }
    if (_face != nullptr) {
        FT_Done_Face(reinterpret_cast<FT_Face>(_face));
        _face = nullptr;
        libraryUserGone();
    }
    if (_dataHeld) {
        auto& cache = fontDataCache();
        auto it = cache.find(_fontName);
        if (it != cache.end() && --it->second.users <= 0) {
            dropFontData(it);
        }
    }
}

void FontFreeType::shutdownFreeType()
{
    if (s_library == nullptr) {
        return;
    }
    if (s_libraryUsers > 0) {
        // Faces still open: closing the library now would free them under
        // their owners. It closes with the last of them.
        s_shutdownPending = true;
        return;
    }
    FT_Done_FreeType(s_library);
    s_library = nullptr;
    s_shutdownPending = false;
}

bool FontFreeType::isFreeTypeOpen()
{
    // A library that is only waiting for its last users already counts as closed.
    return s_library != nullptr && !s_shutdownPending;
}

size_t FontFreeType::cachedFontFiles()
{
    return fontDataCache().size();
}

bool FontFreeType::loadFontFace(const std::string& fontName, int fontSize)
{
    _fontName = fontName;
    auto& cache = fontDataCache();
    auto it = cache.find(fontName);
    if (it == cache.end()) {
        it = cache.emplace(fontName, FontData{}).first;
        unsigned long long tooLarge = 0;
        // Reading the file whole is the second choice, for names that could not be opened as a
        // plain file. A file over the limit is not tried again.
        if (!openFontFile(fontName, it->second, &tooLarge) && tooLarge == 0) {
            Data data = FileUtils::getInstance()->getDataFromFileWithLimit(fontName, kMaxFontFileBytes);
            if (!data.isNull()) {
                it->second.bytes.assign(data.getBytes(), data.getBytes() + data.getSize());
            }
        }
        if (tooLarge != 0) {
            cpp_log("error", "FontFreeType: %s: the font file is %llu bytes, more than the %llu allowed\n",
                    logQuote(fontName).c_str(), tooLarge, kMaxFontFileBytes);
            // The entry was made just now and no font is counted on it yet. _dataHeld is still
            // unset, so the destructor will not look for it.
            dropFontData(it);
            return false;
        }
    }
    // Counted before the checks below, so that a font whose load fails still returns its share in
    // the destructor.
    ++it->second.users;
    _dataHeld = true;
    FontData& file = it->second;
    if (file.fd < 0 && file.bytes.empty()) {
        cpp_log("error", "FontFreeType: %s: the font file is missing, empty or unreadable\n",
                logQuote(fontName).c_str());
        return false;
    }
    if (!openLibrary()) {
        cpp_log("error", "FontFreeType: %s: the font library cannot be started\n", fontName.c_str());
        return false;
    }
    FT_Open_Args args{};
    if (file.fd >= 0) {
        // FreeType goes on reading through this stream while the face is open, so the font owns it
        // and the destructor closes the face before the member goes.
        _stream = std::make_unique<FT_StreamRec>();
        _stream->size = file.size;
        _stream->descriptor.pointer = &file;
        _stream->read = readFontStream;
        args.flags = FT_OPEN_STREAM;
        args.stream = _stream.get();
    } else {
        args.flags = FT_OPEN_MEMORY;
        // FreeType does not copy this memory, so the cache entry has to outlive the face.
        args.memory_base = file.bytes.data();
        args.memory_size = static_cast<FT_Long>(file.bytes.size());
    }
    FT_Face face = nullptr;
    if (const FT_Error error = FT_Open_Face(s_library, &args, 0, &face); error != 0) {
        cpp_log("error", "FontFreeType: %s: not a font that can be loaded (error %d)\n", fontName.c_str(),
                static_cast<int>(error));
        return false;
    }
    // Stored as soon as it is open, so that the destructor closes it if a step below fails.
    _face = reinterpret_cast<FT_FaceRec_*>(face);
    ++s_libraryUsers;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        cpp_log("error", "FontFreeType: %s: the font has no Unicode character map\n", fontName.c_str());
        return false;
    }
    // The size is checked before it becomes 26.6 fixed point: a size from a
    // script may be anything.
    const double pixels = fontSize * static_cast<double>(RunningLoop::current().pixelScale());
    // Written as a negated range so that a NaN, which fails every comparison, is refused as well.
    if (!(pixels > 0.0 && pixels <= kMaxFontPixels)) {
        cpp_log("error", "FontFreeType: %s: font size %d is not within 1 to %d pixels\n", fontName.c_str(), fontSize,
                kMaxFontPixels);
        return false;
    }
    // At 72 dots per inch a point is a pixel, so size 24 at a pixel scale of 2 is 48 pixels,
    // passed as 3072.
    const auto size = static_cast<FT_F26Dot6>(pixels * 64.0);
    if (FT_Set_Char_Size(face, size, size, 72, 72) != 0) {
        cpp_log("error", "FontFreeType: %s: the font cannot be set to size %d\n", fontName.c_str(), fontSize);
        return false;
    }
    return true;
}

// ---- the atlas and metrics --------------------------------------------------------

FontAtlas* FontFreeType::createFontAtlas()
{
    auto* atlas = new FontAtlas(*this);
    // Fixed collections are drawn now, and must be drawn before the release below. DYNAMIC leaves
    // the atlas without letters at this point.
    if (_usedGlyphs != GlyphCollection::DYNAMIC) {
        const char* glyphs = getCurrentGlyphCollection();
        std::u16string utf16;
        if (glyphs != nullptr && StringUtils::UTF8ToUTF16(glyphs, utf16)) {
            atlas->prepareLetters(utf16);
        }
    }
    release();  // the atlas holds the font now
    return atlas;
}

int* FontFreeType::getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const
{
    if (_face == nullptr) {
        return nullptr;
    }
    outNumLetters = static_cast<int>(text.size());
    if (outNumLetters == 0) {
        return nullptr;
    }
    // Entry i holds the kerning between letters i - 1 and i, so entry 0 stays 0; FontFNT stores it
    // at the earlier letter instead. The caller frees the array with delete[].
    int* kernings = new int[outNumLetters]();
    if (FT_HAS_KERNING(reinterpret_cast<FT_Face>(_face)) && outNumLetters > 1) {
        for (int i = 1; i < outNumLetters; ++i) {
            kernings[i] = getKerningForPair(text[i - 1], text[i]);
        }
    }
    return kernings;
}

int FontFreeType::getKerningForPair(char16_t first, char16_t second) const
{
    auto face = reinterpret_cast<FT_Face>(_face);
    if (face == nullptr) {
        return 0;
    }
    const FT_UInt left = FT_Get_Char_Index(face, first);
    const FT_UInt right = FT_Get_Char_Index(face, second);
    // Glyph 0 stands for a character the font lacks, which has no kerning with anything.
    if (left == 0 || right == 0) {
        return 0;
    }
    FT_Vector kerning;
    if (FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &kerning) != 0) {
        return 0;
    }
    // From 64ths of a pixel to whole pixels: -128 becomes -2.
    return static_cast<int>(kerning.x >> 6);
}

int FontFreeType::getFontMaxHeight() const
{
    auto face = reinterpret_cast<FT_Face>(_face);
    // The line height at the size set in loadFontFace, in whole pixels.
    return face != nullptr && face->size != nullptr ? static_cast<int>(face->size->metrics.height >> 6) : 0;
}

int FontFreeType::getFontAscender() const
{
    auto face = reinterpret_cast<FT_Face>(_face);
    return face != nullptr && face->size != nullptr ? static_cast<int>(face->size->metrics.ascender >> 6) : 0;
}

// ---- glyphs ------------------------------------------------------------------------

unsigned char* FontFreeType::renderGlyph(char16_t c, long& outWidth, long& outHeight, Rect& outRect, int& xAdvance)
{
    // The common way out for failures: an empty rectangle and no advance, so the character takes
    // no room.
    auto fail = [&]() -> unsigned char* {
        outRect.size.width = 0;
        outRect.size.height = 0;
        xAdvance = 0;
        return nullptr;
    };
    auto face = reinterpret_cast<FT_Face>(_face);
    if (face == nullptr) {
        return fail();
    }
    const FT_UInt index = FT_Get_Char_Index(face, c);
    // A character the font lacks is reported as a failure, not drawn as the font's replacement
    // box.
    if (index == 0) {
        return fail();
    }
    // Distance-map glyphs are loaded without hinting, so their shape is not pulled onto the pixel
    // grid of this one size.
    const FT_Int32 flags =
        _distanceFieldEnabled ? (FT_LOAD_RENDER | FT_LOAD_NO_HINTING | FT_LOAD_NO_AUTOHINT) : FT_LOAD_RENDER;
    if (FT_Load_Glyph(face, index, flags) != 0) {
        return fail();
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Glyph_Metrics& metrics = slot->metrics;
    outRect.origin.x = static_cast<float>(metrics.horiBearingX >> 6);
    // FreeType measures upward from the baseline, the rectangle downward, hence the sign: a top 20
    // pixels above the baseline gives -20.
    outRect.origin.y = static_cast<float>(-(metrics.horiBearingY >> 6));
    outRect.size.width = static_cast<float>(metrics.width >> 6);
    outRect.size.height = static_cast<float>(metrics.height >> 6);
    xAdvance = static_cast<int>(metrics.horiAdvance >> 6);
    if (!readBitmap(slot->bitmap, _glyphBuffer)) {
        return fail();
    }
    // Size, advance and pixels are all copied out by now. renderGlyphOutline loads into the same
    // slot and overwrites what it holds.
    outWidth = slot->bitmap.width;
    outHeight = slot->bitmap.rows;

    if (_outlineSize <= 0) {
        // The pointer leads into a buffer of the font, so the result must be used before the next
        // call to renderGlyph.
        return _glyphBuffer.data();
    }

    long box[4];  // xMin, yMin, xMax, yMax (26.6)
    if (!renderGlyphOutline(c, box)) {
        return fail();
    }
    const long outlineWidth = (box[2] - box[0]) >> 6;
    const long outlineHeight = (box[3] - box[1]) >> 6;
    // Large enough for both images. Each is centred in it, and their order within a pixel is
    // outline first, glyph second.
    const long blendWidth = std::max(outWidth, outlineWidth);
    const long blendHeight = std::max(outHeight, outlineHeight);
    _blendBuffer.assign(static_cast<size_t>(blendWidth * blendHeight * 2), 0);
    long px = (blendWidth - outlineWidth) / 2;
    long py = (blendHeight - outlineHeight) / 2;
    for (long y = 0; y < outlineHeight; ++y) {
        for (long x = 0; x < outlineWidth; ++x) {
            _blendBuffer[((py + y) * blendWidth + px + x) * 2] = _outlineBuffer[y * outlineWidth + x];
        }
    }
    // For a 10 by 16 glyph in a 14 by 20 outline both shifts are 2, so the glyph's first pixel
    // goes to byte (2 * 14 + 2) * 2 + 1 = 61.
    px = (blendWidth - outWidth) / 2;
    py = (blendHeight - outHeight) / 2;
    for (long y = 0; y < outHeight; ++y) {
        for (long x = 0; x < outWidth; ++x) {
            _blendBuffer[((py + y) * blendWidth + px + x) * 2 + 1] = _glyphBuffer[y * outWidth + x];
        }
    }
    // The outline adds its width on both sides: an advance of 20 with a 4 pixel outline becomes
    // 28.
    xAdvance = clampedCast<int>(2 * _outlineSize + static_cast<float>(xAdvance));
    // The origin now comes from the outline's box, which starts further left and higher than the
    // glyph's own.
    outRect = Rect(static_cast<float>(box[0] >> 6), static_cast<float>(-(box[3] >> 6)),
                   static_cast<float>(blendWidth), static_cast<float>(blendHeight));
    outWidth = blendWidth;
    outHeight = blendHeight;
    return _blendBuffer.data();
}

// Fills _outlineBuffer with the glyph grown by the stroker's radius, one grey byte per pixel, and
// box with its bounds. Fails without a stroker, or when the glyph is not an outline.
bool FontFreeType::renderGlyphOutline(char16_t c, long box[4])
{
    auto face = reinterpret_cast<FT_Face>(_face);
    if (face == nullptr || _stroker == nullptr) {
        return false;
    }
    const FT_UInt index = FT_Get_Char_Index(face, c);
    // Bitmaps embedded in the font are refused, since the stroker works only on outlines.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return false;
    }
    FT_Glyph glyph = nullptr;
    // This is a copy separate from the face's slot, so each way out from here on has to free it.
    if (FT_Get_Glyph(face->glyph, &glyph) != 0) {
        return false;
    }
    // Asks for the outer border and for the old glyph to be destroyed, so glyph may point to a new
    // object afterwards. The outline's address is therefore taken only below.
    FT_Glyph_StrokeBorder(&glyph, reinterpret_cast<FT_Stroker>(_stroker), 0, 1);
    if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        FT_Done_Glyph(glyph);
        return false;
    }
    FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
    FT_BBox bbox;
    // Grid fitting rounds the box outward to whole pixels, which makes the shifts exact: -130 to
    // 650 becomes -192 to 704, a width of 896 / 64 = 14.
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_GRIDFIT, &bbox);
    const long width = (bbox.xMax - bbox.xMin) >> 6;
    const long rows = (bbox.yMax - bbox.yMin) >> 6;
    _outlineBuffer.assign(static_cast<size_t>(std::max(0L, width * rows)), 0);
    if (width > 0 && rows > 0) {
        FT_Bitmap bitmap;
        std::memset(&bitmap, 0, sizeof bitmap);
        bitmap.buffer = _outlineBuffer.data();
        bitmap.width = static_cast<unsigned int>(width);
        bitmap.rows = static_cast<unsigned int>(rows);
        bitmap.pitch = static_cast<int>(width);
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        bitmap.num_grays = 256;
        FT_Raster_Params params;
        std::memset(&params, 0, sizeof params);
        params.source = outline;
        params.target = &bitmap;
        params.flags = FT_RASTER_FLAG_AA;
        // Moves the outline's lower left corner to the origin, where the bitmap begins. bbox keeps
        // the position it had, which box reports to the caller.
        FT_Outline_Translate(outline, -bbox.xMin, -bbox.yMin);
        FT_Outline_Render(s_library, outline, &params);
    }
    box[0] = bbox.xMin;
    box[1] = bbox.yMin;
    box[2] = bbox.xMax;
    box[3] = bbox.yMax;
    FT_Done_Glyph(glyph);
    return true;
}

// Writes one glyph at (posX, posY) of the page, in the form this font uses. The page must have as
// many bytes per pixel as that form: two for an outlined glyph, one otherwise.
void FontFreeType::copyGlyphToPage(unsigned char* dest, int pageWidth, int pageHeight, int posX, int posY,
                                   const unsigned char* bitmap, long width, long height) const
{
    if (dest == nullptr || bitmap == nullptr || posX < 0 || posY < 0) {
        return;
    }
    auto copy = [&](const unsigned char* src, long w, long h, int bpp) {
        // What would stick out on the right or at the bottom is cut off: at x 508 of a 512 pixel
        // page, a glyph 10 wide has 4 columns copied. The source still advances by its full width.
        const long cols = std::min<long>(w, pageWidth - posX);
        const long rows = std::min<long>(h, pageHeight - posY);
        for (long y = 0; y < rows; ++y) {
            std::memcpy(dest + (static_cast<size_t>(posY + y) * pageWidth + posX) * bpp, src + y * w * bpp,
                        static_cast<size_t>(std::max(0L, cols)) * bpp);
        }
    };
    if (_distanceFieldEnabled) {
        // The map is larger than the glyph by twice the spread each way, so the space kept on the
        // page has to allow for it.
        const std::vector<unsigned char> map = makeDistanceMap(bitmap, width, height);
        copy(map.data(), width + 2 * kDistanceMapSpread, height + 2 * kDistanceMapSpread, 1);
    } else if (_outlineSize > 0) {
        copy(bitmap, width, height, 2);
    } else {
        copy(bitmap, width, height, 1);
    }
}

// Turns coverage into one byte per pixel that tells the distance to the glyph's edge. Two
// transforms are needed, because each one measures only the pixels outside the shape it is given.
std::vector<unsigned char> FontFreeType::makeDistanceMap(const unsigned char* bitmap, long width, long height)
{
    const int w = static_cast<int>(width) + 2 * kDistanceMapSpread;
    const int h = static_cast<int>(height) + 2 * kDistanceMapSpread;
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<double> data(n, 0.0);
    for (long j = 0; j < height; ++j) {
        for (long i = 0; i < width; ++i) {
            data[j * w + i + kDistanceMapSpread] = bitmap[j * width + i] / 255.0;
        }
    }
    std::vector<double> gx(n), gy(n), outside(n), inside(n);
    computeGradient(data, w, h, gx, gy);
    distanceTransform(data, gx, gy, w, h, outside);
    // With the image inverted, the glyph's inside becomes the outside, and the second transform
    // measures how deep each pixel lies.
    for (double& v : data) {
        v = 1.0 - v;
    }
    computeGradient(data, w, h, gx, gy);
    distanceTransform(data, gx, gy, w, h, inside);
    std::vector<unsigned char> out(n);
    for (size_t i = 0; i < n; ++i) {
        // Grey pixels more than half covered can come out slightly negative. They are cut to 0,
        // because the other transform already accounts for them.
        const double o = std::max(0.0, outside[i]);
        const double in = std::max(0.0, inside[i]);
        // The edge lies at 128 and each pixel of distance counts 16: 3 pixels outside gives 80, 3
        // inside gives 176. From 8 pixels outside the value stays at 0, and about 8 inside it
        // stays at 255.
        const double v = std::clamp(128.0 - 16.0 * (o - in), 0.0, 255.0);
        out[i] = static_cast<unsigned char>(v);
    }
    return out;
}

} // namespace kite

#include "kite/platform/DeviceText.h"

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/platform/Device.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_SIZES_H
#include FT_STROKER_H
#include <fontconfig/fontconfig.h>

#if defined(__SANITIZE_ADDRESS__)
#define KITE_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KITE_LEAK_CHECKED 1
#endif
#endif
#if defined(KITE_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kite::devicetext {

namespace {

// ---------------------------------------------------------------- fonts

// Fallback files when fontconfig itself finds nothing.
constexpr const char* kDefaultFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDefaultCJKFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Loaded files and resolved names are cached up to these counts; past them
// the caches start again.
constexpr size_t kMaxCachedFaces = 32;
constexpr size_t kMaxCachedChains = 64;
// Pixel sizes a face keeps ready (a TrueType face runs its hinting set-up
// program for every new size); past it the oldest is dropped.
constexpr size_t kMaxSizesPerFace = 8;

struct FontFace {
    Data bytes;  // the file, for faces read through the file utilities
    FT_Face face = nullptr;
    std::string path;
    std::vector<std::pair<int, FT_Size>> sizes;  // oldest first; freed with the face
};

class FontLibrary;

// Held around every call into fontconfig. A pattern keeps its elements
// behind an offset from itself rather than a pointer, so in the sanitizer
// build the leak checker cannot follow the patterns fontconfig holds for the
// life of its configuration, and reports their elements at exit as leaked
// (288 bytes). A suppression holds only when the stack recorded for the
// allocation shows one of its frames, and the quick unwinder used on every
// allocation stops wherever a library's frame chain breaks; so what
// fontconfig allocates while this is held is left out of the check instead,
// whatever the stack. In other builds it does nothing.
struct FontconfigCall {
#if defined(KITE_LEAK_CHECKED)
    __lsan::ScopedDisabler leaksUnchecked;
#endif
};

// A library being loaded ahead on a helper thread (see FontPreload). Only the
// main thread reads or changes this record; the helper writes `library` and
// nothing else, and is joined before anything reads it.
struct PreloadState {
    std::thread thread;
    FontLibrary* library = nullptr;
};
PreloadState* g_preload = nullptr;

class FontLibrary {
public:
    // Made on first use (or taken from a finished preload) and kept for the
    // life of the process.
    static FontLibrary& instance()
    {
        static FontLibrary* library = adopt();
        return *library;
    }

    // FreeType, the font configuration and the default faces, ready for the
    // first chain. Touches no engine object, so it may run on a helper thread.
    static FontLibrary* load()
    {
        auto* library = new FontLibrary();
        library->familyFace(kDefaultFontFamily, kDefaultFontFile);
        library->familyFace(kDefaultCJKFontFamily, kDefaultCJKFontFile);
        return library;
    }

    ~FontLibrary()
    {
        _chains.clear();
        _families.clear();
        _faces.clear();
        if (_library != nullptr) {
            FT_Done_FreeType(_library);
        }
        if (_fontconfig != nullptr) {
            FcConfigDestroy(_fontconfig);
        }
    }

    bool ok() const { return _library != nullptr; }
    FT_Library library() const { return _library; }
    // Changes whenever the faces loaded so far are let go.
    unsigned generation() const { return _generation; }

    // The faces a name draws with: its own first, then the defaults.
    const std::vector<FontFace*>& chainFor(const std::string& fontName)
    {
        auto found = _chains.find(fontName);
        if (found != _chains.end()) {
            return found->second;
        }
        if (_chains.size() >= kMaxCachedChains || _faces.size() >= kMaxCachedFaces) {
            _chains.clear();
            _families.clear();
            _faces.clear();
            ++_generation;
        }
        std::vector<FontFace*> chain;
        auto add = [&chain](FontFace* face) {
            if (face == nullptr) {
                return;
            }
            for (FontFace* f : chain) {
                if (f == face) {
                    return;
                }
            }
            chain.push_back(face);
        };
        add(primaryFace(fontName));
        add(familyFace(kDefaultFontFamily, kDefaultFontFile));
        add(familyFace(kDefaultCJKFontFamily, kDefaultCJKFontFile));
        return _chains.emplace(fontName, std::move(chain)).first->second;
    }

    // The file the name's own face comes from ("" when none loads).
    std::string primaryFile(const std::string& fontName)
    {
        const std::vector<FontFace*>& chain = chainFor(fontName);
        return chain.empty() ? std::string() : chain.front()->path;
    }

    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

private:
    static FontLibrary* adopt()
    {
        if (g_preload != nullptr && g_preload->thread.joinable()) {
            g_preload->thread.join();
        }
        if (g_preload != nullptr && g_preload->library != nullptr) {
            return std::exchange(g_preload->library, nullptr);
        }
        return new FontLibrary();
    }

    FontLibrary()
    {
        if (FT_Init_FreeType(&_library) != 0) {
            _library = nullptr;
        }
        [[maybe_unused]] FontconfigCall call;
        _fontconfig = FcInitLoadConfigAndFonts();
    }

    struct FaceDeleter {
        void operator()(FontFace* f) const
        {
            if (f->face != nullptr) {
                FT_Done_Face(f->face);
            }
            delete f;
        }
    };

    FontFace* primaryFace(const std::string& fontName)
    {
        if (fontName.empty()) {
            return nullptr;
        }
        // A font file among the resources.
        FileUtils* files = FileUtils::getInstance();
        if (files != nullptr && files->isFileExist(fontName)) {
            const std::string fullPath = files->fullPathForFilename(fontName);
            if (FontFace* face = resourceFace(fullPath)) {
                return face;
            }
        }
        // A system family: the name without folders and extension.
        std::string family = fontName;
        const size_t slash = family.rfind('/');
        if (slash != std::string::npos) {
            family = family.substr(slash + 1);
        }
        const size_t dot = family.rfind('.');
        if (dot != std::string::npos && dot > 0) {
            family = family.substr(0, dot);
        }
        if (family.empty()) {
            return nullptr;
        }
        int index = 0;
        const std::string file = fontconfigMatch(family, &index);
        return file.empty() ? nullptr : systemFace(file, index);
    }

    // A default family's face, matched once per generation of loaded faces.
    FontFace* familyFace(const char* family, const char* fallbackFile)
    {
        auto found = _families.find(family);
        if (found != _families.end()) {
            return found->second;
        }
        int index = 0;
        std::string file = fontconfigMatch(family, &index);
        FontFace* face = file.empty() ? nullptr : systemFace(file, index);
        if (face == nullptr) {
            face = systemFace(fallbackFile, 0);
        }
        _families.emplace(family, face);
        return face;
    }

    std::string fontconfigMatch(const std::string& family, int* index)
    {
        if (_fontconfig == nullptr) {
            return std::string();
        }
        [[maybe_unused]] FontconfigCall call;
        FcPattern* pattern = FcPatternCreate();
        if (pattern == nullptr) {
            return std::string();
        }
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(_fontconfig, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(_fontconfig, pattern, &result);
        std::string file;
        if (match != nullptr) {
            FcChar8* path = nullptr;
            int faceIndex = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
                file = reinterpret_cast<const char*>(path);
            }
            if (FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex) == FcResultMatch) {
                *index = faceIndex;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
        return file;
    }

    FontFace* cached(const std::string& key)
    {
        auto found = _faces.find(key);
        return found == _faces.end() ? nullptr : found->second.get();
    }

    FontFace* keep(const std::string& key, std::unique_ptr<FontFace, FaceDeleter> face)
    {
        FontFace* raw = face.get();
        _faces.emplace(key, std::move(face));
        return raw;
    }

    // A font file of the game's resources, read through the file utilities.
    FontFace* resourceFace(const std::string& fullPath)
    {
        if (_library == nullptr || fullPath.empty()) {
            return nullptr;
        }
        const std::string key = "res:" + fullPath;
        if (FontFace* face = cached(key)) {
            return face;
        }
        std::unique_ptr<FontFace, FaceDeleter> face(new FontFace);
        FileUtils* files = FileUtils::getInstance();
        if (files != nullptr) {
            face->bytes = files->getDataFromFile(fullPath);
        }
        if (face->bytes.isNull()
            || FT_New_Memory_Face(_library, face->bytes.getBytes(), FT_Long(face->bytes.getSize()), 0, &face->face)
                   != 0) {
            face->face = nullptr;
            cpp_log("error", "Device: %s is not a font file\n", fullPath.c_str());
            return nullptr;
        }
        if (!FT_IS_SCALABLE(face->face)) {
            cpp_log("error", "Device: %s has no scalable outlines\n", fullPath.c_str());
            return nullptr;
        }
        face->path = fullPath;
        return keep(key, std::move(face));
    }

    // An installed font file.
    FontFace* systemFace(const std::string& file, int index)
    {
        if (_library == nullptr) {
            return nullptr;
        }
        const std::string key = "sys:" + file + "#" + std::to_string(index);
        if (FontFace* face = cached(key)) {
            return face;
        }
        std::unique_ptr<FontFace, FaceDeleter> face(new FontFace);
        if (FT_New_Face(_library, file.c_str(), FT_Long(index), &face->face) != 0) {
            face->face = nullptr;
            return nullptr;
        }
        if (!FT_IS_SCALABLE(face->face)) {
            return nullptr;
        }
        face->path = file;
        return keep(key, std::move(face));
    }

    FT_Library _library = nullptr;
    unsigned _generation = 0;
    FcConfig* _fontconfig = nullptr;
    std::map<std::string, std::unique_ptr<FontFace, FaceDeleter>> _faces;
    std::unordered_map<std::string, std::vector<FontFace*>> _chains;
    std::unordered_map<std::string, FontFace*> _families;
};

// ---------------------------------------------------------------- text

char32_t nextCodepoint(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char c = *p++;
    if (c < 0x80) {
        return c;
    }
    int extra;
    char32_t cp;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return 0xFFFD;
    }
    if (end - p < extra) {
        p = end;
        return 0xFFFD;
    }
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += extra;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0xFFFD;
    }
    return cp;
}

bool isSpace(char32_t cp)
{
    return cp == U' ' || cp == U'\t' || cp == 0x3000;
}

// Scripts written without spaces between words: a line may break between
// any two of their characters.
bool isCJK(char32_t cp)
{
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF)
        || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2FFFF);
}

// Punctuation that never starts a line.
bool noBreakBefore(char32_t cp)
{
    switch (cp) {
    case U',': case U'.': case U'!': case U'?': case U';': case U':': case U')': case U']': case U'}':
    case 0x3001: case 0x3002: case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011:
    case 0xFF01: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F:
    case 0x201D: case 0x2019: case 0x2026:
        return true;
    default:
        return false;
    }
}

struct Glyph {
    char32_t cp;
    FontFace* face;
    FT_UInt index;
    int advance;
};

struct Line {
    size_t begin;
    size_t end;
    int width;
};

struct Layout {
    std::vector<Glyph> glyphs;
    std::vector<Line> lines;
    int ascender = 0;
    int lineHeight = 0;
    int width = 0;
    int height = 0;
};

constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP;

bool canBreakBefore(const std::vector<Glyph>& glyphs, size_t i)
{
    const char32_t prev = glyphs[i - 1].cp;
    const char32_t cur = glyphs[i].cp;
    if (isSpace(cur)) {
        return false;
    }
    if (isSpace(prev)) {
        return true;
    }
    if (noBreakBefore(cur)) {
        return false;
    }
    return isCJK(prev) || isCJK(cur);
}

// Greedy word wrap of glyphs [begin, end) at maxWidth (<= 0: none). Spaces at
// a break hang past the line and do not count in its width.
void wrapParagraph(const std::vector<Glyph>& glyphs, size_t begin, size_t end, int maxWidth, std::vector<Line>& lines)
{
    size_t i = begin;
    for (;;) {
        const size_t start = i;
        long long pen = 0;
        long long inkWidth = 0;
        size_t breakAt = SIZE_MAX;
        long long breakWidth = 0;
        bool broke = false;
        while (i < end) {
            const Glyph& g = glyphs[i];
            if (i > start && canBreakBefore(glyphs, i)) {
                breakAt = i;
                breakWidth = inkWidth;
            }
            if (maxWidth > 0 && i > start && !isSpace(g.cp) && pen + g.advance > maxWidth) {
                const size_t lineEnd = breakAt != SIZE_MAX ? breakAt : i;
                lines.push_back({start, lineEnd, int(breakAt != SIZE_MAX ? breakWidth : inkWidth)});
                i = lineEnd;
                while (i < end && isSpace(glyphs[i].cp)) {
                    ++i;
                }
                broke = true;
                break;
            }
            pen += g.advance;
            if (!isSpace(g.cp)) {
                inkWidth = pen;
            }
            ++i;
        }
        if (!broke) {
            lines.push_back({start, end, int(inkWidth)});
            return;
        }
        if (i >= end) {
            return;
        }
    }
}

// Makes the face draw at the pixel size: a size it keeps when it has one,
// else a new one set up once.
bool usePixelSize(FontFace* f, int pixelSize)
{
    for (const auto& [pixels, size] : f->sizes) {
        if (pixels == pixelSize) {
            return FT_Activate_Size(size) == 0;
        }
    }
    if (f->sizes.size() >= kMaxSizesPerFace) {
        FT_Done_Size(f->sizes.front().second);
        f->sizes.erase(f->sizes.begin());
    }
    FT_Size size = nullptr;
    if (FT_New_Size(f->face, &size) != 0) {
        return false;
    }
    if (FT_Activate_Size(size) != 0 || FT_Set_Pixel_Sizes(f->face, 0, FT_UInt(pixelSize)) != 0) {
        FT_Done_Size(size);
        return false;
    }
    f->sizes.emplace_back(pixelSize, size);
    return true;
}

// Sets every face of the chain to the pixel size; false when the first one
// (the font that must draw) cannot take it.
bool setPixelSize(const std::vector<FontFace*>& chain, int pixelSize)
{
    bool first = true;
    for (FontFace* f : chain) {
        const bool ok = usePixelSize(f, pixelSize);
        if (first && !ok) {
            return false;
        }
        first = false;
    }
    return true;
}

bool layoutText(const std::string& text, const std::string& fontName, int pixelSize, int maxWidth, Layout* out)
{
    if (text.size() > kMaxTextBytes) {
        return false;
    }
    FontLibrary& fonts = FontLibrary::instance();
    if (!fonts.ok() || pixelSize <= 0 || pixelSize > kMaxFontPixels) {
        return false;
    }
    const std::vector<FontFace*>& chain = fonts.chainFor(fontName);
    if (chain.empty() || !setPixelSize(chain, pixelSize)) {
        return false;
    }

    std::vector<size_t> paragraphEnds;
    std::vector<bool> used(chain.size(), false);
    std::unordered_map<char32_t, Glyph> known;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const char32_t cp = nextCodepoint(p, end);
        if (cp == U'\n') {
            paragraphEnds.push_back(out->glyphs.size());
            continue;
        }
        if (cp < 0x20 && cp != U'\t') {
            continue;
        }
        auto found = known.find(cp);
        if (found == known.end()) {
            Glyph g{cp, chain.front(), 0, 0};
            const char32_t lookup = cp == U'\t' ? U' ' : cp;
            size_t drawing = 0;  // the font's own missing-glyph box when no face has it
            for (size_t k = 0; k < chain.size(); ++k) {
                const FT_UInt index = FT_Get_Char_Index(chain[k]->face, FT_ULong(lookup));
                if (index != 0) {
                    g.face = chain[k];
                    g.index = index;
                    drawing = k;
                    break;
                }
            }
            used[drawing] = true;
            if (FT_Load_Glyph(g.face->face, g.index, kLoadFlags) == 0) {
                g.advance = int((g.face->face->glyph->advance.x + 32) >> 6);
            }
            found = known.emplace(cp, g).first;
        }
        out->glyphs.push_back(found->second);
    }
    paragraphEnds.push_back(out->glyphs.size());

    // Line metrics of the faces that draw this text (the first one when none).
    if (std::find(used.begin(), used.end(), true) == used.end()) {
        used[0] = true;
    }
    int ascender = 0;
    int descender = 0;
    for (size_t k = 0; k < chain.size(); ++k) {
        if (used[k]) {
            const FT_Size_Metrics& m = chain[k]->face->size->metrics;
            ascender = std::max(ascender, int((m.ascender + 63) >> 6));
            descender = std::max(descender, int((-m.descender + 63) >> 6));
        }
    }
    out->ascender = ascender;
    out->lineHeight = ascender + descender;

    size_t begin = 0;
    for (size_t paragraphEnd : paragraphEnds) {
        wrapParagraph(out->glyphs, begin, paragraphEnd, maxWidth, out->lines);
        begin = paragraphEnd;
    }
    for (const Line& line : out->lines) {
        out->width = std::max(out->width, line.width);
    }
    const long long height = (long long)(out->lines.size()) * out->lineHeight;
    out->height = height > INT32_MAX ? INT32_MAX : int(height);
    return true;
}

// ---------------------------------------------------------------- drawing

inline uint8_t mul255(unsigned a, unsigned b)
{
    return uint8_t((a * b + 127) / 255);
}

// Puts a coverage bitmap in an opaque colour over the premultiplied pixels.
// The part of the glyph inside the pixels is found once, so the per-pixel
// loop carries no bounds checks. The loop is kept out of the fuzzers'
// coverage tracing: it has no branch worth steering towards, and tracing
// every pixel's comparisons made it most of the text renderer's time there
// (the memory checks stay).
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
void blend(uint8_t* pixels, int width, int height, const FT_Bitmap& bitmap, int left, int top, const Color3B& color)
{
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr || bitmap.pitch <= 0) {
        return;
    }
    const long long rowBegin = std::max(0LL, -(long long)(top));
    const long long rowEnd = std::min((long long)(bitmap.rows), (long long)(height) - top);
    const long long colBegin = std::max(0LL, -(long long)(left));
    const long long colEnd = std::min((long long)(bitmap.width), (long long)(width) - left);
    if (rowBegin >= rowEnd || colBegin >= colEnd) {
        return;
    }
    // Each pixel is read and written whole, as one 4-byte value.
    const size_t count = size_t(colEnd - colBegin);
    for (long long row = rowBegin; row < rowEnd; ++row) {
        const unsigned char* src = bitmap.buffer + size_t(row) * size_t(bitmap.pitch) + size_t(colBegin);
        uint8_t* line = pixels + (size_t(top + row) * size_t(width) + size_t(left + colBegin)) * 4;
        for (size_t i = 0; i < count; ++i) {
            const unsigned coverage = src[i];
            if (coverage == 0) {
                continue;
            }
            if (coverage == 255) {
                const uint8_t px[4] = {color.r, color.g, color.b, 255};
                std::memcpy(line + i * 4, px, 4);
                continue;
            }
            const unsigned keep = 255 - coverage;
            uint8_t px[4];
            std::memcpy(px, line + i * 4, 4);
            px[0] = uint8_t(mul255(color.r, coverage) + mul255(px[0], keep));
            px[1] = uint8_t(mul255(color.g, coverage) + mul255(px[1], keep));
            px[2] = uint8_t(mul255(color.b, coverage) + mul255(px[2], keep));
            px[3] = uint8_t(coverage + mul255(px[3], keep));
            std::memcpy(line + i * 4, px, 4);
        }
    }
}

// Glyphs rendered so far, by face, pixel size, stroke and glyph: a text
// draws each glyph once however often it repeats it, and texts drawn again
// (a label's text set anew, a counter ticking) take theirs from here. The
// bitmaps kept are bounded by kMaxKeptGlyphBytes and their count by
// kMaxKeptGlyphs; past either the store starts again. A glyph larger than
// the whole budget is rendered each time it is drawn.
class GlyphStore {
public:
    static GlyphStore& instance()
    {
        static GlyphStore* store = new GlyphStore();
        return *store;
    }

    // The glyph's bitmap at the face's current size (pixelSize), stroked
    // with the stroker (radius its radius) or filled without one; nullptr
    // when it cannot be rendered. Valid until the next call.
    FT_BitmapGlyph get(const Glyph& g, int pixelSize, FT_Stroker stroker, FT_Fixed radius)
    {
        if (const unsigned generation = FontLibrary::instance().generation(); generation != _generation) {
            clear();  // the faces the keys name are gone
            _generation = generation;
        }
        const Key key{g.face, g.index, pixelSize, stroker != nullptr ? radius : -1};
        auto found = _kept.find(key);
        if (found != _kept.end()) {
            return reinterpret_cast<FT_BitmapGlyph>(found->second);
        }
        FT_Glyph glyph = render(g, stroker);
        const size_t bytes = glyph == nullptr ? 0 : bitmapBytes(glyph);
        if (bytes > kMaxKeptGlyphBytes) {
            dropSpare();
            _spare = glyph;
            return reinterpret_cast<FT_BitmapGlyph>(glyph);
        }
        if (_kept.size() >= kMaxKeptGlyphs || bytes > kMaxKeptGlyphBytes - _keptBytes) {
            clear();
        }
        _keptBytes += bytes;
        _kept.emplace(key, glyph);
        return reinterpret_cast<FT_BitmapGlyph>(glyph);
    }

    GlyphStore(const GlyphStore&) = delete;
    GlyphStore& operator=(const GlyphStore&) = delete;

private:
    static constexpr size_t kMaxKeptGlyphBytes = 8 * 1024 * 1024;
    static constexpr size_t kMaxKeptGlyphs = 4096;

    struct Key {
        FontFace* face;
        FT_UInt index;
        int pixelSize;
        FT_Fixed radius;  // -1: filled
        bool operator==(const Key& o) const
        {
            return face == o.face && index == o.index && pixelSize == o.pixelSize && radius == o.radius;
        }
    };
    // Every glyph drawn looks its key up, so the lookup is a hash of four
    // words rather than a walk of ordered comparisons.
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(k.face));
            h = (h ^ uint64_t(k.index)) * 0x9E3779B97F4A7C15ull;
            h = (h ^ uint64_t(uint32_t(k.pixelSize))) * 0x9E3779B97F4A7C15ull;
            h = (h ^ uint64_t(k.radius)) * 0x9E3779B97F4A7C15ull;
            return size_t(h ^ (h >> 32));
        }
    };

    GlyphStore() = default;

    static size_t bitmapBytes(FT_Glyph glyph)
    {
        const FT_Bitmap& bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph)->bitmap;
        return size_t(bitmap.rows) * size_t(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
    }

    static FT_Glyph render(const Glyph& g, FT_Stroker stroker)
    {
        if (FT_Load_Glyph(g.face->face, g.index, kLoadFlags) != 0) {
            return nullptr;
        }
        FT_Glyph glyph = nullptr;
        if (FT_Get_Glyph(g.face->face->glyph, &glyph) != 0) {
            return nullptr;
        }
        if ((stroker != nullptr && FT_Glyph_Stroke(&glyph, stroker, 1) != 0)
            || FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
            FT_Done_Glyph(glyph);
            return nullptr;
        }
        return glyph;
    }

    void dropSpare()
    {
        if (_spare != nullptr) {
            FT_Done_Glyph(_spare);
            _spare = nullptr;
        }
    }

    void clear()
    {
        for (auto& entry : _kept) {
            if (entry.second != nullptr) {
                FT_Done_Glyph(entry.second);
            }
        }
        _kept.clear();
        _keptBytes = 0;
        dropSpare();
    }

    std::unordered_map<Key, FT_Glyph, KeyHash> _kept;  // nullptr: the glyph cannot be rendered
    size_t _keptBytes = 0;
    FT_Glyph _spare = nullptr;  // the last glyph too large to keep
    unsigned _generation = 0;
};

// Draws every glyph once, stroked (outline only) or filled.
void drawGlyphs(const Layout& layout, int pixelSize, uint8_t* pixels, int width, int height, int margin, int startY,
                unsigned char align, FT_Stroker stroker, FT_Fixed radius, const Color3B& color)
{
    const int layoutWidth = width - 2 * margin;
    const int horizontal = align & 0x0F;
    GlyphStore& rendered = GlyphStore::instance();
    for (size_t k = 0; k < layout.lines.size(); ++k) {
        const Line& line = layout.lines[k];
        int x = margin;
        if (horizontal == 2) {
            x += layoutWidth - line.width;
        } else if (horizontal == 3) {
            x += (layoutWidth - line.width) / 2;
        }
        const long long baseline = margin + startY + (long long)(k) * layout.lineHeight + layout.ascender;
        if (baseline - layout.ascender >= height) {
            break;
        }
        long long pen = x;
        for (size_t i = line.begin; i < line.end; ++i) {
            const Glyph& g = layout.glyphs[i];
            if (pen >= width) {
                break;
            }
            if (!isSpace(g.cp)) {
                if (FT_BitmapGlyph bitmapGlyph = rendered.get(g, pixelSize, stroker, radius)) {
                    blend(pixels, width, height, bitmapGlyph->bitmap, int(pen) + bitmapGlyph->left,
                          int(baseline) - bitmapGlyph->top, color);
                }
            }
            pen += g.advance;
        }
    }
}

int clampedWhole(float value)
{
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 1.0e6f) {
        return 1000000;
    }
    return int(value);
}

} // namespace

FontPreload::FontPreload()
{
    if (g_preload != nullptr) {
        return;
    }
    _owner = true;
    g_preload = new PreloadState;
    PreloadState* state = g_preload;
    state->thread = std::thread([state] { state->library = FontLibrary::load(); });
}

void FontPreload::wait()
{
    if (_owner && g_preload->thread.joinable()) {
        g_preload->thread.join();
    }
}

FontPreload::~FontPreload()
{
    if (!_owner) {
        return;
    }
    wait();
    // Nothing drew text while it lived: the loaded library goes unused.
    delete g_preload->library;
    delete g_preload;
    g_preload = nullptr;
}

std::string resolveFontFile(const std::string& fontName)
{
    FontLibrary& fonts = FontLibrary::instance();
    return fonts.ok() ? fonts.primaryFile(fontName) : std::string();
}

bool measureText(const std::string& text, const std::string& fontName, int pixelSize, int maxWidth,
                 TextMeasure* out)
{
    Layout layout;
    if (out == nullptr || !layoutText(text, fontName, pixelSize, maxWidth, &layout)) {
        return false;
    }
    out->width = layout.width;
    out->height = layout.height;
    out->lineHeight = layout.lineHeight;
    out->lineCount = int(layout.lines.size());
    return true;
}

int verticalStart(int boxHeight, int textHeight, unsigned char align)
{
    if (boxHeight <= textHeight) {
        return 0;
    }
    const int vertical = (align >> 4) & 0x0F;
    if (vertical == 1) {
        return 0;
    }
    if (vertical == 3) {
        return int(float(boxHeight - textHeight) / 2.0f);
    }
    return boxHeight - textHeight;
}

int strokeMargin(bool strokeEnabled, float strokeSize)
{
    if (!strokeEnabled || !(strokeSize > 0.0f)) {
        return 0;
    }
    return strokeSize >= 1.0e6f ? 1000000 : int(std::ceil(strokeSize));
}

void bitmapSize(int boxWidth, int boxHeight, int textWidth, int textHeight, int margin, int* width, int* height)
{
    const long long w = (boxWidth > 0 && boxWidth > textWidth ? boxWidth : textWidth) + 2LL * margin;
    const long long h = (boxHeight > 0 && boxHeight > textHeight ? boxHeight : textHeight) + 2LL * margin;
    *width = w > INT32_MAX ? INT32_MAX : int(w);
    *height = h > INT32_MAX ? INT32_MAX : int(h);
}

} // namespace kite::devicetext

namespace kite {

Data Device::createTextBitmap(const char* text, const FontDefinition& textDefinition, unsigned char align,
                              int& width, int& height, bool& premultiplied)
{
    using namespace devicetext;
    if (text == nullptr) {
        return Data();
    }
    if (const size_t length = std::strlen(text); length > kMaxTextBytes) {
        cpp_log("error", "Device: a text of %zu bytes is above %zu and is not drawn\n", length, kMaxTextBytes);
        return Data();
    }
    const int boxWidth = clampedWhole(textDefinition.fontDimensions.width);
    const int boxHeight = clampedWhole(textDefinition.fontDimensions.height);
    const bool stroke = textDefinition.strokeEnabled;
    const int margin = strokeMargin(stroke, textDefinition.strokeSize);

    Layout layout;
    if (!layoutText(text, textDefinition.fontName, textDefinition.fontSize, boxWidth, &layout)) {
        if (textDefinition.fontSize > kMaxFontPixels) {
            cpp_log("error", "Device: font size %d is above %d\n", textDefinition.fontSize, kMaxFontPixels);
        }
        return Data();
    }
    const int startY = verticalStart(boxHeight, layout.height, align);
    int bitmapWidth = 0;
    int bitmapHeight = 0;
    bitmapSize(boxWidth, boxHeight, layout.width, layout.height, margin, &bitmapWidth, &bitmapHeight);
    if (bitmapWidth <= 0 || bitmapHeight <= 0) {
        return Data();
    }
    if (bitmapWidth > kMaxBitmapSide || bitmapHeight > kMaxBitmapSide
        || (long long)(bitmapWidth) * bitmapHeight > kMaxBitmapPixels) {
        cpp_log("error", "Device: a text bitmap of %d x %d pixels is too large\n", bitmapWidth, bitmapHeight);
        return Data();
    }

    const size_t bytes = size_t(bitmapWidth) * size_t(bitmapHeight) * 4;
    auto* pixels = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (pixels == nullptr) {
        return Data();
    }

    // The outline first, the fill on top.
    if (stroke && margin > 0) {
        FT_Stroker stroker = nullptr;
        if (FT_Stroker_New(FontLibrary::instance().library(), &stroker) == 0) {
            const FT_Fixed radius = FT_Fixed(textDefinition.strokeSize * 32.0f);
            FT_Stroker_Set(stroker, radius, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
            drawGlyphs(layout, textDefinition.fontSize, pixels, bitmapWidth, bitmapHeight, margin, startY, align,
                       stroker, radius, textDefinition.strokeColor);
            FT_Stroker_Done(stroker);
        }
    }
    drawGlyphs(layout, textDefinition.fontSize, pixels, bitmapWidth, bitmapHeight, margin, startY, align, nullptr,
               0, textDefinition.fontFillColor);

    Data data;
    data.fastSet(pixels, ssize_t(bytes));
    width = bitmapWidth;
    height = bitmapHeight;
    premultiplied = true;
    return data;
}

} // namespace kite

/*
 * Reads a BMFont description, in its text or its binary form, and builds a font atlas over its
 * single page image. FontFNT::create goes through loadConfiguration, which parses a file on first
 * use and keeps the result in a static cache, and then makes sure that the page image loads.
 * createFontAtlas asks the texture cache for that image again and turns each definition into a
 * letter. The cache and the fonts hold separate references to a configuration, so purging the
 * cache leaves living fonts intact. The cache has no lock, so calls that touch it must not
 * overlap.
 */
#include "kite/text/FontFNT.h"

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/StringUtils.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"
#include "kite/text/FontAtlas.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kite {

namespace {

// Returns the static pointer by reference, so that loadConfiguration can store a new map in it and
// purgeCachedData can set it back to null. Null means that there is no map, and callers have to
// test for it.
std::unordered_map<std::string, BMFontConfiguration*>*& configurationCache()
{
    static std::unordered_map<std::string, BMFontConfiguration*>* cache = nullptr;
    return cache;
}

// The value text of `key` in the line: from the key's first occurrence to the
// next space or the line's end. Empty when the key is not in the line.
std::string valueOf(const std::string& line, const char* key)
{
    // The result still begins with the key: looking for "width=" in "char id=65 width=12 height=9"
    // gives "width=12", and callers step over the key's length. The first match anywhere in the
    // line counts, so a key must not also be the tail of a name that stands earlier.
    const size_t at = line.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const size_t end = line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The number after `key` in the line, held within [low, high]; out stays as
// it is when the key or its number is missing. Values from a file may be
// anything: they are bounded here, before any arithmetic on them.
template <class T>
void readValue(const std::string& line, const char* key, T* out, double low, double high)
{
    const std::string value = valueOf(line, key);
    if (value.empty()) {
        return;
    }
    const char* start = value.c_str() + std::strlen(key);
    char* end = nullptr;
    // Read as a double so that a number too large for T can be clamped before the cast: a width of
    // 70000 ends as 65535, and NaN as 0.
    const double number = std::strtod(start, &end);
    // strtod leaves end at start when no number follows the key.
    if (end == start) {
        return;
    }
    *out = static_cast<T>(number != number ? 0.0 : std::clamp(number, low, high));
}

// A line shorter than the prefix compares unequal, so its length needs no check of its own.
bool startsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// Puts the bytes together low one first, whatever the machine's own order: 0x34 0x12 gives 0x1234.
// The caller must have made sure that both bytes exist.
uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char* p)
{
    // Each byte is widened before its shift, because a top byte of 0x80 or more, shifted by 24 as
    // an int, would run into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// A texture object alone is not enough: one whose name is 0 has no image behind it and counts as
// not loaded.
bool usableTexture(Texture2D* texture)
{
    return texture != nullptr && texture->getName() != 0;
}

} // namespace

// ---- the description ------------------------------------------------------------------

BMFontConfiguration* BMFontConfiguration::create(const std::string& fntFile)
{
    auto* config = new BMFontConfiguration();
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(fntFile);
    Data data = files->getDataFromFileWithLimit(fullPath, kMaxFileBytes);
    if (data.isNull() || !config->initWithData(data.getBytes(), static_cast<size_t>(data.getSize()), fntFile)) {
        cpp_log("error", "BMFontConfiguration: cannot read the bitmap font description %s\n",
                logQuote(fntFile).c_str());
        config->release();
        return nullptr;
    }
    // A caller that keeps the configuration beyond the autorelease pool must retain it, as
    // loadConfiguration does for the cache.
    config->autorelease();
    return config;
}

// Chooses the parser by the first three bytes. The character set doubles as the mark of success:
// both parsers create it before reading anything and a failure drops it again. Definitions read
// before a failure are not removed, so callers must go by the return value.
bool BMFontConfiguration::initWithData(const unsigned char* bytes, size_t size, const std::string& fntFile)
{
    _definitions.clear();
    _index.clear();
    _kerning.clear();
    _characterSet.reset();
    if (bytes == nullptr || size == 0) {
        return false;
    }
    const bool ok = size >= 3 && std::memcmp(bytes, "BMF", 3) == 0
                        ? parseBinary(bytes, size, fntFile)
                        : parseText(reinterpret_cast<const char*>(bytes), size, fntFile);
    if (!ok) {
        _characterSet.reset();
    }
    return _characterSet != nullptr;
}

// The position is noted before the push, when the vector's size is the index the new entry will
// get. A repeated id moves the index to the later entry while the earlier one stays in the vector.
// Needs _characterSet to exist, which is why the parsers create it first.
void BMFontConfiguration::addDefinition(const BMFontDef& def)
{
    _index[def.charID] = _definitions.size();
    _definitions.push_back(def);
    _characterSet->insert(def.charID);
}

// The pointer leads into the vector and is good only until the configuration is parsed again. An
// unknown id gives null.
const BMFontDef* BMFontConfiguration::getDefinition(uint32_t charID) const
{
    auto it = _index.find(charID);
    return it != _index.end() ? &_definitions[it->second] : nullptr;
}

int BMFontConfiguration::getKerningAmount(char16_t first, char16_t second) const
{
    // The key must be built as the parsers build it: 'A' (65) before 'V' (86) gives 65 * 65536 +
    // 86 = 4259926. A pair that is not listed has no kerning, hence 0.
    auto it = _kerning.find((static_cast<int>(first) << 16) | (static_cast<int>(second) & 0xFFFF));
    return it != _kerning.end() ? it->second : 0;
}

std::string BMFontConfiguration::getDescription() const
{
    return StringUtils::format("<BMFontConfiguration | Glphys:%d Kernings:%d | Image = %s>",
                               static_cast<int>(_definitions.size()), static_cast<int>(_kerning.size()),
                               _atlasName.c_str());
}

// Goes line by line and picks those whose opening words it knows. Other lines are passed over and
// missing values keep their defaults, so this form does not fail; a text without character lines
// gives an empty configuration, which createFontAtlas turns down.
bool BMFontConfiguration::parseText(const char* text, size_t size, const std::string& fntFile)
{
    _characterSet = std::make_unique<std::set<uint32_t>>();
    size_t start = 0;
    while (start < size) {
        const void* found = std::memchr(text + start, '\n', size - start);
        // The last line may lack its newline. It then ends at size, and start moves past size and
        // stops the loop.
        const size_t end = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - text) : size;
        const std::string line(text + start, end - start);
        start = end + 1;

        if (startsWith(line, "info face")) {
            const std::string value = valueOf(line, "padding=");
            // The file's order is top, right, bottom, left, which is not the field order of
            // BMFontPadding. "padding=1,2,3,4" sets left to 4, while a short list such as
            // "padding=1,2" sets top and right and leaves the other two alone.
            int* sides[] = {&_padding.top, &_padding.right, &_padding.bottom, &_padding.left};
            const char* at = value.empty() ? nullptr : value.c_str() + std::strlen("padding=");
            for (int* side : sides) {
                char* end = nullptr;
                const long number = at != nullptr ? std::strtol(at, &end, 10) : 0;
                if (at == nullptr || end == at) {
                    break;
                }
                *side = static_cast<int>(std::clamp<long>(number, INT16_MIN, INT16_MAX));
                at = *end == ',' ? end + 1 : nullptr;
            }
        } else if (startsWith(line, "common lineHeight")) {
            readValue(line, "lineHeight=", &_commonHeight, 0, UINT16_MAX);
        } else if (startsWith(line, "page id")) {
            // The name is taken between its quotes, since valueOf would stop at a space inside it.
            // A line without both quotes changes nothing, and of several page lines the last one
            // counts.
            const size_t open = line.find('"');
            const size_t close = open == std::string::npos ? std::string::npos : line.find('"', open + 1);
            if (close != std::string::npos) {
                _atlasName = FileUtils::getInstance()->fullPathFromRelativeFile(
                    line.substr(open + 1, close - open - 1), fntFile);
            }
        } else if (startsWith(line, "chars c")) {
            // the number of characters: not needed
        } else if (startsWith(line, "char")) {
            // Relies on the "chars c" test standing before this one: "chars count=95" starts with
            // "char" too, and would add a character with id 0 here.
            BMFontDef def;
            unsigned int id = 0;
            readValue(line, "id=", &id, 0, UINT32_MAX);
            def.charID = id;
            readValue(line, "x=", &def.rect.origin.x, 0, UINT16_MAX);
            readValue(line, "y=", &def.rect.origin.y, 0, UINT16_MAX);
            readValue(line, "width=", &def.rect.size.width, 0, UINT16_MAX);
            readValue(line, "height=", &def.rect.size.height, 0, UINT16_MAX);
            readValue(line, "xoffset=", &def.xOffset, INT16_MIN, INT16_MAX);
            readValue(line, "yoffset=", &def.yOffset, INT16_MIN, INT16_MAX);
            readValue(line, "xadvance=", &def.xAdvance, INT16_MIN, INT16_MAX);
            addDefinition(def);
        } else if (startsWith(line, "kerning first")) {
            int first = 0;
            int second = 0;
            int amount = 0;
            readValue(line, "first=", &first, INT32_MIN, INT32_MAX);
            readValue(line, "second=", &second, INT32_MIN, INT32_MAX);
            readValue(line, "amount=", &amount, INT16_MIN, INT16_MAX);  // as in the binary form
            // Shifted as unsigned, since a large or negative first would overflow a signed shift.
            // Only the low 16 bits of each id reach the key.
            _kerning[static_cast<int>((static_cast<unsigned>(first) << 16) | (static_cast<unsigned>(second) & 0xFFFF))] =
                amount;
        }
    }
    return true;
}

// Walks a chain of blocks, each made of a type byte, a 32-bit length and that many bytes of data.
// A header or block that would pass the end fails the whole parse, whereas a block of unknown
// type, or one too short for the fields wanted from it, is merely skipped.
bool BMFontConfiguration::parseBinary(const unsigned char* bytes, size_t size, const std::string& fntFile)
{
    _characterSet = std::make_unique<std::set<uint32_t>>();
    if (size < 4) {
        cpp_log("error", "BMFontConfiguration: %s: binary description without its header\n", fntFile.c_str());
        return false;
    }
    // The first block follows the three letters "BMF" and the version byte.
    size_t at = 4;
    while (at < size) {
        if (size - at < 5) {
            cpp_log("error", "BMFontConfiguration: %s: block header cut short at byte %zu\n", fntFile.c_str(), at);
            return false;
        }
        const unsigned char type = bytes[at];
        const uint32_t blockSize = le32(bytes + at + 1);
        at += 5;
        // Compared with the bytes left, because the sum at + blockSize could wrap where size_t has
        // 32 bits. Once this holds, moving on by blockSize cannot pass size.
        if (blockSize > size - at) {
            cpp_log("error", "BMFontConfiguration: %s: block %u of %u bytes runs past the end of the file\n",
                    fntFile.c_str(), static_cast<unsigned>(type), blockSize);
            return false;
        }
        const unsigned char* data = bytes + at;
        switch (type) {
        case 1:  // info
            // The four paddings are bytes 7 to 10, so the block must have at least 11.
            if (blockSize >= 11) {
                _padding.top = data[7];
                _padding.right = data[8];
                _padding.bottom = data[9];
                _padding.left = data[10];
            }
            break;
        case 2:  // common
            if (blockSize >= 2) {
                _commonHeight = le16(data);
            }
            break;
        case 3: {  // pages
            // The block holds zero-terminated names, of which the first is used. Without a zero
            // byte the whole block is the name, so the string cannot run past it.
            const void* zero = std::memchr(data, 0, blockSize);
            const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - data)
                                                  : blockSize;
            _atlasName = FileUtils::getInstance()->fullPathFromRelativeFile(
                std::string(reinterpret_cast<const char*>(data), length), fntFile);
            break;
        }
        case 4:  // chars
            // Whole records of 20 bytes only: a block of 45 bytes gives two characters and its
            // last 5 bytes are ignored.
            for (uint32_t i = 0; i + 20 <= blockSize; i += 20) {
                const unsigned char* r = data + i;
                BMFontDef def;
                def.charID = le32(r);
                def.rect = Rect(le16(r + 4), le16(r + 6), le16(r + 8), le16(r + 10));
                // Offsets and advance are signed: the bytes FE FF are read as 65534 and become -2
                // in the cast.
                def.xOffset = static_cast<int16_t>(le16(r + 12));
                def.yOffset = static_cast<int16_t>(le16(r + 14));
                def.xAdvance = static_cast<int16_t>(le16(r + 16));
                addDefinition(def);
            }
            break;
        case 5:  // kerning pairs
            // A record is two 32-bit ids and a signed 16-bit amount, 10 bytes in all.
            for (uint32_t i = 0; i + 10 <= blockSize; i += 10) {
                const unsigned char* r = data + i;
                const uint32_t first = le32(r);
                const uint32_t second = le32(r + 4);
                _kerning[static_cast<int>((first << 16) | (second & 0xFFFF))] = static_cast<int16_t>(le16(r + 8));
            }
            break;
        default:
            break;
        }
        // Moves by the stated length and not by what was read, which steps over leftover bytes and
        // unknown blocks.
        at += blockSize;
    }
    return true;
}

// ---- the font ----------------------------------------------------------------------------

BMFontConfiguration* FontFNT::loadConfiguration(const std::string& fntFile)
{
    auto*& cache = configurationCache();
    if (cache == nullptr) {
        cache = new std::unordered_map<std::string, BMFontConfiguration*>();
    }
    // The key is the name as given, so two spellings of one path are parsed and cached separately.
    auto it = cache->find(fntFile);
    if (it != cache->end() && it->second != nullptr) {
        return it->second;
    }
    BMFontConfiguration* config = BMFontConfiguration::create(fntFile);
    // A failure is not stored, so the next call tries the file again.
    if (config == nullptr) {
        return nullptr;
    }
    // This reference belongs to the cache, and purgeCachedData gives it back. The caller gets none
    // of its own.
    config->retain();
    (*cache)[fntFile] = config;
    return config;
}

// Gives back the cache's references and removes the map itself. Loading the same name afterwards
// parses the file anew and yields another object than the one older fonts still hold.
void FontFNT::purgeCachedData()
{
    auto*& cache = configurationCache();
    if (cache == nullptr) {
        return;
    }
    for (auto& entry : *cache) {
        if (entry.second != nullptr) {
            entry.second->release();
        }
    }
    delete cache;
    cache = nullptr;
}

size_t FontFNT::cachedConfigurations()
{
    auto* cache = configurationCache();
    return cache != nullptr ? cache->size() : 0;
}

FontFNT* FontFNT::create(const std::string& fntFile, const Vec2& imageOffset)
{
    BMFontConfiguration* config = loadConfiguration(fntFile);
    if (config == nullptr) {
        return nullptr;
    }
    // The image is loaded here so that a missing page makes create fail, rather than the later
    // createFontAtlas. The texture is not kept in the font.
    TextureCache* textures = TextureCache::getInstance();
    if (textures == nullptr || config->getAtlasName().empty() ||
        !usableTexture(textures->addImage(config->getAtlasName()))) {
        cpp_log("error", "FontFNT: cannot load the page image of %s\n", fntFile.c_str());
        return nullptr;
    }
    auto* font = new FontFNT(config, imageOffset);
    font->autorelease();
    return font;
}

// The offset comes in pixels and is stored in points: 10 pixels at a pixel scale of 2 become 5.
// The reference taken here is returned in the destructor.
FontFNT::FontFNT(BMFontConfiguration* configuration, const Vec2& imageOffset)
    : _configuration(configuration), _imageOffset(imageOffset.x / RunningLoop::current().pixelScale(), imageOffset.y / RunningLoop::current().pixelScale())
{
    _configuration->retain();
}

FontFNT::~FontFNT()
{
    _configuration->release();
}

int FontFNT::getKerningForPair(char16_t first, char16_t second) const
{
    return _configuration->getKerningAmount(first, second);
}

int* FontFNT::getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const
{
    outNumLetters = static_cast<int>(text.size());
    if (outNumLetters == 0) {
        return nullptr;
    }
    // Starts as all zeros, so the last letter, which has no follower, keeps 0: for "AV" the pair's
    // amount lands in entry 0 and entry 1 stays 0. The array passes to the caller, who frees it
    // with delete[].
    int* kernings = new int[outNumLetters]();
    for (int i = 0; i < outNumLetters - 1; ++i) {
        kernings[i] = getKerningForPair(text[i], text[i + 1]);
    }
    return kernings;
}

FontAtlas* FontFNT::createFontAtlas()
{
    // A font without characters or without a line height has no usable layout, so it gets no
    // atlas.
    const std::set<uint32_t>* characters = _configuration->getCharacterSet();
    if (_configuration->getDefinitions().empty() || characters == nullptr || characters->empty() ||
        _configuration->getCommonHeight() == 0) {
        return nullptr;
    }
    TextureCache* textures = TextureCache::getInstance();
    Texture2D* texture = textures != nullptr ? textures->addImage(_configuration->getAtlasName()) : nullptr;
    if (!usableTexture(texture)) {
        return nullptr;
    }
    auto* atlas = new FontAtlas(*this);
    atlas->setCommonLineHeight(static_cast<float>(_configuration->getCommonHeight()));
    const float scale = RunningLoop::current().pixelScale();
    for (const BMFontDef& def : _configuration->getDefinitions()) {
        FontLetterDefinition letter;
        letter.codeUnit = static_cast<char16_t>(def.charID & 0xFFFF);
        // Only the rectangle is divided by the scale: an x of 64 pixels at scale 2 becomes 32
        // points, plus the image offset. Offsets, advance and line height go in just as they were
        // read.
        letter.U = def.rect.origin.x / scale + _imageOffset.x;
        letter.V = def.rect.origin.y / scale + _imageOffset.y;
        letter.width = def.rect.size.width / scale;
        letter.height = def.rect.size.height / scale;
        letter.offsetX = def.xOffset;
        letter.offsetY = def.yOffset;
        letter.textureID = 0;
        letter.isValid = true;
        letter.xAdvance = def.xAdvance;
        letter.bottomMargin = 0;
        atlas->addLetterDefinition(letter);
    }
    // The page is number 0, matching the textureID given to each letter above.
    atlas->addTexture(texture, 0);
    return atlas;
}

} // namespace kite

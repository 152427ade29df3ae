/*
 * Reads sprite-sheet dictionaries and keeps the frames cut from them under their names. A sheet
 * passes through sheetProblem(), which inspects it without touching the cache, and then through
 * addFramesFrom(), which builds the frames and can therefore read values without checking types
 * again. The file path adds a record of loaded sheets and a search for the texture; the dictionary
 * path goes straight to addFramesFrom(). Lookups try frame names first and aliases second. Removal
 * works by frame name or by reference count, so the balance of references made while loading
 * matters later.
 */
#include "kite/scene/SpriteFrameCache.h"

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/SpriteFrame.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace kite {

namespace {
SpriteFrameCache* s_instance = nullptr;

const char* const kSharedSource = "SharedSource";

// The numeric types a format 0 frame and the "format" key may hold. A number stored as a STRING
// value is refused.
bool isNumber(const Value& v)
{
    switch (v.getType()) {
    case Value::Type::BYTE:
    case Value::Type::INTEGER:
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
        return true;
    default:
        return false;
    }
}

// INTEGER is accepted beside BOOLEAN, so a flag given as a whole number passes; addFramesFrom()
// reads either kind with asBool().
bool isFlag(const Value& v)
{
    return v.getType() == Value::Type::BOOLEAN || v.getType() == Value::Type::INTEGER;
}

// "{x,y}" / "{w,h}" with two numbers, or "{{x,y},{w,h}}" with four.
bool isGeometryText(const Value& v, int numbers)
{
    if (v.getType() != Value::Type::STRING) {
        return false;
    }
    const std::string text = v.asString();
    float f[4];
    // The tail character catches text after the closing brace. "{1,2}" converts two items and
    // passes for numbers == 2, while "{1,2}x" converts three and "{1}" only one, so both are
    // refused.
    char tail = 0;
    int got = 0;
    if (numbers == 4) {
        got = std::sscanf(text.c_str(), " { { %f , %f } , { %f , %f } } %c", &f[0], &f[1], &f[2], &f[3], &tail);
    } else {
        got = std::sscanf(text.c_str(), " { %f , %f } %c", &f[0], &f[1], &tail);
    }
    return got == numbers;
}

// Why a frame dictionary of `format` cannot be read; empty when it can.
std::string frameProblem(const ValueMap& frame, int format)
{
    auto present = [&frame](const char* key) -> const Value* {
        auto it = frame.find(key);
        return it == frame.end() ? nullptr : &it->second;
    };
    // A missing key is a problem only when it is required, but a key that is present must have the
    // right type even when it is optional.
    auto need = [&](const char* key, bool (*ok)(const Value&), bool required) -> std::string {
        const Value* v = present(key);
        if (v == nullptr) {
            return required ? std::string("missing key \"") + key + "\"" : std::string();
        }
        return ok(*v) ? std::string() : std::string("wrong type for key \"") + key + "\"";
    };
    // These lambdas capture nothing, which lets them convert to the plain function pointer that
    // need takes.
    auto rectText = [](const Value& v) { return isGeometryText(v, 4); };
    auto pairText = [](const Value& v) { return isGeometryText(v, 2); };
    std::string problem;
    // Keeps the first problem and drops later ones, so the message names the earliest failing key
    // in the order of the checks below.
    auto check = [&problem](std::string p) {
        if (problem.empty()) {
            problem = std::move(p);
        }
    };

    // The required keys here are the ones addFramesFrom() reads for the same format. A key that
    // becomes required there has to be added here too, or a sheet could fail after some of its
    // frames were registered.
    switch (format) {
    case 0:
        for (const char* key : {"x", "y", "width", "height"}) {
            check(need(key, isNumber, true));
        }
        for (const char* key : {"offsetX", "offsetY", "originalWidth", "originalHeight"}) {
            check(need(key, isNumber, false));
        }
        break;
    case 1:
    case 2:
        check(need("frame", rectText, true));
        check(need("offset", pairText, true));
        check(need("sourceSize", pairText, true));
        if (format == 2) {
            check(need("rotated", isFlag, false));
        }
        break;
    case 3: {
        check(need("textureRect", rectText, true));
        check(need("spriteSize", pairText, true));
        check(need("spriteOffset", pairText, true));
        check(need("spriteSourceSize", pairText, true));
        check(need("textureRotated", isFlag, false));
        if (const Value* aliases = present("aliases")) {
            if (aliases->getType() != Value::Type::VECTOR) {
                check("wrong type for key \"aliases\"");
            } else {
                for (const Value& alias : aliases->asValueVector()) {
                    if (alias.getType() != Value::Type::STRING) {
                        check("an alias that is not a string");
                    }
                }
            }
        }
        break;
    }
    // A format outside 0 to 3 yields no problem, whatever the frame holds; addFramesFrom() refuses
    // it by number before it reads a frame.
    default:
        break;
    }
    return problem;
}

// The sheet's format (0 without "metadata"); -1 with a log when "metadata"
// is not a dictionary.
int sheetFormat(const ValueMap& dictionary)
{
    auto meta = dictionary.find("metadata");
    if (meta == dictionary.end()) {
        return 0;
    }
    if (meta->second.getType() != Value::Type::MAP) {
        return -1;
    }
    const ValueMap& metadata = meta->second.asValueMap();
    auto format = metadata.find("format");
    return format == metadata.end() ? 0 : format->second.asInt();
}

// Why the sheet cannot be registered; empty when every frame can be read.
// An unsupported format is not a problem here (it is refused on its own).
std::string sheetProblem(const ValueMap& dictionary)
{
    auto meta = dictionary.find("metadata");
    if (meta != dictionary.end()) {
        if (meta->second.getType() != Value::Type::MAP) {
            return "wrong type for key \"metadata\"";
        }
        const ValueMap& metadata = meta->second.asValueMap();
        auto format = metadata.find("format");
        if (format != metadata.end() && !isNumber(format->second)) {
            return "wrong type for key \"format\"";
        }
        auto texture = metadata.find("textureFileName");
        if (texture != metadata.end() && texture->second.getType() != Value::Type::STRING) {
            return "wrong type for key \"textureFileName\"";
        }
    }
    auto frames = dictionary.find("frames");
    if (frames == dictionary.end()) {
        return "missing key \"frames\"";
    }
    if (frames->second.getType() != Value::Type::MAP) {
        return "wrong type for key \"frames\"";
    }
    const int format = sheetFormat(dictionary);
    for (const auto& [name, frame] : frames->second.asValueMap()) {
        if (frame.getType() != Value::Type::MAP) {
            return "frame '" + name + "' is not a dictionary";
        }
        std::string problem = frameProblem(frame.asValueMap(), format);
        if (!problem.empty()) {
            return "frame '" + name + "': " + problem;
        }
    }
    return std::string();
}
} // namespace

// Builds the cache on the first call, and again on the first call after destroyInstance(). The
// pointer is borrowed: no reference is added for the caller.
SpriteFrameCache* SpriteFrameCache::getInstance()
{
    if (s_instance == nullptr) {
        s_instance = new SpriteFrameCache();
        s_instance->init();
    }
    return s_instance;
}

void SpriteFrameCache::destroyInstance()
{
    // The global is cleared before the release, so a getInstance() call reached during destruction
    // makes a new cache instead of returning the one being torn down.
    SpriteFrameCache* instance = s_instance;
    s_instance = nullptr;
    KT_SAFE_RELEASE(instance);
}

SpriteFrameCache::~SpriteFrameCache()
{
    _loadedFileNames.clear();
    _spriteFramesAliases.clear();
    _spriteFrames.clear();
}

bool SpriteFrameCache::init()
{
    _spriteFrames.reserve(20);
    _spriteFramesAliases.reserve(20);
    _loadedFileNames.clear();
    return true;
}

// Loads a sheet and its texture, then registers the frames. Each early return leaves the name out
// of _loadedFileNames, so a sheet that could not be read, was malformed or had no texture is tried
// again on the next call.
void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist)
{
    if (plist.empty()) {
        cpp_log("error", "SpriteFrameCache::addSpriteFramesWithFile: plist filename should not be nullptr\n");
        return;
    }
    std::string name = plist;
    // Cuts whatever stands before the first "SharedSource": "res/SharedSource/ui.plist" becomes
    // "SharedSource/ui.plist". With the marker at position 0 there is nothing to cut.
    const size_t shared = name.find(kSharedSource);
    if (shared != std::string::npos && shared > 0) {
        name = name.substr(shared);
    }
    // The shortened name is the key here, so different prefixes before the same shared path count
    // as one sheet. isPlistLoaded() does no shortening and has to be given the short form.
    if (_loadedFileNames.count(name) != 0) {
        return;
    }

    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(name);
    ValueMap dict;
    std::string unread;
    if (!files->readValueMapFromFile(fullPath, dict, unread)) {
        cpp_log("error", "SpriteFrameCache::addSpriteFramesWithFile: %s refused: %s\n", logQuote(name).c_str(),
                unread.c_str());
        return;
    }

    // Checked before the texture is looked for, so a malformed sheet causes no image load.
    const std::string problem = sheetProblem(dict);
    if (!problem.empty()) {
        cpp_log("error", "SpriteFrameCache::addSpriteFramesWithFile: %s refused: %s\n", logQuote(name).c_str(),
                problem.c_str());
        return;
    }

    std::string texturePath;
    auto meta = dict.find("metadata");
    if (meta != dict.end()) {
        const ValueMap& metadata = meta->second.asValueMap();
        auto file = metadata.find("textureFileName");
        if (file != metadata.end()) {
            texturePath = file->second.asString();
        }
    }
    if (!texturePath.empty()) {
        // The texture's name is taken relative to the sheet, not to the working directory.
        texturePath = files->fullPathFromRelativeFile(texturePath, name);
    } else {
        texturePath = name;
        const size_t dot = texturePath.find_last_of('.');
        const size_t slash = texturePath.find_last_of('/');
        // The dot must come after the last slash to be an extension. "ui/menu.plist" becomes
        // "ui/menu.png", while in "ui.v2/menu" the dot belongs to the directory and the result is
        // "ui.v2/menu.png".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            texturePath.erase(dot);
        }
        texturePath += ".png";
        cpp_log("error", "kite: SpriteFrameCache: Trying to use file %s as texture\n", logQuote(texturePath).c_str());
    }

    // The cache answers a file that does not load with its placeholder,
    // which no frame can be cut from.
    TextureCache* cache = TextureCache::getInstance();
    Texture2D* texture = cache != nullptr ? cache->addImage(texturePath) : nullptr;
    if (texture == nullptr || texture == TextureCache::placeholderTexture()) {
        cpp_log("error", "kite: SpriteFrameCache: Couldn't load texture\n");
        return;
    }
    addFramesFrom(dict, texture, name);
    _loadedFileNames.insert(name);
}

// Leaves no entry in _loadedFileNames, so the same dictionary may be passed again; names already
// registered are then skipped.
bool SpriteFrameCache::addSpriteFramesWithDictionary(const ValueMap& dictionary, Texture2D* texture)
{
    return addFramesFrom(dictionary, texture, "a dictionary");
}

bool SpriteFrameCache::addFramesFrom(const ValueMap& dictionary, Texture2D* texture, const std::string& source)
{
    // A dictionary without "frames" counts as success with nothing to add. This comes before
    // sheetProblem(), which would report the missing key as an error.
    auto frames = dictionary.find("frames");
    if (frames == dictionary.end()) {
        return true;
    }
    const std::string problem = sheetProblem(dictionary);
    if (!problem.empty()) {
        cpp_log("error", "SpriteFrameCache::addSpriteFramesWithDictionary: %s refused: %s\n", logQuote(source).c_str(),
                problem.c_str());
        return false;
    }
    const int format = sheetFormat(dictionary);
    // Has to stand before the loop, because frameProblem() lets unknown formats through. A
    // negative number in the sheet is refused here as well.
    if (format < 0 || format > 3) {
        cpp_log("error", "SpriteFrameCache::addSpriteFramesWithDictionary: %s: format %d is not supported\n",
                logQuote(source).c_str(), format);
        return false;
    }

    // Frames reaching outside the texture are kept (as before) but said, once
    // for the sheet, with the first of them.
    int outside = 0;
    std::string firstOutside;
    const float textureWide = texture != nullptr ? static_cast<float>(texture->getPixelsWide()) : 0.0f;
    const float textureHigh = texture != nullptr ? static_cast<float>(texture->getPixelsHigh()) : 0.0f;
    for (const auto& [name, value] : frames->second.asValueMap()) {
        // The frame registered first under a name stays, so sprites and later lookups keep sharing
        // one object. For format 3 the skipped entry's aliases are not read either.
        if (_spriteFrames.at(name) != nullptr) {
            continue;
        }
        const ValueMap& frameDict = value.asValueMap();
        auto get = [&frameDict](const char* key) -> const Value& {
            // One static empty value stands for absent optional keys, which keeps the returned
            // reference valid after the lambda ends.
            static const Value none;
            auto it = frameDict.find(key);
            return it == frameDict.end() ? none : it->second;
        };

        Rect rect;
        bool rotated = false;
        Vec2 offset;
        Size originalSize;
        switch (format) {
        case 0: {
            rect = Rect(get("x").asFloat(), get("y").asFloat(), get("width").asFloat(), get("height").asFloat());
            offset = Vec2(get("offsetX").asFloat(), get("offsetY").asFloat());
            int ow = get("originalWidth").asInt();
            int oh = get("originalHeight").asInt();
            // Zero in either value is reported, but the frame is still made. The original size
            // loses its sign below: -64 becomes 64.
            if (ow == 0 || oh == 0) {
                cpp_log("error", "kite: WARNING: originalWidth/Height not found on the SpriteFrame. AnchorPoint "
                                 "won't work as expected. Regenrate the .plist\n");
            }
            originalSize = Size(static_cast<float>(std::abs(ow)), static_cast<float>(std::abs(oh)));
            break;
        }
        case 1:
        case 2:
            rect = RectFromString(get("frame").asString());
            // Formats 1 and 2 share their keys except this one; a "rotated" key in a format 1
            // sheet is ignored.
            rotated = format == 2 && get("rotated").asBool();
            offset = PointFromString(get("offset").asString());
            originalSize = SizeFromString(get("sourceSize").asString());
            break;
        case 3: {
            const Size spriteSize = SizeFromString(get("spriteSize").asString());
            const Rect textureRect = RectFromString(get("textureRect").asString());
            // The position comes from textureRect but the size from spriteSize. With textureRect
            // {{10,20},{30,40}} and spriteSize {32,48} the frame's rectangle is 10, 20, 32, 48.
            rect = Rect(textureRect.origin.x, textureRect.origin.y, spriteSize.width, spriteSize.height);
            rotated = get("textureRotated").asBool();
            offset = PointFromString(get("spriteOffset").asString());
            originalSize = SizeFromString(get("spriteSourceSize").asString());
            const Value& aliases = get("aliases");
            if (aliases.getType() == Value::Type::VECTOR) {
                for (const Value& alias : aliases.asValueVector()) {
                    const std::string key = alias.asString();
                    // A repeated alias is reported and then overwritten, so the last frame to
                    // claim it wins.
                    if (_spriteFramesAliases.find(key) != _spriteFramesAliases.end()) {
                        cpp_log("error", "kite: WARNING: an alias with name %s already exists\n",
                                logQuote(key).c_str());
                    }
                    // Stores the frame's name, not the frame, so the alias holds no reference and
                    // getSpriteFrameByName() resolves it at each lookup.
                    _spriteFramesAliases[key] = Value(name);
                }
            }
            break;
        }
        default:
            break;
        }

        SpriteFrame* frame = SpriteFrame::poolNew();
        // Without memory for this frame the loop goes on with the next one.
        if (frame == nullptr) {
            continue;
        }
        frame->initWithTexture(texture, rect, rotated, offset, originalSize);
        _spriteFrames.insert(name, frame);
        // poolNew() gave the frame a count of 1 for this function. Giving that up after the insert
        // leaves the map as holder; doing it before would destroy the frame, and omitting it would
        // keep removeUnusedSpriteFrames() from ever seeing a count of 1.
        frame->release();
        // A rotated frame covers its rectangle with the sides swapped: a 30 x 50 frame takes up 50
        // x 30 pixels of the texture.
        const float wide = rotated ? rect.size.height : rect.size.width;
        const float high = rotated ? rect.size.width : rect.size.height;
        // The test is a negated "inside", so a NaN coordinate counts as outside. Touching the edge
        // is inside: x 78 with width 50 fits a 128 pixel texture, x 79 does not.
        if (texture != nullptr && !(rect.origin.x >= 0.0f && rect.origin.y >= 0.0f && wide >= 0.0f && high >= 0.0f &&
                                    rect.origin.x + wide <= textureWide && rect.origin.y + high <= textureHigh)) {
            if (outside++ == 0) {
                firstOutside = name;
            }
        }
    }
    if (outside > 0) {
        cpp_log("error", "SpriteFrameCache: %s: %d frames lie outside their %g x %g texture, the first [%s]\n",
                logQuote(source).c_str(), outside, static_cast<double>(textureWide), static_cast<double>(textureHigh),
                logQuote(firstOutside).c_str());
    }
    return true;
}

// Does not look for an existing frame of that name first, unlike sheet loading. The caller's own
// reference is not released here.
void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& frameName)
{
    if (frame == nullptr) {
        cpp_log("error", "SpriteFrameCache::addSpriteFrame: frame must not be null\n");
        return;
    }
    _spriteFrames.insert(frameName, frame);
}

// A frame name takes precedence over an equal alias. Aliases are followed one step only, since the
// target is looked up among the frames and not among the aliases. The result is borrowed; a caller
// that keeps it must retain it, or a later removal may destroy it.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name)
{
    SpriteFrame* frame = _spriteFrames.at(name);
    if (frame != nullptr) {
        return frame;
    }
    auto alias = _spriteFramesAliases.find(name);
    if (alias == _spriteFramesAliases.end()) {
        return nullptr;
    }
    const std::string target = alias->second.asString();
    if (target.empty()) {
        return nullptr;
    }
    frame = _spriteFrames.at(target);
    if (frame == nullptr) {
        cpp_log("error", "SpriteFrameCache::getSpriteFrameByName: Frame '%s' not found\n", logQuote(name).c_str());
    }
    return frame;
}

// Reads the sheet again to learn its frame names, because the cache does not record which sheet a
// frame came from. If the sheet cannot be read, its frames and its loaded mark stay.
void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist)
{
    if (plist.find(kSharedSource) != std::string::npos) {
        cpp_log("error", "SpriteFrameCache::removeSpriteFramesFromFile: SharedSource can't be erase!\n");
        return;
    }
    FileUtils* files = FileUtils::getInstance();
    ValueMap dict;
    std::string unread;
    if (!files->readValueMapFromFile(files->fullPathForFilename(plist), dict, unread)) {
        cpp_log("error", "kite:SpriteFrameCache:removeSpriteFramesFromFile: create dict by %s fail: %s\n",
                logQuote(plist).c_str(), unread.c_str());
        return;
    }
    if (dict.empty()) {
        cpp_log("error", "kite:SpriteFrameCache:removeSpriteFramesFromFile: create dict by %s fail.\n",
                logQuote(plist).c_str());
        return;
    }
    removeSpriteFramesFromDictionary(dict);
    // Dropping the mark lets addSpriteFramesWithFile() load the sheet again; otherwise it would
    // return early with the frames gone.
    _loadedFileNames.erase(plist);
}

// Erases by name alone, so a frame added from elsewhere under a listed name goes too. The
// dictionary has not been through sheetProblem(), hence the type test on "frames".
void SpriteFrameCache::removeSpriteFramesFromDictionary(const ValueMap& dictionary)
{
    auto frames = dictionary.find("frames");
    if (frames == dictionary.end() || frames->second.getType() != Value::Type::MAP) {
        return;
    }
    std::vector<std::string> keys;
    for (const auto& entry : frames->second.asValueMap()) {
        if (_spriteFrames.at(entry.first) != nullptr) {
            keys.push_back(entry.first);
        }
    }
    for (const std::string& key : keys) {
        _spriteFrames.erase(key);
    }
}

// A count of 1 means that the map is the only holder. The names are collected first, so the map is
// not changed while it is being iterated.
void SpriteFrameCache::removeUnusedSpriteFrames()
{
    std::vector<std::string> unused;
    for (const auto& entry : _spriteFrames) {
        if (entry.second->getReferenceCount() == 1) {
            unused.push_back(entry.first);
        }
    }
    for (const std::string& key : unused) {
        _spriteFrames.erase(key);
    }
    if (!unused.empty()) {
        // The sheets that lost frames are unknown, so all marks go. Loading a sheet again restores
        // the missing frames, while addFramesFrom() skips those still registered.
        _loadedFileNames.clear();
    }
}

} // namespace kite

// ParticleSystem's property-list reader: the emitter's fields from a
// dictionary of named numbers and strings, the texture from a file beside the
// property list or from an image embedded in the dictionary as Base64 text of
// a zlib or gzip stream.

#include "kite/particles/ParticleSystem.h"

#include "kite/foundation/Base64.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/StringUtils.h"
#include "kite/foundation/ZipUtils.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

namespace kite {

namespace {

// Looks a key up without inserting it. A missing key yields a reference to one shared default
// Value, so every reader below treats an absent entry like an empty one instead of failing. The
// reference points into `dict` when the key exists and must not outlive it.
const Value& valueFor(const ValueMap& dict, const char* key)
{
    static const Value kNone;
    auto it = dict.find(key);
    return it != dict.end() ? it->second : kNone;
}

float floatFor(const ValueMap& dict, const char* key)
{
    return valueFor(dict, key).asFloat();
}

int intFor(const ValueMap& dict, const char* key)
{
    return valueFor(dict, key).asInt();
}

// A float cut toward zero into an unsigned integer; values outside the
// unsigned range (and NaN) give 0 rather than an undefined conversion.
uint32_t truncatedUnsigned(float f)
{
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // takes this branch. 770.9 gives 770 and -0.5 gives 0 through the cast; -1 and 2^32 are the
    // first values on either side that no longer fit after truncation.
    if (!(f > -1.0f) || f >= 4294967296.0f) {
        return 0;
    }
    return static_cast<uint32_t>(f);
}

// The key the texture cache keeps an embedded texture under when the
// dictionary names no texture file: one key per distinct embedded image.
std::string embeddedTextureKey(const std::string& text)
{
    // Hash in hexadecimal plus length in decimal, both of the Base64 text and not of the decoded
    // image. Systems that embed the same text therefore arrive at the same key and can share one
    // cached texture.
    return StringUtils::format("/__particleEmbeddedTexture_%zx_%zu", std::hash<std::string>()(text), text.size());
}

// Lets unique_ptr own the buffers handed out by the Base64 and zlib helpers, which are released
// with free() and not delete[].
struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};

} // namespace

bool ParticleSystem::initWithFile(const std::string& plistFile)
{
    FileUtils* files = FileUtils::getInstance();
    if (files == nullptr) {
        return false;
    }
    // Stored before anything can fail, because initWithDictionary names this path in its own
    // messages. If the lookup gives an empty path, the message below falls back to the name the
    // caller passed.
    _plistFile = files->fullPathForFilename(plistFile);
    ValueMap dict;
    std::string unread;
    if (!files->readValueMapFromFile(_plistFile, dict, unread)) {
        cpp_log("error", "ParticleSystem: %s: %s\n", logQuote(_plistFile.empty() ? plistFile : _plistFile).c_str(),
                unread.c_str());
        return false;
    }

    // Taken from the name as passed, not from the resolved full path, so texture names stay
    // relative and can go through the search paths too. "fx/fire.plist" gives "fx/" with the slash
    // kept; "fire.plist" gives an empty dirname, which leaves texture names as they are.
    std::string dirname;
    const size_t slash = plistFile.rfind('/');
    if (slash != std::string::npos) {
        dirname = plistFile.substr(0, slash + 1);
    }
    return initWithDictionary(dict, dirname);
}

bool ParticleSystem::initWithDictionary(const ValueMap& dictionary)
{
    return initWithDictionary(dictionary, "");
}

// Reads the whole configuration in a fixed order: particle count and allocation first, then the
// plain fields, the mode block and finally the texture. A false result can come after many fields
// have been assigned, so an object that failed here is partly configured and should be discarded.
bool ParticleSystem::initWithDictionary(const ValueMap& dict, const std::string& dirname)
{
    // Each refusal below says once what it refuses, naming the file.
    const char* source = _plistFile.empty() ? "a dictionary" : _plistFile.c_str();
    // An empty or missing dictionary reads 0 particles: no system comes of it.
    const double asked = valueFor(dict, "maxParticles").asDouble();
    // The count is checked as a double, before any conversion to int, so that a huge number such
    // as 1e12 is refused by its real value. The negated form refuses NaN as well.
    if (!(asked >= 1.0 && asked <= kMaxTotalParticles)) {
        cpp_log("error", "ParticleSystem: %s: maxParticles %g is not within 1 to %d\n", source, asked,
                kMaxTotalParticles);
        return false;
    }
    const int maxParticles = intFor(dict, "maxParticles");
    // A virtual call: for a ParticleSystemQuad it also allocates the quads, the indices and the GL
    // buffers. It has to succeed before the texture is set further down, since that step writes
    // texture coordinates into those quads.
    if (maxParticles <= 0 || !initWithTotalParticles(maxParticles)) {
        cpp_log("error", "ParticleSystem: %s: no room for %d particles\n", source, maxParticles);
        return false;
    }

    _configName = valueFor(dict, "configName").asString();
    // A non-empty configName switches how a few entries are read: the blend source goes through a
    // float and is truncated, while both radii and the rotation speed are read as whole numbers.
    // Without a name the blend source is read as an int and the other three keep their fractions.
    const bool configured = !_configName.empty();

    _angle = floatFor(dict, "angle");
    _angleVar = floatFor(dict, "angleVariance");
    _duration = floatFor(dict, "duration");

    if (configured) {
        _blendFunc.src = truncatedUnsigned(floatFor(dict, "blendFuncSource"));
    } else {
        _blendFunc.src = static_cast<uint32_t>(intFor(dict, "blendFuncSource"));
    }
    _blendFunc.dst = static_cast<uint32_t>(intFor(dict, "blendFuncDestination"));

    _startColor = Color4F(floatFor(dict, "startColorRed"), floatFor(dict, "startColorGreen"),
                          floatFor(dict, "startColorBlue"), floatFor(dict, "startColorAlpha"));
    _startColorVar = Color4F(floatFor(dict, "startColorVarianceRed"), floatFor(dict, "startColorVarianceGreen"),
                             floatFor(dict, "startColorVarianceBlue"), floatFor(dict, "startColorVarianceAlpha"));
    _endColor = Color4F(floatFor(dict, "finishColorRed"), floatFor(dict, "finishColorGreen"),
                        floatFor(dict, "finishColorBlue"), floatFor(dict, "finishColorAlpha"));
    _endColorVar = Color4F(floatFor(dict, "finishColorVarianceRed"), floatFor(dict, "finishColorVarianceGreen"),
                           floatFor(dict, "finishColorVarianceBlue"), floatFor(dict, "finishColorVarianceAlpha"));

    _startSize = floatFor(dict, "startParticleSize");
    _startSizeVar = floatFor(dict, "startParticleSizeVariance");
    _endSize = floatFor(dict, "finishParticleSize");
    _endSizeVar = floatFor(dict, "finishParticleSizeVariance");

    const float x = floatFor(dict, "sourcePositionx");
    const float y = floatFor(dict, "sourcePositiony");
    // The source position in the list moves the node itself; `_sourcePosition` is not written
    // here. The variance does go to the emitter's own field.
    setPosition(Vec2(x, y));
    _posVar.x = floatFor(dict, "sourcePositionVariancex");
    _posVar.y = floatFor(dict, "sourcePositionVariancey");

    _startSpin = floatFor(dict, "rotationStart");
    _startSpinVar = floatFor(dict, "rotationStartVariance");
    _endSpin = floatFor(dict, "rotationEnd");
    _endSpinVar = floatFor(dict, "rotationEndVariance");

    // A missing emitterType reads as 0 and so selects gravity mode. Just the block of the chosen
    // mode is filled; the other keeps whatever values it had.
    const int emitterType = intFor(dict, "emitterType");
    if (emitterType == 0) {
        _emitterMode = Mode::GRAVITY;
        modeA.gravity.x = floatFor(dict, "gravityx");
        modeA.gravity.y = floatFor(dict, "gravityy");
        modeA.speed = floatFor(dict, "speed");
        modeA.speedVar = floatFor(dict, "speedVariance");
        modeA.radialAccel = floatFor(dict, "radialAcceleration");
        modeA.radialAccelVar = floatFor(dict, "radialAccelVariance");
        modeA.tangentialAccel = floatFor(dict, "tangentialAcceleration");
        modeA.tangentialAccelVar = floatFor(dict, "tangentialAccelVariance");
        modeA.rotationIsDir = valueFor(dict, "rotationIsDir").asBool();
    } else if (emitterType == 1) {
        _emitterMode = Mode::RADIUS;
        if (configured) {
            modeB.startRadius = static_cast<float>(intFor(dict, "maxRadius"));
        } else {
            modeB.startRadius = floatFor(dict, "maxRadius");
        }
        modeB.startRadiusVar = floatFor(dict, "maxRadiusVariance");
        if (configured) {
            modeB.endRadius = static_cast<float>(intFor(dict, "minRadius"));
        } else {
            modeB.endRadius = floatFor(dict, "minRadius");
        }
        modeB.endRadiusVar = dict.find("minRadiusVariance") != dict.end() ? floatFor(dict, "minRadiusVariance") : 0.0f;
        if (configured) {
            modeB.rotatePerSecond = static_cast<float>(intFor(dict, "rotatePerSecond"));
        } else {
            modeB.rotatePerSecond = floatFor(dict, "rotatePerSecond");
        }
        modeB.rotatePerSecondVar = floatFor(dict, "rotatePerSecondVariance");
    } else {
        cpp_log("error", "ParticleSystem: %s: unknown emitterType %d\n", source, emitterType);
        return false;
    }

    _life = floatFor(dict, "particleLifespan");
    _lifeVar = floatFor(dict, "particleLifespanVariance");
    // Spreads the full count over one mean lifetime: 100 particles living 2 seconds give 50 a
    // second, so the array is about full once the first particles start to die. It uses
    // `_totalParticles`, which is why the allocation must come earlier.
    _emissionRate = static_cast<float>(_totalParticles) / _life;

    // A batched system draws with the texture of its batch node, so it stops here and loads none
    // of its own.
    if (_batchNode != nullptr) {
        return true;
    }

    _opacityModifyRGB = false;

    std::string textureName = valueFor(dict, "textureFileName").asString();
    // Points the texture at the property list's directory. With dirname "fx/", both "spark.png"
    // and "old/spark.png" become "fx/spark.png", while "fx/spark.png" stays unchanged. An empty
    // dirname or an empty texture name alters nothing.
    const size_t slash = textureName.rfind('/');
    if (slash == std::string::npos) {
        if (!dirname.empty() && !textureName.empty()) {
            textureName = dirname + textureName;
        }
    } else if (!dirname.empty() && textureName.substr(0, slash + 1) != dirname) {
        textureName = dirname + textureName.substr(slash + 1);
    }

    TextureCache* cache = TextureCache::getInstance();
    Texture2D* texture = nullptr;
    if (!textureName.empty() && cache != nullptr) {
        FileUtils* files = FileUtils::getInstance();
        // A missing file is an expected case here, as the image may be embedded instead, so the
        // popup is silenced for this one load. The previous setting is put back afterwards because
        // it is shared by all users of FileUtils.
        const bool notify = files->isPopupNotify();
        files->setPopupNotify(false);
        texture = cache->addImage(textureName);
        files->setPopupNotify(notify);
        // The cache's stand-in for a file it could not load is no texture.
        if (texture == TextureCache::placeholderTexture()) {
            texture = nullptr;
        }
    }

    if (texture != nullptr) {
        setTexture(texture);
    } else {
        // Fallback when no file gave a texture: Base64 text, then a zlib or gzip stream, then an
        // encoded image, then the cache. With no embedded text either, the system still
        // initialises, just without a texture.
        auto embedded = dict.find("textureImageData");
        const std::string text = embedded != dict.end() ? embedded->second.asString() : std::string();
        if (!text.empty()) {
            unsigned char* decodedRaw = nullptr;
            const int decodedLength = base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                                                   static_cast<unsigned int>(text.size()), &decodedRaw);
            // Ownership is taken before the result is checked, so each return below frees the
            // buffer. The inflated buffer is handled the same way.
            std::unique_ptr<unsigned char, FreeDeleter> decoded(decodedRaw);
            if (decoded == nullptr || decodedLength <= 0) {
                cpp_log("error", "ParticleSystem: %s: textureImageData is not Base64\n", source);
                return false;
            }
            unsigned char* inflatedRaw = nullptr;
            ssize_t inflatedLength = 0;
            // A short stream can inflate to many times its own size, so the output is capped at
            // kMaxEmbeddedTextureBytes instead of being bounded by the length of the input.
            ZipUtils::inflateMemoryWithLimit(decoded.get(), decodedLength, &inflatedRaw, &inflatedLength,
                                             ZipUtils::kDefaultInflateHint, kMaxEmbeddedTextureBytes);
            std::unique_ptr<unsigned char, FreeDeleter> inflated(inflatedRaw);
            if (inflated == nullptr || inflatedLength <= 0) {
                cpp_log("error",
                        "ParticleSystem: %s: textureImageData is not a zlib or gzip stream of at most %zd bytes\n",
                        source, kMaxEmbeddedTextureBytes);
                return false;
            }
            Image* image = Image::poolNew();
            if (image == nullptr) {
                return false;
            }
            const bool decodedImage = image->initWithImageData(inflated.get(), inflatedLength);
            if (!decodedImage) {
                cpp_log("error", "ParticleSystem: %s: textureImageData is not an image\n", source);
                image->release();
                return false;
            }
            // When the list names a file that could not be loaded, the embedded image is cached
            // under that file's name; the hashed key serves lists that name none.
            const std::string key = textureName.empty() ? embeddedTextureKey(text) : textureName;
            Texture2D* made = cache != nullptr ? cache->addImage(image, key) : nullptr;
            // Gives up the reference held since poolNew, whether or not the cache made a texture.
            // Failing to make one is not an error for the caller: the system simply keeps the
            // texture it had.
            image->release();
            if (made != nullptr && made != TextureCache::placeholderTexture()) {
                setTexture(made);
            }
        }
    }

    auto flipped = dict.find("yCoordFlipped");
    // An absent entry means 1, unlike the other numbers, which default to 0.
    _yCoordFlipped = flipped != dict.end() ? flipped->second.asInt() : 1;
    return true;
}

} // namespace kite

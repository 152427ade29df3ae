// The particle property-list loader: a property list written by the test
// with a texture embedded as Base64 of a gzip stream, drawn and read back;
// texture names resolved against the property list's directory; the keys
// read as integers under a configuration name; and the loads that fail.

#include "kite/foundation/Base64.h"
#include "kite/renderer/Texture2D.h"
#include "kite/particles/ParticleSystemQuad.h"
#include "scene/scene_test_support.h"
#include "scene/sheet_test_support.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kite {
// Exact comparisons for the expectations below.
inline bool operator==(const Vec2& a, const Vec2& b)
{
    return a.x == b.x && a.y == b.y;
}
// Lets gtest print both vectors when a comparison fails. It is found through the namespace of its
// argument, so it has to stand in kite and not in the unnamed namespace.
inline std::ostream& operator<<(std::ostream& out, const Vec2& v)
{
    return out << "(" << v.x << ", " << v.y << ")";
}
} // namespace kite

using namespace kite;
using namespace kite::test;

namespace {

// Replaces the random source, so that each run emits the same particle. The value is three
// quarters of 0x7FFFFFFF, which is 0.5 on a scale from -1 to 1.
int constantHalf()
{
    return 0x60000000;  // r = 0.5
}

std::string gzipped(const std::string& bytes)
{
    z_stream s{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own.
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH has room to
    // complete, and no loop is needed.
    std::string out(deflateBound(&s, bytes.size()) + 32, '\0');
    // next_in is a non-const pointer in zlib's interface, but deflate only reads from it.
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = static_cast<uInt>(bytes.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    // Z_STREAM_END means that the whole input and the trailer were written; Z_OK would mean that
    // output is still pending.
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer from its worst-case size to the bytes written, since leftover zeros would
    // become part of the embedded data.
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// base64Encode allocates the text and hands it over, so it is copied into a string and then freed
// here.
std::string base64(const std::string& bytes)
{
    char* text = nullptr;
    const int n = base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<unsigned int>(bytes.size()), &text);
    std::string out(text != nullptr ? text : "", static_cast<size_t>(n));
    std::free(text);
    return out;
}

// The body of a gravity-mode system of one particle living 10 s, 24 points wide.
std::string systemBody(const std::string& extra)
{
    // Later checks rest on these numbers: one particle in 10 s is an emission rate of 0.1, and a
    // size of 24 around 64, 64 decides which pixels are drawn. `extra` goes last and holds
    // complete key and value pairs.
    return plistKey("maxParticles") + plistInt(1) + plistKey("emitterType") + plistInt(0) +
           plistKey("particleLifespan") + plistReal(10) + plistKey("duration") + plistReal(-1) +
           plistKey("startParticleSize") + plistReal(24) + plistKey("finishParticleSize") + plistReal(-1) +
           plistKey("startColorRed") + plistReal(1) + plistKey("startColorGreen") + plistReal(1) +
           plistKey("startColorBlue") + plistReal(1) + plistKey("startColorAlpha") + plistReal(1) +
           plistKey("finishColorRed") + plistReal(1) + plistKey("finishColorGreen") + plistReal(1) +
           plistKey("finishColorBlue") + plistReal(1) + plistKey("finishColorAlpha") + plistReal(1) +
           plistKey("blendFuncSource") + plistInt(1) + plistKey("blendFuncDestination") + plistInt(771) +
           plistKey("sourcePositionx") + plistReal(64) + plistKey("sourcePositiony") + plistReal(64) + extra;
}

// The body with the value of `key` replaced by `valueXml` (the pair dropped
// when valueXml is empty).
std::string replaced(std::string body, const std::string& key, const std::string& valueXml)
{
    const std::string k = plistKey(key);
    const size_t at = body.find(k);
    // A key the body does not have is appended, or left out if there is no new value either.
    if (at == std::string::npos) {
        return body + (valueXml.empty() ? "" : k + valueXml);
    }
    // Searching from behind the key skips its own closing tag and finds the value's. With an
    // integer 1 this is its closing integer tag, and the pair ends after the next '>'. A nested
    // value such as an array would be cut at its first inner closing tag, so this suits plain
    // values.
    const size_t close = body.find("</", at + k.size());
    const size_t end = body.find('>', close) + 1;
    return body.substr(0, at) + (valueXml.empty() ? "" : k + valueXml) + body.substr(end);
}

class ParticlePlistTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        // The source is static, so TearDown sets it back to null for the tests that follow.
        ParticleSystem::setRandomSource(constantHalf);
        std::filesystem::create_directories(bundle + "fx");
        // The file texture is blue and the one to embed is green, so a drawn pixel tells which was
        // used.
        ASSERT_TRUE(writePng(bundle + "fx/fire.png", 8, 8, [](int, int) { return Pixel{0, 0, 255, 255}; }));
        ASSERT_TRUE(writePng(bundle + "green.png", 8, 8, [](int, int) { return Pixel{0, 255, 0, 255}; }));
        // Keeps the encoded PNG and not its pixels, because an embedded texture is a complete
        // image file.
        greenPng = kite_test::slurp(bundle + "green.png");
        ASSERT_FALSE(greenPng.empty());
    }
    void TearDown() override
    {
        ParticleSystem::setRandomSource(nullptr);
        SceneGLTest::TearDown();
    }

    // Writes the document into the bundle directory and loads it by its relative name, so the
    // lookup of the file is tested too. A failed load gives null.
    ParticleSystemQuad* load(const std::string& file, const std::string& body)
    {
        kite_test::spit(bundle + file, plistDocument(body));
        return ParticleSystemQuad::create(file);
    }

    // Wraps the PNG in gzip and then in Base64; the loader has to undo the two in reverse order.
    std::string embeddedGreen() { return plistKey("textureImageData") + plistString(base64(gzipped(greenPng))); }

    std::string greenPng;
};

TEST_F(ParticlePlistTest, AnEmbeddedTextureIsDecodedAndDrawn)
{
    ParticleSystemQuad* s = load("embedded.plist", systemBody(embeddedGreen()));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->getTexture(), nullptr);
    EXPECT_EQ(s->getTexture()->getPixelsWide(), 8);
    EXPECT_EQ(s->getPosition(), Vec2(64, 64));
    EXPECT_EQ(s->getTotalParticles(), 1);
    // The rate is derived from the other keys: 1 particle divided by a lifespan of 10 s.
    EXPECT_FLOAT_EQ(s->getEmissionRate(), 0.1f);
    // The body does not hold this key, so 1 is the default.
    EXPECT_EQ(s->getYCoordFlipped(), 1);

    // No file name: the cache keeps it under a key of its own, never "",
    // and the same data finds the same texture.
    EXPECT_EQ(textures->getTextureForKey(""), nullptr);
    // Creating from a dictionary gives the loader no file name to build a key from, so finding the
    // same texture shows that the key comes from the data.
    ParticleSystemQuad* again = ParticleSystemQuad::create(
        FileUtils::getInstance()->getValueMapFromFile(FileUtils::getInstance()->fullPathForFilename("embedded.plist")));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getTexture(), s->getTexture());

    Node* root = Node::create();
    root->addChild(s);
    // At 0.1 per second the first particle would be due after 10 s. At 100 per second one is due
    // each 0.01 s, so a step of 0.05 s fills the system, which holds one.
    s->setEmissionRate(100);
    s->update(0.05f);
    ASSERT_EQ(s->getParticleCount(), 1);
    drawFrame(root);
    // The particle covers 64 - 12 = 52 to 76. The square from 56 to 72 lies well inside it, and
    // the strip from 80 to 90 lies outside.
    EXPECT_TRUE(ctx().regionIs(56, 56, 16, 16, RGBA{0, 255, 0, 255}));
    EXPECT_TRUE(ctx().regionIs(80, 56, 10, 16, RGBA{0, 0, 0, 0}));
}

TEST_F(ParticlePlistTest, TextureNamesAreTakenFromThePropertyListsDirectory)
{
    // Loaded beforehand, so that the systems below can be compared with it by pointer through the
    // texture cache.
    Texture2D* fire = textures->addImage("fx/fire.png");
    ASSERT_NE(fire, nullptr);
    // The directory written in the name does not count: the last part is looked up beside the
    // property list, so all three names lead to fx/fire.png.
    for (const char* name : {"fire.png", "other/fire.png", "fx/fire.png"}) {
        ParticleSystemQuad* s = load("fx/fire.plist", systemBody(plistKey("textureFileName") + plistString(name)));
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->getTexture(), fire) << name;
        EXPECT_NE(s->getPlistFile().find("fx/fire.plist"), std::string::npos);
    }
    // A dictionary given directly uses the name as it stands.
    ValueMap direct = FileUtils::getInstance()->getValueMapFromFile(bundle + "fx/fire.plist");
    // The file was last written with fx/fire.png, which can be found from the root, so the bare
    // name has to replace it for this check to mean anything.
    direct["textureFileName"] = Value("fire.png");
    ParticleSystemQuad* s = ParticleSystemQuad::create(direct);
    // A texture that is not found leaves the system without one but does not fail the load.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getTexture(), nullptr);  // there is no fire.png at the root

    // A file texture that is found wins: broken embedded data is never read.
    ParticleSystemQuad* found = load("fx/both.plist", systemBody(plistKey("textureFileName") + plistString("fire.png") +
                                                              plistKey("textureImageData") + plistString("@@@@")));
    // The same data fails the load in LoadsThatFail, where no file texture stands before it.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getTexture(), fire);
}

TEST_F(ParticlePlistTest, AConfigurationNameReadsSomeKeysAsIntegers)
{
    // maxRadius is given as text and blendFuncSource as a real, so the reading of numbers from
    // other value types is covered as well.
    const std::string radius = plistKey("emitterType") + plistInt(1) + plistKey("maxRadius") + plistString("12.7") +
                               plistKey("minRadius") + plistReal(3.9) + plistKey("rotatePerSecond") + plistReal(45.5) +
                               plistKey("blendFuncSource") + plistReal(770.0) + plistKey("yCoordFlipped") + plistInt(-1);
    auto body = [&](bool configured) {
        // Both keys come again in `radius` with other values, so they are dropped here first and
        // the dictionary holds each of them once.
        std::string b = replaced(replaced(systemBody(""), "emitterType", ""), "blendFuncSource", "");
        return b + radius + (configured ? plistKey("configName") + plistString("ring") : "");
    };
    ParticleSystemQuad* plain = load("plain.plist", body(false));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getEmitterMode(), ParticleSystem::Mode::RADIUS);
    EXPECT_FLOAT_EQ(plain->getStartRadius(), 12.7f);
    EXPECT_FLOAT_EQ(plain->getEndRadius(), 3.9f);
    EXPECT_EQ(plain->getEndRadiusVar(), 0.0f);  // absent
    EXPECT_EQ(plain->getBlendFunc().src, 770u);
    EXPECT_EQ(plain->getYCoordFlipped(), -1);

    ParticleSystemQuad* ring = load("ring.plist", body(true));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->getConfigName(), "ring");
    // Reading as an integer cuts the fraction off and does not round: 12.7 gives 12, 3.9 gives 3
    // and 45.5 gives 45.
    EXPECT_EQ(ring->getStartRadius(), 12.0f);
    EXPECT_EQ(ring->getEndRadius(), 3.0f);
    EXPECT_EQ(ring->getRotatePerSecond(), 45.0f);
    // 770.0 is a whole number, so the blend function is the same with and without a configuration
    // name.
    EXPECT_EQ(ring->getBlendFunc().src, 770u);
}

// Each failed load says once, naming the file, why it failed.
TEST_F(ParticlePlistTest, LoadsThatFail)
{
    struct Case {
        const char* what;
        std::string body;
        const char* reason;
    };
    // 17 MiB of zeros compress to very little, so the property list stays small while the unpacked
    // data passes the cap of 16777216 bytes, which is 16 MiB.
    const std::string big(17 * 1024 * 1024, '\0');
    // Without maxParticles the count reads as 0. The count of 1e12 does not fit a 32-bit integer,
    // so it has to be compared before it is converted. NaN is neither below 1 nor above 131072, so
    // a check made of those two comparisons would let it through.
    const Case cases[] = {
        {"an emitter type of 2", replaced(systemBody(""), "emitterType", plistInt(2)), "unknown emitterType 2"},
        {"text that is not Base64", systemBody(plistKey("textureImageData") + plistString("@@@@")), "not Base64"},
        {"Base64 of uncompressed data", systemBody(plistKey("textureImageData") + plistString(base64(greenPng))),
         "not a zlib or gzip stream"},
        {"a compressed stream that is no image",
         systemBody(plistKey("textureImageData") + plistString(base64(gzipped("not an image at all")))),
         "not an image"},
        {"an embedded texture past the cap", systemBody(plistKey("textureImageData") + plistString(base64(gzipped(big)))),
         "of at most 16777216 bytes"},
        {"no particles", plistKey("emitterType") + plistInt(0), "maxParticles 0 is not within"},
        {"a negative count", replaced(systemBody(""), "maxParticles", plistInt(-5)), "maxParticles -5 is not within"},
        {"too many particles", replaced(systemBody(""), "maxParticles", plistInt(1 << 30)), "is not within 1 to 131072"},
        {"a count of 1e12", replaced(systemBody(""), "maxParticles", plistReal(1e12)), "1e+12 is not within"},
        {"a count of NaN", replaced(systemBody(""), "maxParticles", "<real>nan</real>"), "maxParticles nan"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Each case gets a file name of its own, so finding the name in the log ties the message
        // to this load.
        const std::string file = "bad" + std::to_string(i++) + ".plist";
        cpp_log_take();
        EXPECT_EQ(load(file, c.body), nullptr) << c.what;
        const auto logged = cpp_log_take();
        // Exactly one entry: a failure must not be logged again by the callers it passes through.
        ASSERT_EQ(logged.size(), 1u) << c.what;
        EXPECT_NE(logged[0].second.find(file + ": "), std::string::npos) << c.what << ": " << logged[0].second;
        EXPECT_NE(logged[0].second.find(c.reason), std::string::npos) << c.what << ": " << logged[0].second;
    }
    // A file that gives no dictionary is named with the parser's reason,
    // not with what its absence leads to (no particles).
    const std::string cut = plistDocument(systemBody(""));
    // Half a document breaks off inside the XML, while the second text parses well and merely has
    // the wrong kind of root.
    const std::pair<std::string, const char*> unread[] = {
        {cut.substr(0, cut.size() / 2), "cut.plist: does not parse as an XML property list"},
        {"<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>",
         "cut.plist: its root is a string, not a dictionary"},
    };
    for (const auto& [text, expected] : unread) {
        // Both texts go to the same path, so the second load must read the file again and not
        // reuse an earlier result.
        kite_test::spit(bundle + "cut.plist", text);
        cpp_log_take();
        EXPECT_EQ(ParticleSystemQuad::create("cut.plist"), nullptr) << expected;
        const auto logged = cpp_log_take();
        ASSERT_EQ(logged.size(), 1u) << expected;
        EXPECT_NE(logged[0].second.find(expected), std::string::npos) << logged[0].second;
    }
    EXPECT_EQ(ParticleSystemQuad::create("missing.plist"), nullptr);
    // The base class is created through its own function, which must report a missing file just as
    // the subclass does.
    EXPECT_EQ(ParticleSystem::create("missing.plist"), nullptr);
    const auto logged = cpp_log_take();
    // The last round of the loop emptied the log, so these two entries come from the two missing
    // files.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].second, "ParticleSystem: missing.plist: not found\n");
}

} // namespace

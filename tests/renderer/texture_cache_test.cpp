// The texture cache on the headless llvmpipe context, with PNG and JPEG files
// the tests write: keys, hits and removals, the placeholder, the loading
// thread (driven through file utilities that can hold a read back, so that
// what the thread does is decided by the test, not by scheduling), shutdown
// with requests pending, the oversized-image line and the cache report.

#include "kite/foundation/Configuration.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"
#include "support/GLTest.h"
#include "support/TestFiles.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kite;
using test::RGBA;
namespace fs = std::filesystem;

namespace {

using State = TextureCache::RequestState;

// Reads made by the file utilities. A read of the held name waits until the
// test lets it go; reads off the main thread are recorded in order.
struct ReadGate {
    // Guards held and loaderReads, which the test and the loading thread share. mainThread is read
    // without it; that works because SetUp sets it before the test's cache, and so any loading
    // thread, exists.
    std::mutex mutex;
    // The loading thread waits on this inside a held read, and letGo wakes it. The tests
    // themselves do not wait here; they poll loaderReadCount through eventually.
    std::condition_variable changed;
    // Only one name can be held at a time, and an empty string holds nothing. It is compared with
    // the file name exactly as the read receives it, so tests hold the same full path they queue.
    std::string held;
    // Names in the order in which the reads began, not finished: a read that is being held is
    // already in the list.
    std::vector<std::string> loaderReads;
    std::thread::id mainThread;

    // Affects only reads that begin afterwards, so tests call it before queueing the path with
    // addImageAsync.
    void hold(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        held = path;
    }
    void letGo()
    {
        {
            // The inner block gives the mutex up before the notification, so the woken thread can
            // take it at once.
            std::lock_guard<std::mutex> lock(mutex);
            held.clear();
        }
        changed.notify_all();
    }
    size_t loaderReadCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return loaderReads.size();
    }
    // Returns a copy made under the lock, so a test can compare the list while the loading thread
    // may still be adding to it.
    std::vector<std::string> reads()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return loaderReads;
    }
};

ReadGate g_gate;

class GatedFileUtils : public FileUtilsLinux {
public:
    static FileUtils* make() { return new GatedFileUtils(); }

    // Every whole-file read comes here, whatever its limit.
    Data getDataFromFileWithLimit(const std::string& filename, size_t maxBytes) override
    {
        // Reads on the main thread skip the gate. They would otherwise spoil the count of loader
        // reads, and a held name read by the test itself would stall it, since the test could no
        // longer call letGo.
        if (std::this_thread::get_id() != g_gate.mainThread) {
            std::unique_lock<std::mutex> lock(g_gate.mutex);
            // Recording comes before waiting. A count that reaches 1 therefore tells the test that
            // the thread has taken its first request and is inside that read.
            g_gate.loaderReads.push_back(filename);
            g_gate.changed.notify_all();
            // Bounded, so that a broken test fails instead of hanging.
            g_gate.changed.wait_for(lock, std::chrono::seconds(30),
                                    [&] { return g_gate.held.empty() || g_gate.held != filename; });
        }
        // The lock's block has ended by now, so the real file access runs without the gate's
        // mutex.
        return FileUtilsLinux::getDataFromFileWithLimit(filename, maxBytes);
    }
};

// Polls the condition every millisecond for at most ten seconds.
bool eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 10000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look after the final sleep, so that a condition which became true during it still
    // counts.
    return condition();
}

// Compares the whole line, trailing newline included, and looks only at entries of the "error"
// level. A changed word or a missing "\n" in an expected text makes this false.
bool logged(const std::vector<CppLogEntry>& log, const std::string& text)
{
    for (const auto& entry : log) {
        if (entry.first == "error" && entry.second == text) {
            return true;
        }
    }
    return false;
}

int countLogged(const std::vector<CppLogEntry>& log, const std::string& text)
{
    int n = 0;
    for (const auto& entry : log) {
        n += entry.first == "error" && entry.second == text ? 1 : 0;
    }
    return n;
}

std::string couldNotCreate(const std::string& key)
{
    return "kite: Couldn't create texture for file:" + key + " in TextureCache\n";
}

class TextureCacheTest : public test::GLTest {
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp returns only from that function. The wrapper also
        // stops this one, so nothing below runs without a context.
        ASSERT_NO_FATAL_FAILURE(GLTest::SetUp());
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.Viewport(0, 0, ctx().width(), ctx().height());
        // With factors one and zero a draw replaces what is in the framebuffer, so drawsAs reads
        // the texture's own colour and not a mix with the background.
        GL::blendFunc(GL_ONE, GL_ZERO);
        gl.ClearColor(0, 0, 0, 0);
        Texture2D::setDefaultAlphaPixelFormat(PixelFormat::AUTO);

        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal. The slash added below lets tests join names with dir +
        // name.
        char tmpl[] = "/tmp/kite-texcache-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        g_gate.mainThread = std::this_thread::get_id();
        // The gate is one global object for all tests, so a held name and the reads recorded by
        // the previous test are cleared before the new cache exists.
        g_gate.letGo();
        {
            std::lock_guard<std::mutex> lock(g_gate.mutex);
            g_gate.loaderReads.clear();
        }
        // The old instance goes first so that the getInstance call below builds a new one through
        // the factory. The search path is set before the cache is made, and it lets a bare name
        // such as "red.png" be found.
        FileUtils::destroyInstance();
        FileUtils::setPlatformFactory(&GatedFileUtils::make);
        FileUtils::getInstance()->setSearchPaths({dir});
        cache = new TextureCache();
        // Throws away what was logged during the set-up, so tests see only their own messages.
        cpp_log_take();
    }
    void TearDown() override
    {
        // Comes before the release because a test that failed halfway may have left a read held.
        // Releasing the cache joins the loading thread, which would then sit in the gate until its
        // 30 seconds ran out.
        g_gate.letGo();
        if (cache != nullptr) {
            cache->release();
        }
        // Done after the cache is released, because its thread reads through these file utilities
        // until it is joined.
        FileUtils::destroyInstance();
        FileUtils::setPlatformFactory(nullptr);
        GLProgramCache::destroyInstance();
        GL::useProgram(0);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A w x h image file of one colour under the test directory; PNG or JPEG
    // by the name's extension.
    std::string writeImage(const std::string& name, int w, int h, RGBA c)
    {
        // Four bytes per pixel in the order R, G, B, A: an 8 x 8 image takes 256 bytes. This
        // matches the 8 bits per component passed to initWithRawData below.
        std::vector<unsigned char> px(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = c.r;
            px[i + 1] = c.g;
            px[i + 2] = c.b;
            px[i + 3] = c.a;
        }
        Image* image = Image::poolNew();
        EXPECT_TRUE(image->initWithRawData(px.data(), ssize_t(px.size()), w, h, 8));
        const std::string path = dir + name;
        EXPECT_TRUE(image->saveToFile(path, name.find(".png") == std::string::npos));
        image->release();
        return path;
    }

    // Draws the texture over the whole viewport and checks the middle.
    bool drawsAs(Texture2D* texture, RGBA expected, int tolerance = 2)
    {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        texture->setAliasTexParameters();
        texture->drawInRect(Rect(-1, -1, 2, 2));
        const int w = ctx().width();
        const int h = ctx().height();
        // The checked region runs from a quarter to three quarters of each side, which keeps it
        // away from the edges of the viewport.
        return ctx().regionIs(w / 4, h / 4, w / 2, h / 2, expected, tolerance);
    }

    bool isPlaceholder(Texture2D* texture)
    {
        // The placeholder is recognised by identity as well as by its missing GL name and zero
        // size. As it is not null, a plain null check cannot tell it from a loaded texture; tests
        // add drawsAs or a check of getName.
        return texture != nullptr && texture == TextureCache::placeholderTexture() && texture->getName() == 0 &&
               texture->getPixelsWide() == 0 && texture->getPixelsHigh() == 0;
    }

    std::string dir;
    TextureCache* cache = nullptr;
};

const RGBA kRed{255, 0, 0, 255};
const RGBA kGreen{0, 255, 0, 255};
const RGBA kBlue{0, 0, 255, 255};

} // namespace

TEST_F(TextureCacheTest, KeysAreTheCallersStringsAndHitsShareOneTexture)
{
    const std::string png = writeImage("red.png", 8, 8, kRed);
    const std::string jpg = writeImage("green.jpg", 16, 16, kGreen);

    Texture2D* red = cache->addImage(png);
    ASSERT_NE(red, nullptr);
    EXPECT_NE(red->getName(), 0u);
    // The cache holds the only reference. The caller of the path form gets a borrowed pointer and
    // must retain it to keep it beyond a removal.
    EXPECT_EQ(red->getReferenceCount(), 1u);
    EXPECT_TRUE(drawsAs(red, kRed));
    EXPECT_EQ(cache->addImage(png), red);
    EXPECT_EQ(cache->getTextureForKey(png), red);

    Texture2D* green = cache->addImage(jpg);
    ASSERT_NE(green, nullptr);
    // JPEG is lossy, so the colour may be off by up to 8 here instead of the default 2.
    EXPECT_TRUE(drawsAs(green, kGreen, 8));

    // Keys are not made into full paths: another spelling of the same file
    // is looked up and cached again under its own key.
    EXPECT_EQ(cache->getTextureForKey(dir + "./red.png"), nullptr);
    // The search path could find this file, but the lookup compares keys only and does not touch
    // the file system.
    EXPECT_EQ(cache->getTextureForKey("red.png"), nullptr);
    Texture2D* byName = cache->addImage("red.png");
    ASSERT_NE(byName, nullptr);
    EXPECT_NE(byName, red);
    EXPECT_TRUE(drawsAs(byName, kRed));
    EXPECT_EQ(cache->getTextureForKey("red.png"), byName);
    // The three keys are the full PNG path, the full JPEG path and the bare "red.png". The lookups
    // that found nothing added no entry.
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 3>");
}

TEST_F(TextureCacheTest, EmptyKeyMissingFileAndFailedUploadGiveNullOrThePlaceholder)
{
    EXPECT_EQ(cache->addImage(""), nullptr);

    const std::string missing = dir + "missing.png";
    Texture2D* first = cache->addImage(missing);
    EXPECT_TRUE(isPlaceholder(first));
    EXPECT_TRUE(logged(cpp_log_take(), couldNotCreate(missing)));
    EXPECT_EQ(cache->addImage(missing), first);
    // The placeholder is handed out but not stored under the key, so a later addImage tries the
    // file again and can succeed once it exists.
    EXPECT_EQ(cache->getTextureForKey(missing), nullptr);

    // A decodable file whose texture cannot be made (wider than the driver's
    // maximum) gives the placeholder too, with the key in the log.
    const std::string wide = writeImage("too-wide.png", 9, 1, kRed);
    GPUInfo small;
    // Lowering the known limit to 8 makes a 9 pixel wide image too large whatever the real driver
    // allows.
    small.maxTextureSize = 8;
    Configuration::getInstance()->setGPUInfo(small);
    cpp_log_take();
    EXPECT_TRUE(isPlaceholder(cache->addImage(wide)));
    // Puts the real driver limits back. The configuration is shared by the whole program, so
    // leaving 8 in place would make later tests fail.
    gatherGPUInfo();
    EXPECT_EQ(countLogged(cpp_log_take(), couldNotCreate(wide)), 1) << "said once";
    EXPECT_EQ(cache->getTextureForKey(wide), nullptr);

    // The image form: a null image, and an image without pixels.
    EXPECT_EQ(cache->addImage(nullptr, "k"), nullptr);
    EXPECT_TRUE(logged(cpp_log_take(), "TextureCache: image MUST not be nil with key[k]\n"));
    Image* empty = Image::poolNew();
    EXPECT_TRUE(isPlaceholder(cache->addImage(empty, "empty")));
    empty->release();
    EXPECT_TRUE(logged(cpp_log_take(), couldNotCreate("empty")));
    EXPECT_EQ(cache->getTextureForKey("empty"), nullptr);
}

TEST_F(TextureCacheTest, ImageFormHoldsAFrameReferenceUntilThePoolIsCleared)
{
    const std::vector<unsigned char> px(4 * 4 * 4, 0xFF);
    Image* image = Image::poolNew();
    ASSERT_TRUE(image->initWithRawData(px.data(), ssize_t(px.size()), 4, 4, 8));
    // While this pool is the current one it takes the temporary reference that the image form
    // adds, so the test decides with clear when that reference ends.
    AutoreleasePool frame("frame");
    Texture2D* texture = cache->addImage(image, "white");
    ASSERT_NE(texture, nullptr);
    // One reference belongs to the cache and one to the autorelease pool. After frame.clear() only
    // the cache's is left, although a second addImage call hit the same key in between.
    EXPECT_EQ(texture->getReferenceCount(), 2u);
    EXPECT_EQ(cache->addImage(image, "white"), texture);
    image->release();
    frame.clear();
    EXPECT_EQ(texture->getReferenceCount(), 1u);
    EXPECT_TRUE(drawsAs(texture, RGBA{255, 255, 255, 255}));
}

TEST_F(TextureCacheTest, OversizedImagesAreLoggedAndStillLoaded)
{
    // The limit is per side and 1136 itself is still within it: 1136 x 2 logs nothing, while 1137
    // x 2 and 2 x 1137 do. In each case the texture is made at its full size.
    struct Case {
        const char* name;
        int w, h;
        bool logs;
    } cases[] = {
        {"edge.png", 1136, 2, false},
        {"wide.png", 1137, 2, true},
        {"tall.png", 2, 1137, true},
    };
    for (const Case& c : cases) {
        const std::string path = writeImage(c.name, c.w, c.h, kBlue);
        cpp_log_take();
        Texture2D* texture = cache->addImage(path);
        ASSERT_NE(texture, nullptr) << c.name;
        EXPECT_EQ(texture->getPixelsWide(), c.w) << c.name;
        EXPECT_TRUE(drawsAs(texture, kBlue)) << c.name;
        EXPECT_EQ(logged(cpp_log_take(), "image size > 1136 : " + path + "\n"), c.logs) << c.name;
    }
}

TEST_F(TextureCacheTest, RemovalByKeyByTextureAndUnused)
{
    const std::string a = writeImage("a.png", 4, 4, kRed);
    const std::string b = writeImage("b.png", 4, 4, kGreen);
    const std::string c = writeImage("c.png", 4, 4, kBlue);
    writeImage("SharedSource.png", 4, 4, kBlue);
    Texture2D* ta = cache->addImage(a);
    Texture2D* tb = cache->addImage(b);
    Texture2D* tc = cache->addImage(c);
    Texture2D* shared = cache->addImage("SharedSource.png");
    ASSERT_TRUE(ta && tb && tc && shared);
    // The GL name is saved now because the texture object must not be used after its removal, when
    // the cache drops the last reference.
    const GLuint nameA = ta->getName();

    cache->removeTextureForKey(a);
    EXPECT_EQ(cache->getTextureForKey(a), nullptr);
    EXPECT_EQ(gl.IsTexture(nameA), GL_FALSE);  // released and deleted
    // This key is protected: removal by key and the purge of unused textures leave it alone. Only
    // removeAllTextures below takes it out.
    cache->removeTextureForKey("SharedSource.png");
    EXPECT_EQ(cache->getTextureForKey("SharedSource.png"), shared);

    cache->removeTexture(nullptr);
    cache->removeTexture(tb);
    EXPECT_EQ(cache->getTextureForKey(b), nullptr);

    // A texture someone else holds survives the purge; the shared source
    // always does.
    Texture2D* tb2 = cache->addImage(b);
    // Raises the count of this texture to 2, which is what the purge takes as in use. The texture
    // for b has just been loaded again and has only the cache's reference, so it is dropped.
    tc->retain();
    cache->removeUnusedTextures();
    EXPECT_EQ(cache->getTextureForKey(c), tc);
    EXPECT_EQ(cache->getTextureForKey(b), nullptr);
    EXPECT_EQ(cache->getTextureForKey("SharedSource.png"), shared);
    (void)tb2;

    cache->removeAllTextures();
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 0>");
    // The remaining reference is the one the test took with retain. The texture still draws
    // without the cache and has to be released by the test at the end.
    EXPECT_EQ(tc->getReferenceCount(), 1u);
    EXPECT_TRUE(drawsAs(tc, kBlue));
    tc->release();
}

TEST_F(TextureCacheTest, ReloadDecodesIntoTheSameTexture)
{
    const std::string path = writeImage("swap.png", 8, 8, kRed);
    Texture2D* texture = cache->addImage(path);
    ASSERT_NE(texture, nullptr);
    const GLuint name = texture->getName();
    writeImage("swap.png", 8, 8, kBlue);
    EXPECT_TRUE(cache->reloadTexture(path));
    EXPECT_EQ(cache->getTextureForKey(path), texture);
    // The GL name stays the same as well as the object, so whoever holds the texture or its name
    // sees the new pixels without asking the cache again.
    EXPECT_EQ(texture->getName(), name);
    EXPECT_TRUE(drawsAs(texture, kBlue));

    EXPECT_FALSE(cache->reloadTexture(""));
    // A key without a texture is loaded; one that cannot be loaded is a
    // failure, not the placeholder counted as success.
    const std::string other = writeImage("other.png", 2, 2, kGreen);
    EXPECT_TRUE(cache->reloadTexture(other));
    EXPECT_NE(cache->getTextureForKey(other), nullptr);
    EXPECT_FALSE(cache->reloadTexture(dir + "nothing.png"));
    fs::remove(path);
    // A failed reload leaves the cached entry as it was, so the old texture can still be looked up
    // after its file is gone.
    EXPECT_FALSE(cache->reloadTexture(path));
    EXPECT_EQ(cache->getTextureForKey(path), texture);
}

TEST_F(TextureCacheTest, AsyncImagesBecomeTexturesOnlyWhenTheMainThreadAsks)
{
    const std::string path = writeImage("async.png", 8, 8, kGreen);
    cache->addImageAsync(path);
    cache->addImageAsync(path);  // queued once
    ASSERT_TRUE(eventually([&] { return cache->getRequestState(path) == State::LOADED; }));
    // Decoded, but no texture exists until the main thread asks for it.
    EXPECT_EQ(cache->getTextureForKey(path), nullptr);
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 0>");
    // Two requests for one path led to a single read, so the second call was recognised as a
    // duplicate.
    EXPECT_EQ(g_gate.reads(), std::vector<std::string>{path});

    Texture2D* texture = cache->addImage(path);
    ASSERT_NE(texture, nullptr);
    // Collecting the texture also ends the request. The image decoded by the thread is used up and
    // the key has no state left.
    EXPECT_EQ(cache->getRequestState(path), State::NONE);
    EXPECT_TRUE(drawsAs(texture, kGreen));

    // A cached key is not queued again.
    cache->addImageAsync(path);
    EXPECT_EQ(cache->getRequestState(path), State::NONE);
}

TEST_F(TextureCacheTest, AddImageWaitsForAQueuedRequest)
{
    const std::string path = writeImage("wait.png", 8, 8, kRed);
    g_gate.hold(path);
    cache->addImageAsync(path);
    // Once the read is recorded the thread is stopped inside it, so the QUEUED state checked next
    // cannot change before the gate opens.
    ASSERT_TRUE(eventually([&] { return g_gate.loaderReadCount() == 1; }));
    EXPECT_EQ(cache->getRequestState(path), State::QUEUED);
    // A helper has to open the gate because addImage blocks the main thread. It may run before or
    // after the wait begins; the result is the same.
    std::thread release([] { g_gate.letGo(); });
    Texture2D* texture = cache->addImage(path);  // waits for the thread's image
    release.join();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(cache->getRequestState(path), State::NONE);
    EXPECT_EQ(g_gate.reads(), std::vector<std::string>{path});
    EXPECT_TRUE(drawsAs(texture, kRed));
}

TEST_F(TextureCacheTest, TheLoadingThreadTakesRequestsInKeyOrder)
{
    std::vector<std::string> paths;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
        paths.push_back(writeImage(name, 2, 2, kRed));
    }
    // Holding the first file keeps the thread busy while d, c and b are queued in that order. The
    // reads then come out as a, b, c, d, which shows that the key and not the time of the request
    // decides.
    g_gate.hold(paths[0]);
    cache->addImageAsync(paths[0]);
    ASSERT_TRUE(eventually([&] { return g_gate.loaderReadCount() == 1; }));
    cache->addImageAsync(paths[3]);
    cache->addImageAsync(paths[2]);
    cache->addImageAsync(paths[1]);
    g_gate.letGo();
    ASSERT_TRUE(eventually([&] { return cache->getRequestState(paths[3]) == State::LOADED; }));
    EXPECT_EQ(g_gate.reads(), paths);
}

TEST_F(TextureCacheTest, VanishedCorruptAndMissingFilesFailWithoutStoppingTheQueue)
{
    // The leading digits fix the order of the keys and so the order of loading. The good file
    // comes last, so once it is LOADED the three bad ones have been tried.
    const std::string hold = writeImage("0-hold.png", 2, 2, kRed);
    const std::string vanished = writeImage("1-vanished.png", 2, 2, kRed);
    const std::string corrupt = dir + "2-corrupt.png";
    // The eight-byte PNG signature followed by filler that is no PNG data: the file is
    // recognisable by its start but cannot be decoded. The length 8 is given so that the string
    // takes exactly those bytes.
    kite_test::spit(corrupt, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\x5a'));
    const std::string missing = dir + "3-missing.png";
    const std::string good = writeImage("4-good.png", 2, 2, kGreen);

    g_gate.hold(hold);
    cache->addImageAsync(hold);
    ASSERT_TRUE(eventually([&] { return g_gate.loaderReadCount() == 1; }));
    for (const std::string& key : {vanished, corrupt, missing, good}) {
        cache->addImageAsync(key);
    }
    // The file existed when it was queued and disappears while the thread is still held at the
    // first one, so the thread finds it missing when its turn comes.
    fs::remove(vanished);
    g_gate.letGo();
    ASSERT_TRUE(eventually([&] { return cache->getRequestState(good) == State::LOADED; }));
    // Taken once and kept, because taking the log empties it and three keys are looked up in it.
    const auto threadLog = cpp_log_take();
    for (const std::string& key : {vanished, corrupt, missing}) {
        EXPECT_EQ(cache->getRequestState(key), State::FAILED) << key;
        EXPECT_TRUE(logged(threadLog, "can not load " + key + "\n")) << key;
    }

    // Each failed key is tried once more on the main thread and gives the
    // placeholder; the others become textures.
    for (const std::string& key : {vanished, corrupt, missing}) {
        EXPECT_TRUE(isPlaceholder(cache->addImage(key))) << key;
        EXPECT_TRUE(logged(cpp_log_take(), couldNotCreate(key))) << key;
        EXPECT_EQ(cache->getRequestState(key), State::NONE) << key;
    }
    Texture2D* texture = cache->addImage(good);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(drawsAs(texture, kGreen));
    EXPECT_NE(cache->addImage(hold), nullptr);
}

TEST_F(TextureCacheTest, ManyRequestsAreAllServed)
{
    constexpr int kCount = 40;
    std::vector<std::string> paths;
    for (int i = 0; i < kCount; ++i) {
        // Red rises in steps of 6, up to 39 * 6 = 234, which fits a byte. The steps are larger
        // than twice the tolerance of 2, so a texture handed out for the wrong key would be
        // noticed.
        paths.push_back(writeImage("many-" + std::to_string(i) + ".png", 2, 2, RGBA{uint8_t(i * 6), 0, 0, 255}));
        cache->addImageAsync(paths.back());
    }
    // Collected from the last to the first, whatever the thread has reached.
    for (int i = kCount - 1; i >= 0; --i) {
        Texture2D* texture = cache->addImage(paths[size_t(i)]);
        ASSERT_NE(texture, nullptr);
        // A zero name would mean the placeholder, which the null check before it lets through.
        ASSERT_NE(texture->getName(), 0u) << i;
        EXPECT_TRUE(drawsAs(texture, RGBA{uint8_t(i * 6), 0, 0, 255})) << i;
        EXPECT_EQ(cache->getRequestState(paths[size_t(i)]), State::NONE);
    }
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 40>");
}

TEST_F(TextureCacheTest, ClearImageAsyncKeepsQueuedRequests)
{
    const std::string done = writeImage("done.png", 2, 2, kRed);
    const std::string held = writeImage("held.png", 2, 2, kRed);
    const std::string waiting = writeImage("waiting.png", 2, 2, kRed);
    cache->addImageAsync(done);
    ASSERT_TRUE(eventually([&] { return cache->getRequestState(done) == State::LOADED; }));
    g_gate.hold(held);
    cache->addImageAsync(held);
    // The count is 2 because the read of done.png was the first. Now one request is finished, one
    // is being read and one is waiting, so the call below meets all three situations.
    ASSERT_TRUE(eventually([&] { return g_gate.loaderReadCount() == 2; }));
    cache->addImageAsync(waiting);

    cache->clearImageAsync();
    // Only the finished image was dropped, so its key reads NONE. The requests still on their way
    // are kept and can be collected once the gate opens.
    EXPECT_EQ(cache->getRequestState(done), State::NONE);
    EXPECT_EQ(cache->getRequestState(held), State::QUEUED);
    EXPECT_EQ(cache->getRequestState(waiting), State::QUEUED);
    g_gate.letGo();
    EXPECT_NE(cache->addImage(waiting), nullptr);
    EXPECT_NE(cache->addImage(held), nullptr);
}

TEST_F(TextureCacheTest, DestructionWithRequestsPendingStopsAndJoinsTheThread)
{
    constexpr size_t kCount = 100;
    std::vector<std::string> paths;
    for (size_t i = 0; i < kCount; ++i) {
        // Starting at 1000 gives all names four digits, so key order equals index order and
        // paths[0] is first in both.
        paths.push_back(writeImage("pending-" + std::to_string(1000 + i) + ".png", 2, 2, kRed));
    }
    g_gate.hold(paths[0]);
    for (const std::string& path : paths) {
        cache->addImageAsync(path);
    }
    ASSERT_TRUE(eventually([&] { return g_gate.loaderReadCount() == 1; }));
    // The release below blocks this thread until the loader has ended, and the loader is inside
    // the held read, so another thread has to open the gate.
    std::thread release([] { g_gate.letGo(); });
    cache->release();  // returns only once the thread has been joined
    // Keeps TearDown from releasing the cache a second time.
    cache = nullptr;
    release.join();
    // Read after the join, so the number is final. With a pause of 10 ms per decoded file, the
    // full queue of 100 would have taken at least a second.
    const size_t reads = g_gate.loaderReadCount();
    // The thread stopped between files instead of decoding the whole queue
    // (each decoded file is followed by a 10 ms pause).
    EXPECT_LT(reads, kCount);
    // Nothing is read once the cache is gone, even with the file utilities gone.
    FileUtils::destroyInstance();
    EXPECT_EQ(g_gate.loaderReadCount(), reads);
}

TEST_F(TextureCacheTest, AfterWaitForQuitRequestsAreLoadedOnTheMainThread)
{
    const std::string first = writeImage("first.png", 2, 2, kRed);
    const std::string second = writeImage("second.png", 2, 2, kGreen);
    const std::string later = writeImage("later.png", 2, 2, kBlue);
    g_gate.hold(first);
    cache->addImageAsync(first);
    ASSERT_TRUE(eventually([&] { return g_gate.loaderReadCount() == 1; }));
    cache->addImageAsync(second);
    std::thread release([] { g_gate.letGo(); });
    cache->waitForQuit();
    release.join();
    // The thread has ended, so this count must not rise any more. The check near the end compares
    // against it to show that the later loads were made on the main thread.
    const size_t reads = g_gate.loaderReadCount();

    // Whether or not the thread reached it, the second key does not wait for
    // a thread that has ended.
    Texture2D* texture = cache->addImage(second);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(drawsAs(texture, kGreen));
    cache->addImageAsync(later);
    // Once the thread has quit, an asynchronous request leaves no state behind. The addImage call
    // that follows does the whole load itself.
    EXPECT_EQ(cache->getRequestState(later), State::NONE);
    texture = cache->addImage(later);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(drawsAs(texture, kBlue));
    EXPECT_EQ(g_gate.loaderReadCount(), reads);
    cache->waitForQuit();  // a second call is harmless
}

TEST_F(TextureCacheTest, CachedTextureInfo)
{
    EXPECT_EQ(cache->getCachedTextureInfo(), "TextureCache dumpDebugInfo: 0 textures, for 0 KB (0.00 MB)\n");
    const std::string path = writeImage("info.png", 64, 32, kRed);
    Texture2D* texture = cache->addImage(path);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->getPixelFormat(), PixelFormat::RGBA8888);
    // Adds a second reference so that the report shows rc=2, one for the cache and one for the
    // test.
    texture->retain();
    // 64 * 32 pixels at 4 bytes are 8192 bytes, or 8 KB. In megabytes that is 8 / 1024 = 0.0078,
    // printed with two decimals as 0.01.
    const std::string expected = "\"" + path + "\" rc=2 id=" + std::to_string(texture->getName()) +
                                 " 64 x 32 @ 32 bpp => 8 KB\n"
                                 "TextureCache dumpDebugInfo: 1 textures, for 8 KB (0.01 MB)\n";
    EXPECT_EQ(cache->getCachedTextureInfo(), expected);
    texture->release();
}

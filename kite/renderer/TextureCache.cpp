/*
 * Keeps a map from image key to texture and fills it on the main thread, either by decoding the
 * file on the spot or by taking an image a loading thread decoded earlier. A request from
 * addImageAsync sits in _requests as QUEUED until the loading loop marks it LOADED or FAILED;
 * addImage then takes it out and makes the texture. _requestMutex guards the request map and
 * _loaderRunning, while _textures needs no lock because the loading thread never touches it. The
 * map owns one reference to each texture it holds and gives it up when the entry goes.
 */
#include "kite/renderer/TextureCache.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/Texture2D.h"

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace kite {

namespace {

// Serves twice in the loading loop: as the poll interval while nothing is queued, because
// addImageAsync sends no wake-up, and as a rest after each decoded image. Thirty good files
// therefore spend about 300 ms in pauses alone.
constexpr auto kLoaderPause = std::chrono::milliseconds(10);

// A borrowed pointer: setCurrent takes no reference, so the owner has to set it to null before the
// cache dies.
TextureCache* g_current = nullptr;

// Names the file and, under the script diagnostics, the script line that
// asked for it.
void logCouldNotCreate(const std::string& key)
{
    cpp_log("error", "kite: Couldn't create texture for file:%s in TextureCache%s\n", logQuote(key).c_str(),
            scriptLocationSuffix().c_str());
}

} // namespace

TextureCache::TextureCache()
{
    _textures.max_load_factor(1.0f);
}

TextureCache::~TextureCache()
{
    // Must come first: the loading thread walks _requests and writes into the images freed below.
    // Once it is joined, the rest runs without the lock.
    waitForQuit();
    for (auto& entry : _textures) {
        entry.second->release();
    }
    _textures.clear();
    for (auto& entry : _requests) {
        freeRequest(entry.second.get());
    }
    _requests.clear();
}

TextureCache* TextureCache::getInstance()
{
    return g_current;
}

void TextureCache::setCurrent(TextureCache* cache)
{
    g_current = cache;
}

std::string TextureCache::getDescription() const
{
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "<TextureCache | Number of textures = %d>", int(_textures.size()));
    return buffer;
}

// The function-local static gives one address for all caches, which lets reloadTexture recognise a
// failed load by comparing pointers.
Texture2D* TextureCache::placeholderTexture()
{
    // Its one reference is never given up: it outlives every frame and cache.
    static Texture2D* placeholder = Texture2D::poolNew();
    return placeholder;
}

// The placeholder is not entered in _textures, so the next addImage for the key tries the file
// again.
Texture2D* TextureCache::loadFailed(const std::string& key)
{
    Texture2D* placeholder = placeholderTexture();
    logCouldNotCreate(key);
    return placeholder;
}

void TextureCache::freeRequest(Request* request)
{
    if (request->image != nullptr) {
        request->image->release();
        request->image = nullptr;
    }
}

// ---------------------------------------------------------------- loading thread

void TextureCache::addImageAsync(const std::string& key)
{
    // _textures can be read without the lock because only the main thread changes it. _quit is
    // never set back to false, so no request is accepted after waitForQuit.
    if (key.empty() || _quit.load() || _textures.count(key) != 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_requestMutex);
        if (_requests.count(key) != 0) {
            return;
        }
    }
    // The image is taken from the pool here, on the main thread, so that the loading thread only
    // has to fill it. Dropping the lock since the duplicate check is harmless, as no other thread
    // inserts requests.
    auto request = std::make_unique<Request>();
    request->image = Image::poolNew();
    if (request->image == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_requestMutex);
        _requests.emplace(key, std::move(request));
        if (_loadingThread == nullptr) {
            // Set before the thread starts; if the thread set it itself, waitForRequest could see
            // false too early and take the loader for ended.
            _loaderRunning = true;
            _loadingThread = std::make_unique<std::thread>(&TextureCache::loadingLoop, this);
        }
    }
}

void TextureCache::loadingLoop()
{
    std::vector<std::pair<std::string, Request*>> batch;
    while (!_quit.load()) {
        batch.clear();
        {
            // Only keys and raw pointers are collected, so the lock is not held while files are
            // decoded. The pointers stay valid because the main thread erases no request that is
            // still QUEUED while this loop runs.
            std::lock_guard<std::mutex> lock(_requestMutex);
            for (auto& entry : _requests) {
                if (entry.second->state.load() == int(RequestState::QUEUED)) {
                    batch.emplace_back(entry.first, entry.second.get());
                }
            }
        }
        if (batch.empty()) {
            std::unique_lock<std::mutex> lock(_requestMutex);
            _requestChanged.wait_for(lock, kLoaderPause, [this] { return _quit.load(); });
            continue;
        }
        for (auto& [key, request] : batch) {
            // Stop between files so that shutdown does not wait for the queue.
            if (_quit.load()) {
                break;
            }
            // Decoding runs unlocked; the QUEUED state is what keeps the main thread away from
            // this image.
            const bool loaded = request->image->initWithImageFullPath(key);
            if (!loaded) {
                cpp_log("error", "can not load %s\n", logQuote(key).c_str());
            }
            {
                // The request belongs to the main thread again from here on.
                std::lock_guard<std::mutex> lock(_requestMutex);
                request->state.store(int(loaded ? RequestState::LOADED : RequestState::FAILED));
            }
            // Wakes a main thread blocked in waitForRequest. From here on the request may already
            // be erased, so the loop must not use it again.
            _requestChanged.notify_all();
            if (loaded) {
                std::unique_lock<std::mutex> lock(_requestMutex);
                _requestChanged.wait_for(lock, kLoaderPause, [this] { return _quit.load(); });
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(_requestMutex);
        // Tells waitForRequest that requests still QUEUED will never be served; without it, that
        // wait would not end after a shutdown.
        _loaderRunning = false;
    }
    _requestChanged.notify_all();
}

bool TextureCache::waitForRequest(Request* request)
{
    std::unique_lock<std::mutex> lock(_requestMutex);
    _requestChanged.wait(lock, [&] {
        return request->state.load() != int(RequestState::QUEUED) || !_loaderRunning;
    });
    // False means the loader ended first, so the request's image was never filled and the caller
    // has to load the file itself.
    return request->state.load() != int(RequestState::QUEUED);
}

void TextureCache::waitForQuit()
{
    {
        // The flag is atomic, but storing it under the mutex keeps a waiter from missing the
        // notification between testing its predicate and going to sleep.
        std::lock_guard<std::mutex> lock(_requestMutex);
        _quit.store(true);
    }
    _requestChanged.notify_all();
    // After the join the thread is no longer joinable, so a second call, such as the destructor's,
    // passes through.
    if (_loadingThread != nullptr && _loadingThread->joinable()) {
        _loadingThread->join();
    }
}

void TextureCache::clearImageAsync()
{
    std::lock_guard<std::mutex> lock(_requestMutex);
    for (auto it = _requests.begin(); it != _requests.end();) {
        // Queued requests are skipped because the loading loop may hold raw pointers to them in
        // its batch.
        if (it->second->state.load() != int(RequestState::QUEUED)) {
            freeRequest(it->second.get());
            it = _requests.erase(it);
        } else {
            ++it;
        }
    }
}

TextureCache::RequestState TextureCache::getRequestState(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(_requestMutex);
    auto it = _requests.find(key);
    return it == _requests.end() ? RequestState::NONE : RequestState(it->second->state.load());
}

// ---------------------------------------------------------------- textures

Texture2D* TextureCache::addImage(const std::string& key)
{
    if (key.empty()) {
        return nullptr;
    }
    auto cached = _textures.find(key);
    if (cached != _textures.end()) {
        return cached->second;
    }

    // An image the loading thread decoded for this key, waiting for it while
    // it is still queued. A request the thread never served (it has ended)
    // and a failed one are loaded here instead.
    Image* image = nullptr;
    Request* pending = nullptr;
    {
        std::lock_guard<std::mutex> lock(_requestMutex);
        auto it = _requests.find(key);
        if (it != _requests.end()) {
            pending = it->second.get();
        }
    }
    if (pending != nullptr) {
        // The request stays in the map while the loading thread may still
        // collect it; only the main thread erases requests.
        const bool served = waitForRequest(pending);
        std::unique_ptr<Request> request;
        {
            std::lock_guard<std::mutex> lock(_requestMutex);
            // Looked up again because the lock was released during the wait; the entry is still
            // there, since only this thread erases requests.
            auto it = _requests.find(key);
            request = std::move(it->second);
            _requests.erase(it);
        }
        if (served && request->state.load() == int(RequestState::LOADED)) {
            // The swap leaves null in the request, so freeRequest below does not release the image
            // now used for the texture.
            std::swap(image, request->image);
        }
        freeRequest(request.get());
    }

    // Reached without an image when there was no request, when it failed, or when the loader ended
    // before serving it.
    if (image == nullptr) {
        image = Image::poolNew();
        if (image == nullptr) {
            return loadFailed(key);
        }
        if (!image->initWithImageFile(key)) {
            image->release();
            return loadFailed(key);
        }
    }

    if (image->getWidth() > kLargeImageSide || image->getHeight() > kLargeImageSide) {
        cpp_log("error", "image size > 1136 : %s\n", logQuote(key).c_str());
    }

    Texture2D* texture = Texture2D::poolNew();
    if (texture != nullptr && texture->initWithImage(image)) {
        // The map takes over the reference from poolNew. The returned pointer is borrowed, so a
        // caller that keeps the texture must retain it.
        _textures.emplace(key, texture);
        image->release();
        return texture;
    }
    // The texture is null here when the pool gave none, otherwise it is one whose initWithImage
    // failed.
    KT_SAFE_RELEASE(texture);
    image->release();
    return loadFailed(key);
}

// The image stays the caller's: it is read but not released here, unlike the image addImage(key)
// obtains itself.
Texture2D* TextureCache::addImage(Image* image, const std::string& key)
{
    if (image == nullptr) {
        cpp_log("error", "TextureCache: image MUST not be nil with key[%s]\n", logQuote(key).c_str());
        return nullptr;
    }
    auto cached = _textures.find(key);
    if (cached != _textures.end()) {
        return cached->second;
    }
    Texture2D* texture = Texture2D::poolNew();
    if (texture == nullptr || !texture->initWithImage(image)) {
        KT_SAFE_RELEASE(texture);
        return loadFailed(key);
    }
    _textures.emplace(key, texture);
    // This extra reference, handed to the autorelease pool, keeps a new texture alive and its
    // count above one until the pool drains, so removeUnusedTextures spares it until then.
    texture->retain();
    texture->autorelease();
    return texture;
}

bool TextureCache::reloadTexture(const std::string& key)
{
    if (key.empty()) {
        return false;
    }
    auto cached = _textures.find(key);
    if (cached == _textures.end()) {
        Texture2D* texture = addImage(key);
        // addImage reports a failed load with the placeholder rather than null, so both have to be
        // ruled out.
        return texture != nullptr && texture != placeholderTexture();
    }
    Image* image = Image::poolNew();
    if (image == nullptr) {
        return false;
    }
    bool reloaded = false;
    if (image->initWithImageFile(key)) {
        // The same Texture2D object is filled again, so everyone holding the pointer sees the new
        // pixels. If the file cannot be decoded, the cached texture is left untouched.
        reloaded = cached->second->initWithImage(image);
    }
    image->release();
    return reloaded;
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const
{
    auto it = _textures.find(key);
    return it != _textures.end() ? it->second : nullptr;
}

// Holders that retained a texture keep it, but the next addImage for its key makes a second one.
// The kSharedSourceKey entry goes as well.
void TextureCache::removeAllTextures()
{
    for (auto& entry : _textures) {
        entry.second->release();
    }
    _textures.clear();
}

void TextureCache::removeUnusedTextures()
{
    for (auto it = _textures.begin(); it != _textures.end();) {
        // A count of one means the map's own reference is the only one left.
        if (it->second->getReferenceCount() == 1 && it->first != kSharedSourceKey) {
            it->second->release();
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
}

// Searches by pointer, so the cost grows with the cache, and kSharedSourceKey gets no exemption
// here.
void TextureCache::removeTexture(Texture2D* texture)
{
    if (texture == nullptr) {
        return;
    }
    for (auto it = _textures.begin(); it != _textures.end(); ++it) {
        if (it->second == texture) {
            texture->release();
            _textures.erase(it);
            return;
        }
    }
}

void TextureCache::removeTextureForKey(const std::string& key)
{
    if (key == kSharedSourceKey) {
        return;
    }
    auto it = _textures.find(key);
    if (it != _textures.end()) {
        it->second->release();
        _textures.erase(it);
    }
}

std::string TextureCache::getCachedTextureInfo() const
{
    std::string info;
    char line[4096];
    unsigned long totalBytes = 0;
    for (const auto& entry : _textures) {
        const Texture2D* texture = entry.second;
        const unsigned long wide = static_cast<unsigned long>(texture->getPixelsWide());
        const unsigned long high = static_cast<unsigned long>(texture->getPixelsHigh());
        const unsigned long bpp = texture->getBitsPerPixelForFormat();
        // Multiplies before dividing so that formats under 8 bits per pixel keep their bytes: 3 x
        // 3 at 4 bpp is 36 / 8 = 4.
        const unsigned long bytes = wide * high * bpp / 8;
        totalBytes += bytes;
        std::snprintf(line, sizeof(line), "\"%s\" rc=%lu id=%lu %lu x %lu @ %ld bpp => %lu KB\n",
                      entry.first.c_str(), static_cast<unsigned long>(texture->getReferenceCount()),
                      static_cast<unsigned long>(texture->getName()), wide, high, static_cast<long>(bpp),
                      bytes / 1024);
        info += line;
    }
    // The total is summed in bytes and divided once, so it can exceed the sum of the lines: two
    // textures of 6000 bytes show 5 KB each but 11 KB together.
    std::snprintf(line, sizeof(line), "TextureCache dumpDebugInfo: %ld textures, for %lu KB (%.2f MB)\n",
                  static_cast<long>(_textures.size()), totalBytes / 1024, double(totalBytes) / (1024.0 * 1024.0));
    info += line;
    return info;
}

} // namespace kite

#pragma once
// One texture per image key, shared by everything that names the same file.
// Files are decoded at once on the main thread, or ahead of time on one
// loading thread whose decoded images the main thread collects when it asks
// for the texture (addImage). A file that cannot be loaded gives one shared
// placeholder texture (no GL name, 0 x 0) and a log line.
//
// Every public operation belongs to the main thread (the GL thread). The
// loading thread only reads files and decodes images; it never touches GL,
// the texture map or the pools' objects other than the images it was handed.

#include "kite/foundation/Ref.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace kite {

class Image;
class Texture2D;

class TextureCache : public Ref {
public:
    // The key that removeUnusedTextures and removeTextureForKey never remove.
    static constexpr const char* kSharedSourceKey = "SharedSource.png";
    // Images wider or taller than this are logged (and still loaded).
    static constexpr int kLargeImageSide = 1136;

    // States of an asynchronous request.
    enum class RequestState : int {
        NONE = 0,    // no request under the key
        FAILED = 1,
        QUEUED = 2,  // waiting for the loading thread
        LOADED = 3,
    };

    // An empty cache without a loading thread.
    TextureCache();
    // Stops and joins the loading thread, then releases every cached texture
    // and every request's image.
    ~TextureCache() override;

    // The engine's cache: the one its owner (the director) made current;
    // null while none is. Not owned here.
    static TextureCache* getInstance();
    static void setCurrent(TextureCache* cache);

    // "<TextureCache | Number of textures = %d>"
    std::string getDescription() const;

    // The texture for the key: the cached one, one made from an image the
    // loading thread decoded (waiting for it while it is still queued), or
    // one loaded now. A key that cannot be loaded gives the placeholder
    // (not cached). Null only for an empty key.
    Texture2D* addImage(const std::string& key);
    // A texture made from a decoded image and cached under the key; the
    // cached one when the key is taken. Null for a null image; the
    // placeholder when the texture cannot be made.
    Texture2D* addImage(Image* image, const std::string& key);
    // Queues the file for the loading thread (starting it on first use).
    // Nothing happens for a cached key, a key already requested, or after
    // waitForQuit (such keys are loaded when addImage asks for them).
    void addImageAsync(const std::string& key);

    // Decodes the file again into the cached texture (same GL name); a key
    // without a texture is loaded with addImage. True when a texture results.
    bool reloadTexture(const std::string& key);

    // The texture cached under exactly this key, or null.
    Texture2D* getTextureForKey(const std::string& key) const;

    void removeAllTextures();
    // Removes the textures only the cache holds, except kSharedSourceKey's.
    void removeUnusedTextures();
    // Removes the first entry holding the texture; null does nothing.
    void removeTexture(Texture2D* texture);
    // Removes the key's entry; kSharedSourceKey is never removed.
    void removeTextureForKey(const std::string& key);

    // Drops every request that is loaded or failed (its image goes back to
    // the pool); queued requests stay.
    void clearImageAsync();

    // Tells the loading thread to end and joins it. Call before the file
    // utilities go away. Later requests are loaded on the main thread.
    void waitForQuit();

    // One line per cached texture, then a summary line.
    std::string getCachedTextureInfo() const;

    // The state of the asynchronous request under the key (NONE when there
    // is none).
    RequestState getRequestState(const std::string& key) const;

    // The process-wide placeholder, made on first use and kept for the life
    // of the process.
    static Texture2D* placeholderTexture();

private:
    struct Request {
        std::atomic<int> state{int(RequestState::QUEUED)};
        Image* image = nullptr;
    };

    void loadingLoop();
    // Waits until the request leaves the queued state or the loading thread
    // has ended; true when the loading thread finished with it.
    bool waitForRequest(Request* request);
    void freeRequest(Request* request);
    Texture2D* loadFailed(const std::string& key);

    std::unique_ptr<std::thread> _loadingThread;
    std::map<std::string, std::unique_ptr<Request>> _requests;
    mutable std::mutex _requestMutex;
    std::condition_variable _requestChanged;
    std::atomic<bool> _quit{false};
    // True from the thread's start until it has left its loop for good.
    bool _loaderRunning = false;
    std::unordered_map<std::string, Texture2D*> _textures;
};

} // namespace kite

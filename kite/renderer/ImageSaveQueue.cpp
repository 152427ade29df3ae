#include "kite/renderer/ImageSaveQueue.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/RegularFile.h"
#include "kite/renderer/Image.h"

#include <cerrno>
#include <cstdio>
#include <new>

namespace kite {

namespace {

// Where the encoder's stream goes: into memory, and nowhere once the queue is
// cut (the write fails, and with it the encoding).
struct EncodeSink {
    std::string* out;
    const std::atomic<bool>* cut;
};

ssize_t sinkWrite(void* cookie, const char* bytes, size_t size)
{
    auto* sink = static_cast<EncodeSink*>(cookie);
    if (sink->cut->load()) {
        errno = ECANCELED;
        return -1;
    }
    try {
        sink->out->append(bytes, size);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

// PNG when the name contains ".png", else JPEG; RGB rows either way.
bool encode(const SavedPixels& pixels, bool png, const std::atomic<bool>& cut, std::string& out)
{
    out.clear();
    EncodeSink sink{&out, &cut};
    cookie_io_functions_t io{};
    io.write = sinkWrite;
    FILE* file = ::fopencookie(&sink, "w", io);
    if (file == nullptr) {
        return false;
    }
    const bool written = Image::writePixels(file, pixels.rgba.data(), size_t(pixels.width), size_t(pixels.height),
                                            true, false, png, true);
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return written && flushed && closed;
}

} // namespace

ImageSaveQueue& ImageSaveQueue::instance()
{
    // Never destroyed: the worker is joined before the process ends.
    static auto* queue = new ImageSaveQueue();
    return *queue;
}

void ImageSaveQueue::hold(const SavedPixels* pixels)
{
    if (_holders[pixels]++ == 0) {
        _bytes += pixels->rgba.size();
    }
}

void ImageSaveQueue::letGo(const SavedPixels* pixels)
{
    auto it = _holders.find(pixels);
    if (it != _holders.end() && --it->second == 0) {
        _bytes -= pixels->rgba.size();
        _holders.erase(it);
    }
}

void ImageSaveQueue::push(std::shared_ptr<const SavedPixels> pixels, const std::string& path,
                          const std::string& confinedTo, const char* what)
{
    if (pixels == nullptr) {
        return;
    }
    std::unique_lock<std::mutex> lock(_mutex);
    // Memory is bounded: past the bound the frame waits for the worker (the
    // worker runs whenever pixels are held).
    if (_holders.count(pixels.get()) == 0) {
        _changed.wait(lock, [&] { return _bytes == 0 || _bytes + pixels->rgba.size() <= kMaxQueuedBytes; });
    }
    // A save not started yet whose file this one replaces anyway.
    for (auto it = _jobs.begin(); it != _jobs.end(); ++it) {
        if (it->path == path) {
            letGo(it->pixels.get());
            _jobs.erase(it);
            break;
        }
    }
    hold(pixels.get());
    _jobs.push_back(Job{std::move(pixels), path, confinedTo, what});
    if (!_running) {
        joinFinished(lock);
        _running = true;
        _worker = std::thread([this] { run(); });
    }
}

void ImageSaveQueue::run()
{
    ReplacementBatch batch;
    // The last encoding, for the saves of the same pixels after it.
    std::shared_ptr<const SavedPixels> encodedPixels;
    bool encodedPng = false;
    std::string encoded;

    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        if (_jobs.empty() || _cut.load()) {
            // Nothing more for now: what the batch holds is synced and renamed.
            lock.unlock();
            batch.commit();
            lock.lock();
            if (_jobs.empty() || _cut.load()) {
                break;
            }
            continue;
        }
        Job job = std::move(_jobs.front());
        _jobs.pop_front();
        _writing = 1;
        lock.unlock();

        const bool png = job.path.find(".png") != std::string::npos;
        if (encodedPixels != job.pixels || encodedPng != png) {
            encodedPixels.reset();
            if (encode(*job.pixels, png, _cut, encoded)) {
                encodedPixels = job.pixels;
                encodedPng = png;
            }
        }
        bool abandoned = false;
        if (encodedPixels != nullptr) {
            auto out = std::make_unique<FileReplacement>(job.path, job.what, 0644, FileReplacement::Mode::REPLACE,
                                                         job.confinedTo);
            if (out->write(encoded.data(), encoded.size())) {
                batch.add(std::move(out));
            }
        } else if (_cut.load()) {
            abandoned = true;
        } else {
            cpp_log("error", "%s: %s could not be encoded\n", job.what, logQuote(job.path).c_str());
        }

        lock.lock();
        _abandoned += abandoned ? 1 : 0;
        _writing = 0;
        letGo(job.pixels.get());
        job.pixels.reset();
        _changed.notify_all();
    }
    _running = false;
    _changed.notify_all();
}

void ImageSaveQueue::joinFinished(std::unique_lock<std::mutex>& lock)
{
    // The worker only returns after it said it stopped; it takes the lock
    // no more.
    (void)lock;
    if (!_running && _worker.joinable()) {
        _worker.join();
    }
}

bool ImageSaveQueue::waitUntilWritten(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(_mutex);
    const auto idle = [this] { return !_running; };
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        _changed.wait(lock, idle);
    } else if (!_changed.wait_until(lock, deadline, idle)) {
        return false;
    }
    joinFinished(lock);
    return true;
}

size_t ImageSaveQueue::cut()
{
    std::unique_lock<std::mutex> lock(_mutex);
    size_t dropped = _jobs.size();
    for (const Job& job : _jobs) {
        letGo(job.pixels.get());
    }
    _jobs.clear();
    if (_running) {
        _cut.store(true);
        _changed.wait(lock, [this] { return !_running; });
        _cut.store(false);
    }
    joinFinished(lock);
    dropped += _abandoned;
    _abandoned = 0;
    lock.unlock();
    if (dropped > 0) {
        cpp_log("error", "%zu image saves not written: the run ended first\n", dropped);
    }
    return dropped;
}

size_t ImageSaveQueue::pendingCount() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _jobs.size() + _writing;
}

} // namespace kite

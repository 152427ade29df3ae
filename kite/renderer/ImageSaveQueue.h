#pragma once
// Saves of pixels read back from the GPU, encoded and written by a worker
// thread, so that no frame waits on the encoder or the disk. The pixels are
// read on the main thread (only it calls GL) and handed over here; the worker
// encodes them (PNG when the name contains ".png", else JPEG; RGB either way)
// and replaces each file as FileReplacement does, in a ReplacementBatch: the
// files written while the queue is busy are synced together, and the batch
// is committed whenever the queue runs dry. A target holds its old bytes or
// its whole new ones, never a part.
//
// Saves are written in the order queued. A save not yet started is dropped
// when a later one to the same path is queued (that one replaces the file
// anyway). Saves of the same pixels share them and one encoding. While more
// than kMaxQueuedBytes of distinct pixels wait, a new save waits for the
// worker before it is queued.
//
// The worker thread runs only while there is work: it ends once the queue is
// empty and its batch committed. Before the process ends, waitUntilWritten()
// (and, when the run must end sooner, cut()) leave no worker running.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kite {

// RGBA8888 rows, top row first.
struct SavedPixels {
    std::vector<unsigned char> rgba;
    int width = 0;
    int height = 0;
};

class ImageSaveQueue {
public:
    static constexpr size_t kMaxQueuedBytes = size_t(256) << 20;

    // The process's queue (never destroyed).
    static ImageSaveQueue& instance();

    // Queues the save of `pixels` to `path`, which must lie inside the
    // directory `confinedTo` (reached beneath it, missing directories made);
    // `what` begins the lines logged when it cannot be written.
    void push(std::shared_ptr<const SavedPixels> pixels, const std::string& path, const std::string& confinedTo,
              const char* what);

    // Waits until every save queued is written and synced (true) or the
    // deadline passes (false, the worker still at it).
    bool waitUntilWritten(std::chrono::steady_clock::time_point deadline);
    bool waitUntilWritten() { return waitUntilWritten(std::chrono::steady_clock::time_point::max()); }
    // Ends the work at once: the saves not yet started are dropped (one
    // logged line counts them), the one being encoded is abandoned (its
    // target untouched), the files already written are renamed and synced,
    // and the worker is joined. The number of saves dropped.
    size_t cut();

    // Saves queued or being written.
    size_t pendingCount() const;

    ImageSaveQueue(const ImageSaveQueue&) = delete;
    ImageSaveQueue& operator=(const ImageSaveQueue&) = delete;

private:
    struct Job {
        std::shared_ptr<const SavedPixels> pixels;
        std::string path;
        std::string confinedTo;
        const char* what;
    };

    ImageSaveQueue() = default;
    void run();
    // Joins a worker that has finished (under the lock, not running).
    void joinFinished(std::unique_lock<std::mutex>& lock);
    // Counts the pixels of a job queued or let go (once per distinct buffer).
    void hold(const SavedPixels* pixels);
    void letGo(const SavedPixels* pixels);

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<Job> _jobs;
    std::unordered_map<const SavedPixels*, size_t> _holders;
    size_t _bytes = 0;  // of the distinct pixels held
    bool _running = false;  // the worker's loop has not returned
    size_t _writing = 0;    // a job taken from the queue and not yet done
    size_t _abandoned = 0;  // saves the worker gave up on when cut
    std::atomic<bool> _cut{false};  // also read by the encoder's output
    std::thread _worker;
};

} // namespace kite

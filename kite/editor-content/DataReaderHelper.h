#pragma once
// Reads editor armature files (JSON) into the armature data model, either at
// once on the calling thread (the data go straight to the data manager) or on
// a loading thread of its own (the data are parked in the file's record for
// the main thread to adopt).
//
// The file: a top-level "content_scale" (multiplying every bone, frame and
// skin position), "armature_data" (armatures of bones with their displays),
// "animation_data" (movements of per-bone key frames), "texture_data"
// (texture parts with contours) and "config_file_path" (the sprite sheets
// beside the file). Values are typed strictly (DictionaryHelper): a missing
// or mistyped key takes its default, and a file is never rejected for its
// content. Each armature's "version" sets the data version that the bones
// and, after all armatures, the animations are read under: below 0.3 key
// frames are placed by their durations and a closing frame is added, below
// 1.0 the skews of consecutive frames are made continuous, from 1.1 on
// colours are read.
//
// A file that cannot be read, is larger than kMaxArmatureFileBytes (checked
// before reading) or does not parse (syntax, nesting, container length)
// yields nothing, with one error naming the file, the reason and, for a
// parse failure, the byte offset. The loading thread and the request queue are
// process-wide; the loading thread starts with the first background request
// and runs until the reader is destroyed (purge), which joins it. Requests
// still queued then wait for the next thread.

#include "kite/foundation/Ref.h"

#include <cstddef>
#include <string>

namespace kitestudio {

struct ArmatureFileInfo;

// The largest armature file read (after any gzip unwrapping).
inline constexpr size_t kMaxArmatureFileBytes = 32u * 1024u * 1024u;

// The reading context of one file.
struct DataInfo {
    float contentScale = 1.0f;
    std::string filename;      // the configuration path as the caller gave it
    std::string baseFilePath;  // filename up to and including its last '/'
    float dataVersion = 0.0f;  // set by each armature read
    ArmatureFileInfo* fileInfo = nullptr;  // background reads: the record receiving the results
};

class DataReaderHelper : public kite::Ref {
public:
    // Created on first use.
    static DataReaderHelper* getInstance();
    // Releases (destroys) the reader, which ends and joins the loading
    // thread; nothing when there is none.
    static void purge();
    // Frees every request still queued, without reading it. The data manager
    // does this when it ends, after purge, so that no later thread writes into
    // its records.
    static void dropQueuedRequests();

    ~DataReaderHelper() override;

    // Reads the file now and stores what it holds in the data manager; the
    // sprite sheets only while the manager's autoLoadSpriteFile is on. Always
    // true (a missing or unparsable file adds nothing).
    bool addDataFromFile(const std::string& filePath);
    // Queues the file for the loading thread, starting the thread when none
    // runs; returns at once. The thread fills the record's pending lists and
    // then sets its state to PARSED, whatever the outcome.
    void addDataFromFileAsync(const std::string& filePath, ArmatureFileInfo* fileInfo);
    // Starts the loading thread when none runs, so that queued requests are
    // read (a synchronous wait on a queued file relies on it).
    void ensureLoadingThread();

private:
    DataReaderHelper() = default;
};

} // namespace kitestudio

/*
 * Turns armature JSON files into pooled armature, animation and texture data. A synchronous read
 * parses on the caller's thread and hands each object straight to the data manager; an
 * asynchronous one queues a request that a single background thread parses into the request's
 * record, which is then marked as parsed. A DataInfo travels through the decoders carrying the
 * base directory, the content scale and the data version, so the scale has to be read first and
 * armatures before animations. The decoders return objects the caller must release or pass on, and
 * return null when the pool gives none.
 */
#include "kite/editor-content/DataReaderHelper.h"

#include "kite/editor-content/ArmatureDataManager.h"
#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/editor-content/DictionaryHelper.h"
#include "kite/editor-content/EditorJson.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <list>
#include <mutex>
#include <thread>

namespace kitestudio {

namespace {

// Data versions at which the file's rules change.
constexpr float kVersionDuration = 0.3f;      // below: frames placed by duration
constexpr float kVersionChangeRotation = 1.0f;  // below: skews made continuous
constexpr float kVersionColorReading = 1.1f;  // from: colours read

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// ---- process-wide state of the loading thread ----------------------------------------
// Never destroyed: a thread still running while the program ends must not
// find them gone.

struct LoadingState {
    std::mutex queueMutex;
    std::list<DataInfo*> queue;  // guarded by queueMutex
    // Checked by the loading thread without the mutex. The reader's destructor raises it, and it
    // is lowered again before a new thread starts.
    std::atomic<bool> quit{false};
    std::thread* thread = nullptr;  // main thread only
};

// The first call builds the state. C++ initialises a static local once even when threads race to
// it, so the main thread and the loading thread share one object.
LoadingState& loading()
{
    static auto* state = new LoadingState();
    return *state;
}

// The shared reader, held by its creation reference. It has no lock, so getInstance and purge
// belong on one thread.
DataReaderHelper* s_reader = nullptr;

DictionaryHelper& dict()
{
    return *DictionaryHelper::getInstance();
}

// Keeps the trailing slash so that a file name can be appended directly: "ui/hero.json" gives
// "ui/", while "hero.json" gives an empty string. Only a forward slash counts as a separator.
std::string baseDirectory(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A missing key becomes an empty string. The null check is needed because building a std::string
// from a null pointer is undefined.
std::string stringValue(const rapidjson::Value& json, const char* key)
{
    const char* text = dict().getStringValue(json, key, nullptr);
    return text != nullptr ? std::string(text) : std::string();
}

// Frame indexes and durations are held within +-kMaxFrames (over three days
// at 60 frames a second), so the sums and differences the tweens take of
// them stay far inside int.
constexpr int kMaxFrames = 1 << 24;

// A frame count kept as float, cut to an integer and held within the cap.
int frameIndexOf(float duration)
{
    // The tests are written negated so that NaN, which fails every comparison, ends here instead
    // of reaching the cast. Converting a NaN or an out-of-range float to int is undefined, so both
    // bounds must be checked first.
    if (!(duration > static_cast<float>(-kMaxFrames))) {
        return -kMaxFrames;
    }
    if (!(duration < static_cast<float>(kMaxFrames))) {
        return kMaxFrames;
    }
    // Cuts toward zero: 12.9 becomes 12 and -12.9 becomes -12.
    return static_cast<int>(duration);
}

// The default is clamped as well as the file's value. low must not exceed high, or std::clamp is
// undefined.
int boundedInt(const rapidjson::Value& json, const char* key, int def, int low, int high)
{
    return std::clamp(dict().getIntValue(json, key, def), low, high);
}

int framesValue(const rapidjson::Value& json, const char* key, int def)
{
    return boundedInt(json, key, def, -kMaxFrames, kMaxFrames);
}

// ---- decoding -----------------------------------------------------------------------

void decodeNode(BaseData* node, const rapidjson::Value& json, const DataInfo& info)
{
    // Only the position is multiplied by the content scale; skews are angles and scales are
    // ratios, so they are taken as they stand. The caller must have filled in contentScale and
    // dataVersion.
    node->x = dict().getFloatValue(json, "x", 0.0f) * info.contentScale;
    node->y = dict().getFloatValue(json, "y", 0.0f) * info.contentScale;
    node->zOrder = boundedInt(json, "z", 0, -kMaxFrames, kMaxFrames);  // bone and tween orders are added
    node->skewX = dict().getFloatValue(json, "kX", 0.0f);
    node->skewY = dict().getFloatValue(json, "kY", 0.0f);
    node->scaleX = dict().getFloatValue(json, "cX", 1.0f);
    node->scaleY = dict().getFloatValue(json, "cY", 1.0f);

    // Without a colour object, or below version 1.1, the node's colour fields and hasColor are
    // left untouched. When colour is read, a missing channel counts as 255 and an outside value is
    // clamped, so 300 becomes 255 and -5 becomes 0.
    if (info.dataVersion >= kVersionColorReading && dict().checkObjectExist(json, "color")) {
        const rapidjson::Value& color = dict().getSubDictionary(json, "color");
        node->a = boundedInt(color, "a", 255, 0, 255);
        node->r = boundedInt(color, "r", 255, 0, 255);
        node->g = boundedInt(color, "g", 255, 0, 255);
        node->b = boundedInt(color, "b", 255, 0, 255);
        node->hasColor = true;
    }
}

// The number in "displayType" picks the class of the object, and a missing number counts as 0, a
// sprite. The caller receives the creation reference and must release it.
DisplayData* decodeBoneDisplay(const rapidjson::Value& json, const DataInfo& info)
{
    const int displayType = dict().getIntValue(json, "displayType", 0);
    DisplayData* display = nullptr;
    switch (displayType) {
    case 0: {
        SpriteDisplayData* sprite = SpriteDisplayData::createFromPool();
        if (sprite == nullptr) {
            return nullptr;
        }
        sprite->displayName = stringValue(json, "name");
        // The skin is the first element of "skin_data"; an empty array or a
        // value that is no array leaves the skin at its defaults.
        const rapidjson::Value& skin = dict().getSubDictionary(json, "skin_data", 0);
        if (!skin.IsNull()) {
            BaseData& skinData = sprite->skinData;
            skinData.x = dict().getFloatValue(skin, "x", 0.0f) * info.contentScale;
            skinData.y = dict().getFloatValue(skin, "y", 0.0f) * info.contentScale;
            skinData.scaleX = dict().getFloatValue(skin, "cX", 1.0f);
            skinData.scaleY = dict().getFloatValue(skin, "cY", 1.0f);
            skinData.skewX = dict().getFloatValue(skin, "kX", 0.0f);
            skinData.skewY = dict().getFloatValue(skin, "kY", 0.0f);
        }
        display = sprite;
        break;
    }
    case 1: {
        ArmatureDisplayData* armature = ArmatureDisplayData::createFromPool();
        if (armature == nullptr) {
            return nullptr;
        }
        armature->displayName = stringValue(json, "name");
        display = armature;
        break;
    }
    case 2: {
        ParticleDisplayData* particle = ParticleDisplayData::createFromPool();
        if (particle == nullptr) {
            return nullptr;
        }
        // The particle's name is a path to its file, found beside the armature file: with base
        // directory "ui/", "fire.plist" becomes "ui/fire.plist". With no plist the name is left as
        // the pool delivered it, not set to the bare directory.
        if (const char* plist = dict().getStringValue(json, "plist", nullptr)) {
            particle->displayName = info.baseFilePath + plist;
        }
        display = particle;
        break;
    }
    // An unknown type still yields an object, so the bone keeps an entry for it. Neither name nor
    // skin is read.
    default:
        display = SpriteDisplayData::createFromPool();
        if (display == nullptr) {
            return nullptr;
        }
        break;
    }
    // Stores the file's own number, so an unknown type such as 7 stays 7 although the object is a
    // sprite's.
    display->displayType = displayType;
    return display;
}

// Reads the bone's rest pose through decodeNode, then its displays in file order. The armature's
// version must already be in info, because it decides whether the bone's colour is read.
BoneData* decodeBone(const rapidjson::Value& json, const DataInfo& info)
{
    BoneData* bone = BoneData::createFromPool();
    if (bone == nullptr) {
        return nullptr;
    }
    decodeNode(bone, json, info);
    bone->name = stringValue(json, "name");
    bone->parentName = stringValue(json, "parent");

    const int count = dict().getArrayCount(json, "display_data", 0);
    bone->displayDataList.reserve(count);
    for (int i = 0; i < count; ++i) {
        DisplayData* display = decodeBoneDisplay(dict().getDictionaryFromArray(json, "display_data", i), info);
        if (display != nullptr) {
            // The add is followed by a release of the creation reference, so from here the bone's
            // list is what keeps the display alive. The other decoders hand over their children in
            // the same way.
            bone->addDisplayData(display);
            display->release();
        }
    }
    return bone;
}

// Takes info by non-const reference because it writes the file's data version there for the
// decoders that follow.
ArmatureData* decodeArmature(const rapidjson::Value& json, DataInfo& info)
{
    ArmatureData* armature = ArmatureData::createFromPool();
    if (armature == nullptr) {
        return nullptr;
    }
    armature->name = stringValue(json, "name");
    // A file without a version counts as 0.1, which lies below all three thresholds: frames are
    // placed by duration, skews are made continuous and colours are ignored.
    const float version = dict().getFloatValue(json, "version", 0.1f);
    armature->dataVersion = version;
    // Must come before the bones are decoded, since decodeNode checks it. The value outlives this
    // call: animations are read under the version of the last armature decoded from the file.
    info.dataVersion = version;

    const int count = dict().getArrayCount(json, "bone_data", 0);
    armature->boneDataByName.reserve(count);
    for (int i = 0; i < count; ++i) {
        BoneData* bone = decodeBone(dict().getDictionaryFromArray(json, "bone_data", i), info);
        if (bone != nullptr) {
            armature->addBoneData(bone);
            bone->release();
        }
    }
    return armature;
}

// Decodes one key frame. Below version 0.3 it gets only a duration and the caller must work out
// its index; from 0.3 on the index comes from the file and the duration is not read.
FrameData* decodeFrame(const rapidjson::Value& json, const DataInfo& info)
{
    FrameData* frame = FrameData::createFromPool();
    if (frame == nullptr) {
        return nullptr;
    }
    decodeNode(frame, json, info);

    frame->tweenEasing = dict().getIntValue(json, "twE", 0);
    frame->displayIndex = dict().getIntValue(json, "dI", 0);
    const int source = dict().getIntValue(json, "bd_src", 770);
    const int destination = dict().getIntValue(json, "bd_dst", 771);
    // Only the exact pair 1 and 771 is replaced by source-alpha blending. Every other pair,
    // including 1 with a different destination, goes through unchanged.
    if (source == 1 && destination == 771) {
        frame->blendFunc = {kite::blend::SRC_ALPHA, kite::blend::ONE_MINUS_SRC_ALPHA};
    } else {
        frame->blendFunc = {static_cast<uint32_t>(source), static_cast<uint32_t>(destination)};
    }
    frame->isTween = dict().getBooleanValue(json, "tweenFrame", true);

    if (info.dataVersion < kVersionDuration) {
        frame->duration = framesValue(json, "dr", 1);
    } else {
        frame->frameIndex = framesValue(json, "fi", 0);
    }

    const int paramCount = dict().getArrayCount(json, "twEP", 0);
    if (paramCount > 0) {
        // new[] leaves the floats unset, so the loop fills every slot, using 0 for an entry that
        // cannot be read. The frame keeps the raw pointer together with its count; with no
        // parameters neither field is touched.
        frame->easingParams = new float[static_cast<size_t>(paramCount)];
        for (int i = 0; i < paramCount; ++i) {
            frame->easingParams[i] = dict().getFloatValueFromArray(json, "twEP", i, 0.0f);
        }
        frame->easingParamCount = paramCount;
    }
    return frame;
}

// Frame i-1's skew moves by a whole turn when it lies more than half a turn
// from frame i's (already corrected) skew.
float continuousSkew(float previous, float next)
{
    // With previous 3.0 and next -3.0 the difference is -6.0, so previous becomes about -3.283 and
    // the step to next is 0.283 instead of nearly a full turn. With -3.0 and 3.0 it becomes 3.283.
    // At most one turn is applied, and a difference of exactly half a turn changes nothing.
    const float difference = next - previous;
    if (static_cast<double>(difference) < -kPi || static_cast<double>(difference) > kPi) {
        return difference < 0.0f ? static_cast<float>(static_cast<double>(previous) - kTwoPi)
                                 : static_cast<float>(static_cast<double>(previous) + kTwoPi);
    }
    return previous;
}

// Builds one bone's key frames for a movement in up to three passes: decode the frames, even out
// their skews below version 1.0, and add a closing frame below version 0.3.
MovementBoneData* decodeMovementBone(const rapidjson::Value& json, const DataInfo& info)
{
    MovementBoneData* movementBone = MovementBoneData::createFromPool();
    if (movementBone == nullptr) {
        return nullptr;
    }
    movementBone->delay = dict().getFloatValue(json, "dl", 0.0f);
    movementBone->name = stringValue(json, "name");

    const int count = dict().getArrayCount(json, "frame_data", 0);
    // Old files need one extra slot for the closing frame.
    movementBone->frameList.reserve(count + (info.dataVersion < kVersionDuration ? 1 : 0));
    for (int i = 0; i < count; ++i) {
        FrameData* frame = decodeFrame(dict().getDictionaryFromArray(json, "frame_data", i), info);
        if (frame == nullptr) {
            continue;
        }
        if (info.dataVersion < kVersionDuration) {
            // The running duration before this frame is its index. Starting from 0, durations 5, 3
            // and 4 put the frames at 0, 5 and 8 and leave a total of 12. The index must be taken
            // before the frame's own duration is added. The sum may pass the cap even though each
            // duration is within it, so it goes through frameIndexOf.
            frame->frameIndex = frameIndexOf(movementBone->duration);
            movementBone->duration += static_cast<float>(frame->duration);
        }
        movementBone->addFrameData(frame);
        frame->release();
    }

    kite::Vector<FrameData*>& frames = movementBone->frameList;
    if (info.dataVersion < kVersionChangeRotation) {
        // Runs from the end so that each frame is compared with a neighbour already corrected; the
        // last frame is the fixed point. Skews 3.0, -3.0, 3.0 become 3.0, 3.283, 3.0. The index is
        // signed, so an empty list starts at -1 and the loop does not run.
        for (ssize_t i = frames.size() - 1; i > 0; --i) {
            FrameData* next = frames.at(i);
            FrameData* previous = frames.at(i - 1);
            previous->skewX = continuousSkew(previous->skewX, next->skewX);
            previous->skewY = continuousSkew(previous->skewY, next->skewY);
        }
    }

    // In old files the last frame has a length but no frame marks where it ends. A copy of it
    // placed at the total duration supplies that end, at index 12 for durations 5, 3 and 4. An
    // empty list has nothing to copy.
    if (info.dataVersion < kVersionDuration && !frames.empty()) {
        FrameData* closing = FrameData::createFromPool();
        if (closing != nullptr) {
            closing->copy(frames.back());
            // Set after the copy, so that the total stands whatever index the copy brought along.
            closing->frameIndex = frameIndexOf(movementBone->duration);
            movementBone->addFrameData(closing);
            closing->release();
        }
    }
    return movementBone;
}

MovementData* decodeMovement(const rapidjson::Value& json, const DataInfo& info)
{
    MovementData* movement = MovementData::createFromPool();
    if (movement == nullptr) {
        return nullptr;
    }
    movement->loop = dict().getBooleanValue(json, "lp", true);
    movement->durationTween = framesValue(json, "drTW", 0);
    movement->durationTo = framesValue(json, "to", 0);
    movement->duration = framesValue(json, "dr", 0);
    // The scale counts only when the movement also states a duration; without "dr" it is 1 even if
    // "sc" is present.
    movement->scale = dict().checkObjectExist(json, "dr") ? dict().getFloatValue(json, "sc", 1.0f) : 1.0f;
    movement->tweenEasing = dict().getIntValue(json, "twE", 0);
    movement->name = stringValue(json, "name");

    const int count = dict().getArrayCount(json, "mov_bone_data", 0);
    movement->movementBoneDataByName.reserve(count);
    for (int i = 0; i < count; ++i) {
        MovementBoneData* movementBone =
            decodeMovementBone(dict().getDictionaryFromArray(json, "mov_bone_data", i), info);
        if (movementBone != nullptr) {
            movement->addMovementBoneData(movementBone);
            movementBone->release();
        }
    }
    return movement;
}

// Its movements depend on info.dataVersion for the placing of frames, the skews and the colours,
// so an armature must have been decoded with the same info beforehand.
AnimationData* decodeAnimation(const rapidjson::Value& json, const DataInfo& info)
{
    AnimationData* animation = AnimationData::createFromPool();
    if (animation == nullptr) {
        return nullptr;
    }
    animation->name = stringValue(json, "name");

    const int count = dict().getArrayCount(json, "mov_data", 0);
    animation->movementDataByName.reserve(count);
    animation->movementNames.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        MovementData* movement = decodeMovement(dict().getDictionaryFromArray(json, "mov_data", i), info);
        if (movement != nullptr) {
            animation->addMovement(movement);
            movement->release();
        }
    }
    return animation;
}

ContourData* decodeContour(const rapidjson::Value& json)
{
    ContourData* contour = ContourData::createFromPool();
    if (contour == nullptr) {
        return nullptr;
    }
    const int count = dict().getArrayCount(json, "vertex", 0);
    contour->vertexList.reserve(static_cast<size_t>(count));
    // Walks the array backwards, so vertices A, B, C are stored as C, B, A and the outline's
    // winding is reversed. A count of 0 starts at -1 and adds nothing. The coordinates are not
    // multiplied by the content scale.
    for (int i = count - 1; i >= 0; --i) {
        const rapidjson::Value& vertex = dict().getSubDictionary(json, "vertex", i);
        contour->addVertex(kite::Vec2(dict().getFloatValue(vertex, "x", 0.0f), dict().getFloatValue(vertex, "y", 0.0f)));
    }
    return contour;
}

// Takes no DataInfo: sizes, pivots and contours are independent of the content scale and the data
// version.
TextureData* decodeTexture(const rapidjson::Value& json)
{
    TextureData* texture = TextureData::createFromPool();
    if (texture == nullptr) {
        return nullptr;
    }
    texture->name = stringValue(json, "name");
    texture->width = dict().getFloatValue(json, "width", 0.0f);
    texture->height = dict().getFloatValue(json, "height", 0.0f);
    texture->pivotX = dict().getFloatValue(json, "pX", 0.0f);
    texture->pivotY = dict().getFloatValue(json, "pY", 0.0f);

    const int count = dict().getArrayCount(json, "contour_data", 0);
    texture->contourDataList.reserve(count);
    for (int i = 0; i < count; ++i) {
        ContourData* contour = decodeContour(dict().getDictionaryFromArray(json, "contour_data", i));
        if (contour != nullptr) {
            texture->addContourData(contour);
            contour->release();
        }
    }
    return texture;
}

// ---- one file -------------------------------------------------------------------------

// The file's text parsed into the document; false (after logging a parse
// failure) when there is nothing to read.
bool loadDocument(const DataInfo& info, rapidjson::Document& document)
{
    std::string text;
    std::string error;
    // The parse runs only if the read succeeded, and whichever step fails leaves its message in
    // error for the log line.
    if (!readEditorFile(info.filename, kMaxArmatureFileBytes, text, error) ||
        !parseEditorJson(text, document, error)) {
        cpp_log("error", "DataReaderHelper: armature file %s: %s\n", info.filename.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Reads the parsed file. Without a record (a synchronous read) each object
// goes to the data manager at once; with one, into its pending lists.
void readDocument(const rapidjson::Value& json, DataInfo& info)
{
    ArmatureFileInfo* record = info.fileInfo;
    // The manager is fetched only for a synchronous read. With a record it is not touched, so the
    // loading thread works on the record alone.
    ArmatureDataManager* manager = record == nullptr ? ArmatureDataManager::getInstance() : nullptr;
    if (record == nullptr && manager == nullptr) {
        return;
    }

    // Has to precede every decode, because positions are multiplied by it as they are read.
    info.contentScale = dict().getFloatValue(json, "content_scale", 1.0f);

    int count = dict().getArrayCount(json, "armature_data", 0);
    for (int i = 0; i < count; ++i) {
        ArmatureData* armature = decodeArmature(dict().getSubDictionary(json, "armature_data", i), info);
        if (armature == nullptr) {
            continue;
        }
        if (record != nullptr) {
            record->pendingArmatures.emplace_back(armature->name, armature);  // keeps the reference
        } else {
            // This path drops the creation reference after the add, while the record path keeps
            // it, so whoever empties the pending lists must release each object. Animations and
            // textures follow the same rule.
            manager->addArmatureData(armature->name, armature, info.filename);
            armature->release();
        }
    }

    // Comes after the armatures because frames are decoded by the version those left in info.
    count = dict().getArrayCount(json, "animation_data", 0);
    for (int i = 0; i < count; ++i) {
        AnimationData* animation = decodeAnimation(dict().getSubDictionary(json, "animation_data", i), info);
        if (animation == nullptr) {
            continue;
        }
        if (record != nullptr) {
            record->pendingAnimations.emplace_back(animation->name, animation);
        } else {
            manager->addAnimationData(animation->name, animation, info.filename);
            animation->release();
        }
    }

    count = dict().getArrayCount(json, "texture_data", 0);
    for (int i = 0; i < count; ++i) {
        TextureData* texture = decodeTexture(dict().getSubDictionary(json, "texture_data", i));
        if (texture == nullptr) {
            continue;
        }
        if (record != nullptr) {
            record->pendingTextures.emplace_back(texture->name, texture);
        } else {
            manager->addTextureData(texture->name, texture, info.filename);
            texture->release();
        }
    }

    // The auto-load setting is consulted here only for a synchronous read. With a record the
    // sprite file pairs are always noted, and nothing is loaded yet.
    if (record == nullptr && !manager->isAutoLoadSpriteFile()) {
        return;
    }
    count = dict().getArrayCount(json, "config_file_path", 0);
    for (int i = 0; i < count; ++i) {
        const char* path = dict().getStringValueFromArray(json, "config_file_path", i, nullptr);
        // An unreadable entry ends the list: pairs before it stay registered and those after it
        // are skipped.
        if (path == nullptr) {
            cpp_log("error", "load CONFIG_FILE_PATH error.\n");
            return;
        }
        std::string name = path;
        // The extension is replaced to name both files: with base directory "ui/", "hero0.plist"
        // gives "ui/hero0.plist" and "ui/hero0.png". A name without a dot is used whole.
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos) {
            name.erase(dot);
        }
        std::string plist = info.baseFilePath + name + ".plist";
        std::string image = info.baseFilePath + name + ".png";
        if (record != nullptr) {
            record->pendingSpriteFrames.emplace_back(std::move(plist), std::move(image));
        } else {
            manager->addSpriteFrameFromFile(plist, image, info.filename);
        }
    }
}

void readFile(DataInfo& info)
{
    // The document lives only for this call, so decoded data must not point into it; stringValue
    // copies text for that reason. A file that fails to load adds nothing.
    rapidjson::Document document;
    if (loadDocument(info, document)) {
        readDocument(document, info);
    }
}

// ---- the loading thread ----------------------------------------------------------------

void loadingThreadMain()
{
    LoadingState& state = loading();
    while (!state.quit.load(std::memory_order_acquire)) {
        std::list<DataInfo*> batch;
        {
            std::lock_guard<std::mutex> lock(state.queueMutex);
            // Takes the whole queue in one swap, so the lock is held only for a moment and adding
            // a request does not wait for a file to be parsed.
            batch.swap(state.queue);
        }
        if (batch.empty()) {
            // Checked again so that a stop request skips the last sleep. With no work the thread
            // polls once a millisecond or so.
            if (state.quit.load(std::memory_order_acquire)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // A batch once taken is finished even if quit is raised meanwhile, so the destructor's
        // join can last as long as the files left in it.
        for (DataInfo* info : batch) {
            // A file that cannot be read still has its record marked as parsed, with whatever
            // lists it holds, so a waiting reader is not left hanging.
            readFile(*info);
            // The hand-over: the pending lists are complete before the state says so.
            info->fileInfo->state.store(ArmatureFileInfo::PARSED, std::memory_order_release);
            // Only the request belongs to this thread. The record belongs to the caller and is not
            // touched here after the state is stored.
            delete info;
        }
    }
}

} // namespace

// ---- DataReaderHelper ---------------------------------------------------------------------

DataReaderHelper* DataReaderHelper::getInstance()
{
    // Created on demand, so a call after purge starts a fresh reader.
    if (s_reader == nullptr) {
        s_reader = new DataReaderHelper();
    }
    return s_reader;
}

void DataReaderHelper::purge()
{
    if (s_reader != nullptr) {
        DataReaderHelper* reader = s_reader;
        // Cleared before the release, so the pointer does not refer to an object being destroyed.
        // If this was the last reference, the release runs the destructor and waits for the
        // loading thread.
        s_reader = nullptr;
        reader->release();
    }
}

void DataReaderHelper::dropQueuedRequests()
{
    LoadingState& state = loading();
    std::list<DataInfo*> dropped;
    {
        std::lock_guard<std::mutex> lock(state.queueMutex);
        // Only requests still waiting are removed; a batch the thread has already swapped out goes
        // on. Deleting happens after the lock is gone, and the requests' records are left as they
        // are.
        dropped.swap(state.queue);
    }
    for (DataInfo* info : dropped) {
        delete info;
    }
}

DataReaderHelper::~DataReaderHelper()
{
    LoadingState& state = loading();
    // Must be raised before the join, or the thread would loop forever and the join would not
    // return.
    state.quit.store(true, std::memory_order_release);
    if (state.thread != nullptr) {
        state.thread->join();
        delete state.thread;
        // Null tells ensureLoadingThread to start a new thread. Requests left in the process-wide
        // queue stay there for that thread.
        state.thread = nullptr;
    }
    // purge has already cleared the pointer by now, and it could refer to a newer reader, so it is
    // reset only if it is still this one.
    if (s_reader == this) {
        s_reader = nullptr;
    }
}

bool DataReaderHelper::addDataFromFile(const std::string& filePath)
{
    // The request can live on the stack because the read finishes before the return. No record is
    // set, so the objects go to the manager.
    DataInfo info;
    info.filename = filePath;
    info.baseFilePath = baseDirectory(filePath);
    readFile(info);
    return true;
}

void DataReaderHelper::addDataFromFileAsync(const std::string& filePath, ArmatureFileInfo* fileInfo)
{
    // The loading thread writes the state through this pointer without checking it, so a request
    // without a record is turned away here.
    if (fileInfo == nullptr) {
        cpp_log("error", "DataReaderHelper::addDataFromFileAsync: no record for %s\n", filePath.c_str());
        return;
    }
    // Ownership passes to the queue; the loading thread deletes the request after reading it, or
    // dropQueuedRequests does. The record is only borrowed and must live until it is marked as
    // parsed.
    auto* info = new DataInfo();
    info->filename = filePath;
    info->baseFilePath = baseDirectory(filePath);
    info->fileInfo = fileInfo;

    ensureLoadingThread();
    LoadingState& state = loading();
    std::lock_guard<std::mutex> lock(state.queueMutex);
    state.queue.push_back(info);
}

void DataReaderHelper::ensureLoadingThread()
{
    LoadingState& state = loading();
    if (state.thread == nullptr) {
        // An earlier reader's destructor may have left quit raised. It has to be lowered before
        // the thread exists, or the new thread could leave its loop at the first check.
        state.quit.store(false, std::memory_order_release);
        state.thread = new std::thread(loadingThreadMain);
    }
}

} // namespace kitestudio

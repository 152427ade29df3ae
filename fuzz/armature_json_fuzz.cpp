// Fuzzes the armature file reader and what is built from it: bytes on disk
// through the depth-limited JSON parse and every section of the editor
// armature format into the data manager; then each armature read is built
// (bones, parent chains, displays) on a headless view, its movements played
// a few frames at a fixed step, and everything unloaded again.
#include "kite/director/Director.h"
#include "kite/editor-content/Armature.h"
#include "kite/editor-content/ArmatureAnimation.h"
#include "kite/editor-content/ArmatureDataManager.h"
#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/editor-content/DataReaderHelper.h"
#include "fuzz/FuzzSupport.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/view/GLView.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr size_t kMostArmatures = 4;  // built per input
constexpr size_t kMostMovements = 4;  // played per armature

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string path = [] {
        const std::string& d = kitefuzz::scratchDirectory("armature-fuzz");
        kite::FileUtilsLinux::registerFactory();
        kite::FileUtilsLinux::setBundleRoot(d);
        // A headless view: building an armature takes its GL program.
        kite::Director* director = kite::Director::getInstance();
        kite::GLView* view = kite::GLView::createWithRect("armature fuzz", kite::Rect(0, 0, 64, 64), 1.0f);
        if (view == nullptr) {
            std::abort();
        }
        director->setOpenGLView(view);
        return d + "/input.json";
    }();
    if (!kitefuzz::writeFile(path, data, size)) {
        return 0;
    }

    // A fresh manager reads without loading sprite sheets.
    kitestudio::ArmatureDataManager* manager = kitestudio::ArmatureDataManager::getInstance();
    kitestudio::DataReaderHelper::getInstance()->addDataFromFile(path);
    std::vector<std::string> names;
    for (const auto& entry : manager->getArmatureDatas()) {
        if (names.size() < kMostArmatures) {
            names.push_back(entry.first);
        }
    }
    for (const std::string& name : names) {
        kitestudio::Armature* armature = kitestudio::Armature::create(name);
        if (armature == nullptr) {
            continue;
        }
        kitestudio::ArmatureAnimation* animation = armature->getAnimation();
        const kitestudio::AnimationData* animationData = animation->getAnimationData();
        const size_t movements = animationData != nullptr ? animationData->movementNames.size() : 0;
        for (size_t i = 0; i < movements && i < kMostMovements; ++i) {
            animation->playWithIndex(static_cast<int>(i));
            for (int frame = 0; frame < 3; ++frame) {
                armature->update(kStep);
            }
            animation->gotoAndPlay(1);
            armature->update(kStep);
        }
        (void)armature->getBoundingBox();
    }
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    kitestudio::ArmatureDataManager::destroyInstance();
    cpp_log_take();
    return 0;
}

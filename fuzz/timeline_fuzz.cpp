// Fuzzes the timeline reader of layout files: bytes through the depth-limited
// JSON parse as an "animation" section, read into action objects bound to a
// small widget tree (action tags 0, 1, 5 and 9), whose built actions are then
// run over their whole length and whose nodes pose their widgets at a few
// times. The manager keeps the first input's timelines under its file name
// and drops the rest, as for any repeated name.
#include "kite/actions/CompositeActions.h"
#include "kite/editor-content/ActionManagerEx.h"
#include "kite/editor-content/ActionNode.h"
#include "kite/editor-content/ActionObject.h"
#include "kite/editor-content/DictionaryHelper.h"
#include "kite/editor-content/EditorJson.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/widgets/Widget.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    rapidjson::Document doc;
    std::string error;
    if (!kitestudio::parseEditorJson(std::string(reinterpret_cast<const char*>(data), size), doc, error)) {
        cpp_log_take();
        return 0;
    }

    kite::ui::Widget* root = kite::ui::Widget::create();
    root->setActionTag(1);
    kite::ui::Widget* parent = root;
    for (int tag : {0, 5, 9}) {
        kite::ui::Widget* child = kite::ui::Widget::create();
        child->setActionTag(tag);
        parent->addChild(child);
        parent = child;
    }

    kitestudio::ActionManagerEx::getInstance()->loadActionsFromDictionary("fuzz/timeline.json", doc, root);

    // The same reading, with the objects at hand this time.
    kitestudio::DictionaryHelper* dh = kitestudio::DictionaryHelper::getInstance();
    const int count = dh->getArrayCount(doc, "actionlist");
    for (int i = 0; i < count && i < 8; ++i) {
        auto* timeline = new kitestudio::ActionObject();
        timeline->loadFromDictionary(dh->getSubDictionary(doc, "actionlist", i), root);
        for (kitestudio::ActionNode* node : timeline->getActionNodes()) {
            kite::Node* target = node->getTargetNode();
            if (kite::Spawn* spawn = node->getSpawn(); spawn != nullptr && target != nullptr) {
                spawn->startWithTarget(target);
                for (float t : {0.0f, 0.3f, 0.7f, 1.0f}) {
                    spawn->update(t);
                }
                spawn->stop();
            }
            for (float time : {-1.0f, 0.0f, 0.25f, 1.0f, 3.5f}) {
                node->updateToTime(time);
            }
            node->isDone();
            (void)node->getFirstFrameIndex();
            (void)node->getLastFrameIndex();
        }
        timeline->release();
    }

    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    cpp_log_take();
    return 0;
}

/*
 * Turns the timeline list of a layout file into action objects and files them in a map that
 * getActionObjects searches later. Loading and lookup meet only through the key, the file name
 * without its folders, so a lookup must pass that short form.
 */
#include "kite/editor-content/ActionManagerEx.h"

#include "kite/editor-content/ActionObject.h"
#include "kite/editor-content/DictionaryHelper.h"
#include "kite/editor-content/TimelineList.h"

namespace kitestudio {

namespace {

// Timelines past this many in one file are left out (with a logged error).
constexpr int kMaxTimelinesPerFile = 256;

} // namespace

ActionManagerEx* ActionManagerEx::getInstance()
{
    static ActionManagerEx* instance = new ActionManagerEx();
    return instance;
}

void ActionManagerEx::loadActionsFromDictionary(const char* fileName, const rapidjson::Value& dic, kite::Ref* root)
{
    const std::string path = fileName != nullptr ? fileName : "";
    const size_t slash = path.rfind('/');
    // "ui/menu.json" and "shop/menu.json" both give "menu.json" and so compete for one entry.
    const std::string key = slash == std::string::npos ? path : path.substr(slash + 1);

    DictionaryHelper* dh = DictionaryHelper::getInstance();
    const int count = timelineListCount(dic, "actionlist", kMaxTimelinesPerFile,
                                        "ActionManagerEx::loadActionsFromDictionary", "[" + path + "]", "timelines");
    kite::Vector<ActionObject*> list;
    for (int i = 0; i < count; ++i) {
        auto* action = new ActionObject();
        // The pool takes over the reference from new, while the list holds its own; a list that is
        // dropped therefore frees its objects.
        action->autorelease();
        action->loadFromDictionary(dh->getSubDictionary(dic, "actionlist", i), root);
        list.pushBack(action);
    }
    // The first load of a name keeps its entry.
    _actionDic.emplace(key, std::move(list));
}

const kite::Vector<ActionObject*>* ActionManagerEx::getActionObjects(const std::string& fileKey) const
{
    auto it = _actionDic.find(fileKey);
    // The pointer leads into the map, whose elements stay in place when later loads add keys.
    return it == _actionDic.end() ? nullptr : &it->second;
}

} // namespace kitestudio

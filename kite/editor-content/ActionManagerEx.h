#pragma once
// Keeps the timelines of every layout file loaded: the layout loader hands it
// each file's "animation" section with the freshly built root widget, and it
// builds one action object per timeline, bound to that tree's widgets, and
// keeps the list under the file's name (the part after the last "/"). The
// first load of a name keeps its entry; later loads of the same name build
// their timelines and drop them. Main thread only; made on first use and
// never destroyed.

#include "kite/foundation/Ref.h"
#include "kite/foundation/RefVector.h"

#include <rapidjson/document.h>

#include <string>
#include <unordered_map>

namespace kitestudio {

class ActionObject;

class ActionManagerEx : public kite::Ref {
public:
    static ActionManagerEx* getInstance();

    // Builds the timelines of `dic` (a file's "animation" value; null or a
    // wrong type gives none) on the widget tree under `root` (may be null)
    // and keeps them under `fileName`'s key.
    void loadActionsFromDictionary(const char* fileName, const rapidjson::Value& dic, kite::Ref* root);

    // The timelines kept under a file key (the name after its last "/"); null
    // when none were kept. For inspection; nothing plays them.
    const kite::Vector<ActionObject*>* getActionObjects(const std::string& fileKey) const;

private:
    ActionManagerEx() = default;
    ~ActionManagerEx() override = default;

    std::unordered_map<std::string, kite::Vector<ActionObject*>> _actionDic;
};

} // namespace kitestudio

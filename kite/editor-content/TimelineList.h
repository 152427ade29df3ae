#pragma once
// The lists of a layout file's "animation" section (timelines, their action
// nodes, the nodes' key frames) are read through one bounded count.

#include "kite/editor-content/DictionaryHelper.h"
#include "kite/foundation/Log.h"

#include <rapidjson/document.h>

#include <string>

namespace kitestudio {

// The element count of the array `dic[key]`, at most `limit`. A key holding
// no array, and a longer array, are logged as errors by `reader` (the reading
// function) about `owner` (what holds the list) and its `items`.
inline int timelineListCount(const rapidjson::Value& dic, const char* key, int limit, const char* reader,
                             const std::string& owner, const char* items)
{
    const DictionaryHelper* dh = DictionaryHelper::getInstance();
    if (dh->checkObjectExist(dic, key) && !dh->getSubDictionary(dic, key).IsArray()) {
        cpp_log("error", "%s: \"%s\" of %s is no array\n", reader, key, owner.c_str());
    }
    const int count = dh->getArrayCount(dic, key);
    if (count > limit) {
        cpp_log("error", "%s: %s has %d %s; the first %d are read\n", reader, owner.c_str(), count, items, limit);
        return limit;
    }
    return count;
}

} // namespace kitestudio

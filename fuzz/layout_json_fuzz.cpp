// Fuzzes the layout reader: bytes on disk read as a layout file of either
// generation (the version string picks the reader) into a widget tree with
// every widget kind's properties, its sprite sheets and its timelines; then
// every layout of the tree laid out once, as its first visit would. No
// texture cache or view is installed, so nothing reaches GL.
#include "fuzz/FuzzSupport.h"
#include "kite/editor-content/GUIReader.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/widgets/Layout.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        const std::string& d = kitefuzz::scratchDirectory("layout-fuzz");
        kite::FileUtilsLinux::registerFactory();
        kite::FileUtilsLinux::setBundleRoot(d);
        std::filesystem::create_directories(d + "/ui");
        return true;
    }();
    (void)ready;
    if (!kitefuzz::writeFile(kitefuzz::scratchDirectory("layout-fuzz") + "/ui/layout.json", data, size)) {
        return 0;
    }
    kite::ui::Widget* root = kitestudio::GUIReader::getInstance()->widgetFromJsonFile("ui/layout.json");
    if (root != nullptr) {
        // Parents before children, on a stack of its own (the tree's depth
        // is the file's).
        std::vector<kite::Node*> pending{root};
        while (!pending.empty()) {
            kite::Node* node = pending.back();
            pending.pop_back();
            if (auto* layout = dynamic_cast<kite::ui::Layout*>(node)) {
                layout->requestDoLayout();
                layout->doLayout();
            }
            for (kite::Node* child : node->getChildren()) {
                pending.push_back(child);
            }
        }
    }
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    cpp_log_take();
    return 0;
}

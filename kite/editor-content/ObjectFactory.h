#pragma once
// The registry from class name to creator through which layout files make
// their widgets ("Button", "Layout", ...) and the newer files' property
// readers ("ButtonReader", ...). One process-wide instance, made on first use
// and never destroyed. The names are entered by explicit registration
// functions (registerWidgetReaderTypes, then registerWidgetTypes), which the
// first use of the factory runs, so every name is present before the first
// lookup; the first registration of a name wins. Main thread only.

#include <string>
#include <unordered_map>

namespace kite {
class Ref;
namespace ui {
class Widget;
}
} // namespace kite

namespace kitestudio {

class WidgetReaderProtocol;

class ObjectFactory {
public:
    using Instance = kite::Ref* (*)();

    // One registration: a class name and its creator (null allowed). Making
    // one with a name enters it into the factory; copies do not.
    struct TInfo {
        TInfo() = default;
        TInfo(const std::string& type, Instance ins);
        TInfo(const TInfo& other) = default;
        TInfo& operator=(const TInfo& other) = default;
        ~TInfo();

        std::string _class;
        Instance _fun = nullptr;
    };

    static ObjectFactory* getInstance();

    virtual ~ObjectFactory();

    // Enters a copy of `t` under its class name; a name already present keeps
    // its first record.
    void registerType(const TInfo& t);

    // A new widget of the named class (old editor names mapped to the current
    // ones), or null: an unknown name is logged as an error (naming the
    // layout file that asked for it, when one is given), a creator that
    // makes no widget gives null.
    kite::ui::Widget* createGUI(const std::string& name, const std::string& layoutFile = std::string());
    // The reader registered under exactly `name`, or null.
    WidgetReaderProtocol* createWidgetReaderProtocol(const std::string& name);

    // The current class name for a name of an older editor version ("Panel"
    // is "Layout", "Label" is "Text", ...); other names come back unchanged.
    static std::string mapOldClassName(const std::string& name);

private:
    ObjectFactory() = default;

    // The creator of `name`; null for a name never registered (the table is
    // left as it is).
    Instance creatorOf(const std::string& name);

    std::unordered_map<std::string, TInfo> _typeMap;
};

// Enter the widget kinds built into the engine, in their fixed order.
void registerWidgetTypes();
// Enter the property readers of the newer layout files, in their fixed order.
void registerWidgetReaderTypes();

} // namespace kitestudio

/*
 * Turns class names read from layout files into new objects by way of a table of creator
 * functions. Constructing a TInfo with a name calls registerType on the shared instance, which
 * stores a copy, so the tables that do the registering can be temporary. Both create methods look
 * up through creatorOf and then check the type of what the creator made. Only createGUI translates
 * old editor names first.
 */
#include "kite/editor-content/ObjectFactory.h"

#include "kite/editor-content/WidgetReaderProtocol.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/widgets/Button.h"
#include "kite/widgets/CheckBox.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/ListView.h"
#include "kite/widgets/LoadingBar.h"
#include "kite/widgets/PageView.h"
#include "kite/widgets/Slider.h"
#include "kite/widgets/Text.h"
#include "kite/widgets/TextAtlas.h"
#include "kite/widgets/TextBMFont.h"
#include "kite/widgets/TextField.h"
#include "kite/widgets/UIScrollView.h"

namespace kitestudio {

ObjectFactory::TInfo::TInfo(const std::string& type, Instance ins) : _class(type), _fun(ins)
{
    ObjectFactory::getInstance()->registerType(*this);
}

ObjectFactory::TInfo::~TInfo()
{
    _class.clear();
    _fun = nullptr;
}

ObjectFactory* ObjectFactory::getInstance()
{
    static ObjectFactory* instance = nullptr;
    if (instance == nullptr) {
        // The pointer is assigned before any registration because each TInfo constructor calls
        // getInstance again. Registering from the ObjectFactory constructor would re-enter while
        // the pointer is still null and recurse without end.
        instance = new ObjectFactory();
        // The registrations below come back here; the instance exists by now.
        registerWidgetReaderTypes();
        registerWidgetTypes();
    }
    return instance;
}

ObjectFactory::~ObjectFactory() = default;

void ObjectFactory::registerType(const TInfo& t)
{
    // emplace leaves an existing entry untouched, so a second registration of a name is silently
    // ignored. The stored record is made by the copy constructor, which does not register again.
    _typeMap.emplace(t._class, t);
}

std::string ObjectFactory::mapOldClassName(const std::string& name)
{
    // Matching is exact and case-sensitive, and a name is mapped once: "Label" gives "Text", while
    // "Text" matches no entry and comes back as it is.
    static const std::pair<const char*, const char*> kOldNames[] = {
        {"Panel", "Layout"},     {"TextArea", "Text"},        {"TextButton", "Button"},
        {"Label", "Text"},       {"LabelAtlas", "TextAtlas"}, {"LabelBMFont", "TextBMFont"},
    };
    for (const auto& [oldName, newName] : kOldNames) {
        if (name == oldName) {
            return newName;
        }
    }
    return name;
}

// A lookup only: an unknown name adds no entry, so names from a file cannot
// grow the table.
ObjectFactory::Instance ObjectFactory::creatorOf(const std::string& name)
{
    const auto it = _typeMap.find(name);
    return it != _typeMap.end() ? it->second._fun : nullptr;
}

kite::ui::Widget* ObjectFactory::createGUI(const std::string& name, const std::string& layoutFile)
{
    const std::string className = mapOldClassName(name);
    Instance creator = creatorOf(className);
    // A name registered with a null creator ends up here too, just like an unknown one. The log
    // shows the name as the file spelled it, not the mapped one.
    if (creator == nullptr) {
        if (layoutFile.empty()) {
            cpp_log("error", "ObjectFactory::createGUI: no widget class [%s]\n", name.c_str());
        } else {
            cpp_log("error", "ObjectFactory::createGUI: layout file %s: no widget class [%s]\n", layoutFile.c_str(),
                    name.c_str());
        }
        return nullptr;
    }
    // The cast yields null both for a null result and for an object that is not a Widget, and
    // neither case is logged.
    return dynamic_cast<kite::ui::Widget*>(creator());
}

WidgetReaderProtocol* ObjectFactory::createWidgetReaderProtocol(const std::string& name)
{
    Instance creator = creatorOf(name);
    if (creator == nullptr) {
        // Unlike createGUI, a miss is not logged, so the caller has to check for null.
        return nullptr;
    }
    return dynamic_cast<WidgetReaderProtocol*>(creator());
}

void registerWidgetTypes()
{
    using namespace kite::ui;
    // Entering a record registers it.
    const ObjectFactory::TInfo kinds[] = {
        {"Button", &Button::createInstance},         {"CheckBox", &CheckBox::createInstance},
        {"ImageView", &ImageView::createInstance},   {"Text", &Text::createInstance},
        {"TextAtlas", &TextAtlas::createInstance},   {"TextBMFont", &TextBMFont::createInstance},
        {"LoadingBar", &LoadingBar::createInstance}, {"Slider", &Slider::createInstance},
        {"TextField", &TextField::createInstance},   {"Layout", &Layout::createInstance},
        {"ListView", &ListView::createInstance},     {"PageView", &PageView::createInstance},
        {"ScrollView", &ScrollView::createInstance},
    };
    (void)kinds;
}

} // namespace kitestudio

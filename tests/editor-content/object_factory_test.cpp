// The widget object factory: old editor names mapped to current classes,
// unknown names refused with an error (and no entry for them ever springs a
// creator), readers handed out only as readers, and the first registration
// of a name kept.
#include "kite/editor-content/ObjectFactory.h"
#include "kite/editor-content/WidgetReaderProtocol.h"
#include "kite/foundation/Ref.h"
#include "kite/widgets/Button.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/ListView.h"
#include "kite/widgets/PageView.h"
#include "kite/widgets/Text.h"
#include "kite/widgets/TextBMFont.h"
#include "kite/widgets/TextField.h"
#include "kite/widgets/UIScrollView.h"
#include "widgets/widget_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

using namespace kite;
using namespace kite::ui;
using namespace kitestudio;

namespace {

class ObjectFactoryTest : public test::WidgetSceneTest {};

// A reader that is also a Ref, the way the property readers are.
class FakeReader : public Ref, public WidgetReaderProtocol {
public:
    static Ref* createInstance()
    {
        static FakeReader reader;
        return &reader;
    }
    void setPropsFromJsonDictionary(Widget*, const rapidjson::Value&) override {}
};

Ref* makeImageView()
{
    return ImageView::create();
}

TEST_F(ObjectFactoryTest, CreatesCurrentAndOldNames)
{
    struct Case {
        const char* name;
        const std::type_info& type;
    };
    const Case cases[] = {
        {"Button", typeid(Button)},     {"TextButton", typeid(Button)},     {"Panel", typeid(Layout)},
        {"Layout", typeid(Layout)},     {"Label", typeid(Text)},            {"TextArea", typeid(Text)},
        {"LabelBMFont", typeid(TextBMFont)}, {"TextField", typeid(TextField)},   {"ScrollView", typeid(ScrollView)},
        {"ListView", typeid(ListView)},       {"PageView", typeid(PageView)},
    };
    for (const Case& c : cases) {
        Widget* widget = ObjectFactory::getInstance()->createGUI(c.name);
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(typeid(*widget), c.type) << c.name;
        EXPECT_EQ(widget->getReferenceCount(), 1u) << c.name << " is autoreleased, not kept";
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(ObjectFactoryTest, UnknownNamesGiveNoWidgetAndAnError)
{
    for (const char* name : {"DragPanel", "Widget", "NoSuchWidget", ""}) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(ObjectFactory::getInstance()->createGUI(name), nullptr) << name;
            const auto logged = errors();
            ASSERT_EQ(logged.size(), 1u) << name;
            EXPECT_NE(logged[0].find(std::string("[") + name + "]"), std::string::npos) << logged[0];
        }
    }
}

TEST_F(ObjectFactoryTest, ReadersAndWidgetsDoNotMix)
{
    ObjectFactory* factory = ObjectFactory::getInstance();
    factory->registerType(ObjectFactory::TInfo("FakeReaderForTest", &FakeReader::createInstance));
    WidgetReaderProtocol* reader = factory->createWidgetReaderProtocol("FakeReaderForTest");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(factory->createWidgetReaderProtocol("FakeReaderForTest"), reader);
    EXPECT_EQ(factory->createGUI("FakeReaderForTest"), nullptr) << "a reader is no widget";
    // A widget name is no reader; readers are looked up without the old-name table.
    EXPECT_EQ(factory->createWidgetReaderProtocol("Text"), nullptr);
    EXPECT_EQ(factory->createWidgetReaderProtocol("Label"), nullptr);
    EXPECT_EQ(factory->createWidgetReaderProtocol("NoSuchReader"), nullptr);
}

TEST_F(ObjectFactoryTest, FirstRegistrationOfANameWins)
{
    ObjectFactory* factory = ObjectFactory::getInstance();
    factory->registerType(ObjectFactory::TInfo("Button", &makeImageView));
    Widget* widget = factory->createGUI("Button");
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(typeid(*widget), typeid(Button));

    factory->registerType(ObjectFactory::TInfo("ImageViewForTest", &makeImageView));
    factory->registerType(ObjectFactory::TInfo("ImageViewForTest", nullptr));
    widget = factory->createGUI("ImageViewForTest");
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(typeid(*widget), typeid(ImageView));
    // A name registered without a creator stays without one.
    factory->registerType(ObjectFactory::TInfo("NoCreatorForTest", nullptr));
    EXPECT_EQ(factory->createGUI("NoCreatorForTest"), nullptr);
}

// Looking a name up leaves the table as it was: a name asked for before it
// is registered (a hostile layout asks for any number of them) takes its
// registration afterwards.
TEST_F(ObjectFactoryTest, LookupsAddNoEntries)
{
    ObjectFactory* factory = ObjectFactory::getInstance();
    EXPECT_EQ(factory->createGUI("LateForTest"), nullptr);
    EXPECT_EQ(factory->createWidgetReaderProtocol("LateForTest"), nullptr);
    errors();
    factory->registerType(ObjectFactory::TInfo("LateForTest", &makeImageView));
    Widget* widget = factory->createGUI("LateForTest");
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(typeid(*widget), typeid(ImageView));
}

} // namespace

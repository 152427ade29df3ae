// The leaf widgets on the headless view with touches injected through it:
// the button's images per press state, the check box's toggling and events,
// the slider's ball drag, the loading bar's cut, and the handlers that drop
// their widget in the middle of a touch.

#include "kite/foundation/Ref.h"
#include "kite/text/Label.h"
#include "kite/scene/Scale9Sprite.h"
#include "kite/scene/Sprite.h"
#include "kite/widgets/Button.h"
#include "kite/widgets/CheckBox.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/LoadingBar.h"
#include "kite/widgets/Slider.h"
#include "kite/widgets/Text.h"
#include "kite/widgets/TextAtlas.h"
#include "kite/widgets/TextBMFont.h"
#include "widgets/leaf_widget_support.h"

#include <functional>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::ui;
using kite::test::kBlack;
using kite::test::kBlue;
using kite::test::kGreen;
using kite::test::kRed;

namespace {

// A selector target that records what it is told.
class Recorder : public Ref {
public:
    // The number logged is the enum's integer value. It goes into the same list the callables
    // write to, so one comparison checks both which listeners ran and in what order. The log
    // pointer must be set before a touch arrives, since it is used without a null check.
    void onTouch(Ref*, Widget::TouchEventType type) { log->push_back("selector " + std::to_string(int(type))); }
    void onCheck(Ref*, CheckBox::EventType type) { log->push_back("check selector " + std::to_string(int(type))); }
    void onSlide(Ref*, Slider::EventType) { log->push_back("slide selector"); }
    // Borrowed from the fixture, which points it at its own list in SetUp; the recorder never
    // frees it.
    std::vector<std::string>* log = nullptr;
};

// Shared by all the tests below. Callables push into the event list directly and the recorder
// pushes through its pointer to the same list.
class LeafWidgets : public test::LeafWidgetTest {
public:
    void SetUp() override
    {
        LeafWidgetTest::SetUp();
        recorder.log = &events;
    }

    // Events since the last call.
    std::vector<std::string> take()
    {
        // Swapping with a new vector empties the list in the same step, so an event already
        // checked cannot turn up again in the next comparison.
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }

    std::vector<std::string> events;
    Recorder recorder;
};

using Events = std::vector<std::string>;

TEST_F(LeafWidgets, AButtonShowsAnImagePerStateAndReportsEveryPhase)
{
    Button* button = Button::create("red.png", "green.png", "blue.png");
    ASSERT_NE(button, nullptr);
    button->setPosition(Vec2(200, 200));  // 40 x 20 around it
    button->addTouchEventListener([this](Ref*, Widget::TouchEventType t) {
        events.push_back("callable " + std::to_string(int(t)));
    });
    // Adding the selector leaves the callable in place: both run for each phase, the callable
    // first. The cast turns a Recorder member pointer into the widget's selector type, which is
    // valid because the target passed with it really is a Recorder.
    button->addTouchEventListener(&recorder, static_cast<Widget::TouchEventSelector>(&Recorder::onTouch));
    scene->addChild(button);
    frame();
    EXPECT_EQ(at(200, 200), kRed);
    // The button covers x 180 to 220, so 230 lies 10 points past its right edge.
    EXPECT_EQ(at(230, 200), kBlack) << "the button is 40 wide";

    touchBegin(200, 200);
    // Events are read straight after the injected touch, without a frame, while a pixel check
    // needs frame() first to draw the new state. The numbers are 0 for the press, 1 for a move, 2
    // for a release inside and 3 for a cancelled touch.
    EXPECT_EQ(take(), (Events{"callable 0", "selector 0"}));
    frame();
    EXPECT_EQ(at(200, 200), kGreen) << "pressed";
    touchMove(400, 400);
    EXPECT_EQ(take(), (Events{"callable 1", "selector 1"}));
    frame();
    EXPECT_EQ(at(200, 200), kRed) << "the touch left it";
    touchEnd(400, 400);
    EXPECT_EQ(take(), (Events{"callable 3", "selector 3"})) << "ended outside: cancelled";

    // Press and release are at different points, but both lie inside x 180 to 220 and y 190 to
    // 210, so this is a tap. No move is injected, so no 1 appears between them.
    touchBegin(195, 205);
    touchEnd(205, 195);
    EXPECT_EQ(take(), (Events{"callable 0", "selector 0", "callable 2", "selector 2"}));

    touchBegin(200, 200);
    touchCancel(200, 200);
    EXPECT_EQ(take(), (Events{"callable 0", "selector 0", "callable 3", "selector 3"}));

    // Brightness and enabling are set in two steps with the pixel check between them, which shows
    // that setBright alone changes the image. It is setEnabled(false) that precedes the check for
    // refused touches.
    button->setBright(false);
    frame();
    EXPECT_EQ(at(200, 200), kBlue) << "disabled look";
    button->setEnabled(false);
    touchBegin(200, 200);
    touchEnd(200, 200);
    EXPECT_TRUE(take().empty()) << "a disabled button claims no touch";
    EXPECT_TRUE(errors().empty());
}

TEST_F(LeafWidgets, APressWithoutAPressedImage)
{
    // Plain: the normal image grows by 0.1 at once. Nine-slice: it turns grey.
    Button* plain = Button::create("white.png");
    plain->setPosition(Vec2(100, 100));
    Button* nine = Button::create();
    // This comes before setSize. No call here turns the size flag off by hand, yet it reads false
    // after the frame, and the 60 x 40 size holds.
    nine->setScale9Enabled(true);
    nine->loadTextureNormal("white.png");
    nine->setSize(Size(60, 40));
    nine->setPosition(Vec2(300, 100));
    scene->addChild(plain);
    scene->addChild(nine);
    frame();
    EXPECT_FALSE(nine->isIgnoreContentAdaptWithSize());

    touchBegin(100, 100);
    EXPECT_FLOAT_EQ(plain->getNormalRenderer()->getScaleX(), 1.1f);
    EXPECT_FLOAT_EQ(plain->getNormalRenderer()->getScaleY(), 1.1f);
    touchEnd(100, 100);
    // The release puts the scale back at once; no frame is run between the touch and this check.
    EXPECT_FLOAT_EQ(plain->getNormalRenderer()->getScaleX(), 1.0f);

    // The point is inside the 60 x 40 button, x 270 to 330, but outside the 30 x 30 source image
    // centred there, which would end at x 315. The touch area therefore follows the set size.
    touchBegin(320, 110);
    frame();
    // The image is white, so the drawn pixel is the tint itself: 255 x 166 / 255 = 166 in each
    // channel.
    EXPECT_EQ(at(300, 100), (std::vector<uint8_t>{166, 166, 166}));
    touchEnd(320, 110);
    frame();
    EXPECT_EQ(at(300, 100), (std::vector<uint8_t>{255, 255, 255}));
    EXPECT_EQ(at(325, 115), (std::vector<uint8_t>{255, 255, 255})) << "the 60 x 40 nine-slice image";

    // Nine-slice keeps the custom size; turning it off restores the earlier flag.
    nine->ignoreContentAdaptWithSize(true);
    EXPECT_FALSE(nine->isIgnoreContentAdaptWithSize());
    nine->setScale9Enabled(false);
    EXPECT_TRUE(nine->isIgnoreContentAdaptWithSize());

    // An empty name changes nothing; no style gives no virtual renderer.
    plain->loadTexturePressed("");
    // The pressed renderer exists although no pressed image was ever loaded, so it can be asked
    // for its visibility without a null check.
    EXPECT_FALSE(plain->getPressedRenderer()->isVisible());
    plain->setBrightStyle(Widget::BrightStyle::NONE);
    EXPECT_EQ(plain->getVirtualRenderer(), nullptr);
}

TEST_F(LeafWidgets, ACheckBoxTogglesOnATapThatEndsInside)
{
    CheckBox* box = CheckBox::create("white.png", "green.png", "red.png", "blue.png", "blue.png");
    ASSERT_NE(box, nullptr);
    box->setPosition(Vec2(200, 200));
    box->addTouchEventListener([this](Ref*, Widget::TouchEventType t) {
        events.push_back("touch " + std::to_string(int(t)));
    });
    box->addEventListener([this](Ref*, CheckBox::EventType t) { events.push_back("check " + std::to_string(int(t))); });
    box->addEventListenerCheckBox(&recorder, static_cast<CheckBox::SEL_SelectedStateEvent>(&Recorder::onCheck));
    scene->addChild(box);
    EXPECT_FALSE(box->getSelectedState());
    EXPECT_FALSE(box->getFrontCrossRenderer()->isVisible());

    touchBegin(200, 200);
    touchEnd(200, 200);
    // The toggle is reported after the touch's own end event, and the callable runs before the
    // selector. Check event 0 means selected and 1, after the second tap, means unselected.
    EXPECT_EQ(take(), (Events{"touch 0", "touch 2", "check 0", "check selector 0"}));
    EXPECT_TRUE(box->getSelectedState());
    frame();
    EXPECT_EQ(at(200, 200), kRed) << "the cross over the box";

    touchBegin(200, 200);
    touchEnd(200, 200);
    EXPECT_EQ(take(), (Events{"touch 0", "touch 2", "check 1", "check selector 1"}));

    // Ending outside: no selection and no cancelled callback either.
    touchBegin(200, 200);
    touchMove(400, 400);
    touchEnd(400, 400);
    EXPECT_EQ(take(), (Events{"touch 0", "touch 1"}));
    // The second tap had left the box unselected, so false here means that the touch that ended
    // outside did not toggle it.
    EXPECT_FALSE(box->getSelectedState());
    EXPECT_FALSE(box->isHighlighted());

    // The box stays selected from here on, so the cross changes checked below come from setBright
    // and not from a change of state.
    box->setSelectedState(true);
    EXPECT_TRUE(take().empty()) << "setting the state fires nothing";

    // The disabled look shows the disabled cross; the normal look afterwards
    // leaves the cross hidden until the state changes.
    box->setBright(false);
    EXPECT_TRUE(box->getFrontCrossDisabledRenderer()->isVisible());
    EXPECT_FALSE(box->getFrontCrossRenderer()->isVisible());
    box->setBright(true);
    EXPECT_FALSE(box->getFrontCrossRenderer()->isVisible());
}

TEST_F(LeafWidgets, HandlersThatDropTheirWidgetMidTouch)
{
    // Each widget's only owner is the scene; its handler takes it out.
    CheckBox* box = CheckBox::create("white.png", "", "red.png", "", "");
    box->setPosition(Vec2(100, 100));
    box->addEventListener([this](Ref* sender, CheckBox::EventType) {
        static_cast<Node*>(sender)->removeFromParent();
        // This runs after the removal and still reads the captured fixture pointer, so the
        // callable and its captures must outlive the widget's leaving the scene.
        events.push_back("box removed");
    });
    box->addEventListenerCheckBox(&recorder, static_cast<CheckBox::SEL_SelectedStateEvent>(&Recorder::onCheck));
    scene->addChild(box);

    Slider* slider = Slider::create();
    slider->loadBarTexture("bar.png");
    slider->loadSlidBallTextures("ball.png", "ball.png", "ball.png");
    slider->setPosition(Vec2(300, 300));
    slider->addEventListenerSlider(&recorder, static_cast<Slider::SEL_SlidPercentChangedEvent>(&Recorder::onSlide));
    slider->addEventListener([this](Ref* sender, Slider::EventType) {
        static_cast<Node*>(sender)->removeFromParent();
        events.push_back("slider removed");
    });
    scene->addChild(slider);
    frame();

    touchBegin(100, 100);
    touchEnd(100, 100);
    // The check box runs its callable first, so the selector has to be called after the box has
    // already left its parent. Something must hold the box until its touch handling is over.
    EXPECT_EQ(take(), (Events{"box removed", "check selector 0"}));
    touchBegin(250, 300);  // the ball, at 0 percent on the bar's left end
    // The slider's order is the reverse, selector before callable, so here the removal is the last
    // thing the handlers do. The press alone is enough to fire the change event.
    EXPECT_EQ(take(), (Events{"slide selector", "slider removed"}));
    // The release arrives when the slider that took the press is no longer in the scene, and it
    // has to pass without touching a destroyed widget.
    touchEnd(250, 300);
    frame();
    EXPECT_EQ(scene->getChildrenCount(), 0);
}

TEST_F(LeafWidgets, ASliderFollowsItsBallOnly)
{
    Slider* slider = Slider::create();
    slider->loadBarTexture("bar.png");
    slider->loadProgressBarTexture("halves.png");
    slider->loadSlidBallTextures("ball.png", "ball.png", "ball.png");
    slider->setPosition(Vec2(300, 300));  // the bar runs from x 250 to 350
    int changes = 0;
    slider->addEventListener([&changes](Ref*, Slider::EventType) { ++changes; });
    scene->addChild(slider);
    frame();
    EXPECT_FLOAT_EQ(slider->getBarLength(), 100.0f);

    touchBegin(300, 300);
    // The ball is at 0 percent, x 250, so a press at 300 is 50 points away from it.
    EXPECT_EQ(changes, 0) << "the bar away from the ball takes no touch";
    touchEnd(300, 300);

    touchBegin(251, 300);
    touchMove(330, 300);
    // (330 - 250) / 100 gives 80. The press was one point right of the ball's centre, and that
    // offset is not carried along, or the result would be 79.
    EXPECT_EQ(slider->getPercent(), 80);
    touchMove(500, 300);
    // 500 would be 250 percent and, below, 0 would be -250 percent; both are held to the ends of
    // the bar while the drag goes on outside it.
    EXPECT_EQ(slider->getPercent(), 100);
    touchMove(0, 300);
    EXPECT_EQ(slider->getPercent(), 0);
    touchEnd(0, 300);
    // The press at 251 and the three moves make four. The release adds none, and neither did the
    // earlier touch on the bare bar.
    EXPECT_EQ(changes, 4) << "one on the press, one per move";
    frame();

    // Clamped, whole numbers.
    const std::pair<int, int> cases[] = {{150, 100}, {-5, 0}, {50, 50}};
    for (auto [given, kept] : cases) {
        slider->setPercent(given);
        EXPECT_EQ(slider->getPercent(), kept) << given;
    }
    frame();
    // The position is in the slider's own space: 50 percent of a length of 100 is 50, which is x
    // 300 in the scene.
    EXPECT_FLOAT_EQ(slider->getSlidBallRenderer()->getPositionX(), 50.0f);
    EXPECT_EQ(at(275, 300), kRed) << "the progress bar's left half drawn over the bar";
    EXPECT_EQ(at(325, 300), kBlue) << "the bar beyond the progress";
}

TEST_F(LeafWidgets, ASliderWithoutABarIgnoresWhereTheTouchIs)
{
    // No bar texture: the bar has no length, the ball sits at the origin.
    Slider* slider = Slider::create();
    slider->loadSlidBallTextureNormal("ball.png");
    slider->setPosition(Vec2(300, 300));
    int changes = 0;
    slider->addEventListener([&changes](Ref*, Slider::EventType) { ++changes; });
    scene->addChild(slider);
    frame();
    EXPECT_FLOAT_EQ(slider->getBarLength(), 0.0f);
    touchBegin(300, 300);
    touchMove(302, 300);
    touchEnd(302, 300);
    // A percentage is a position divided by the bar's length, which has no meaning at length 0.
    // The percent stays at 0 and no change is fired, although the touch moves by two points.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(slider->getPercent(), 0);
}

TEST_F(LeafWidgets, ALoadingBarCutsItsImage)
{
    LoadingBar* empty = LoadingBar::create();
    empty->setPercent(30);
    // The percent starts at 100, and a value given before an image is loaded is not remembered.
    // Load the image first, then set the percent.
    EXPECT_FLOAT_EQ(empty->getPercent(), 100.0f) << "no length yet: dropped";

    // The bar of 40 x 20 around (200, 200): from x 180 to 220.
    LoadingBar* bar = LoadingBar::create("halves.png", 50);
    bar->setPosition(Vec2(200, 200));
    scene->addChild(bar);
    EXPECT_FLOAT_EQ(bar->getPercent(), 50.0f);
    // Out-of-range values are ignored and the old percent stays, unlike the slider, which clamps
    // them to 0 or 100.
    for (float ignored : {150.0f, -1.0f}) {
        bar->setPercent(ignored);
        EXPECT_FLOAT_EQ(bar->getPercent(), 50.0f) << ignored;
    }
    frame();
    EXPECT_EQ(at(185, 200), kRed);
    // The cut is at 180 + 40 x 0.5 = 200, so 198 is just inside the part that is kept.
    EXPECT_EQ(at(198, 200), kRed);
    EXPECT_EQ(at(210, 200), kBlack) << "the right half is cut";

    // From the right: the same half, mirrored, ending at the right edge.
    bar->setDirection(LoadingBar::Direction::RIGHT);
    frame();
    EXPECT_EQ(at(185, 200), kBlack);
    EXPECT_EQ(at(215, 200), kRed);

    // Nine-slice: resized to the percentage of the widget's width.
    bar->setDirection(LoadingBar::Direction::LEFT);
    bar->setScale9Enabled(true);
    bar->setSize(Size(100, 20));
    bar->setPercent(25);
    frame();
    // The cast is valid because nine-slicing was turned on above. The renderer is fetched after
    // that call, since the switch replaces it.
    auto* nine = static_cast<extension::Scale9Sprite*>(bar->getVirtualRenderer());
    // 25 percent of the 100 point width set above, not of the image's own 40.
    EXPECT_FLOAT_EQ(nine->getContentSize().width, 25.0f);
}

// The image renderers under a widget: its protected children that are
// sprites or nine-slice sprites, and such children of the others (the
// slider's ball states).
void collectImages(Node* node, std::vector<Node*>* out)
{
    for (Node* child : node->getChildren()) {
        if (dynamic_cast<Sprite*>(child) != nullptr || dynamic_cast<extension::Scale9Sprite*>(child) != nullptr) {
            out->push_back(child);
        }
    }
}

std::vector<Node*> imagesOf(Widget* widget)
{
    std::vector<Node*> out;
    for (Node* child : widget->getProtectedChildren()) {
        if (dynamic_cast<Sprite*>(child) != nullptr || dynamic_cast<extension::Scale9Sprite*>(child) != nullptr) {
            out.push_back(child);
        } else {
            // The search goes one level down, and only below a child that is not itself an image.
            // For the slider this finds the bar and the progress bar directly and the three ball
            // states under their common node, five in all.
            collectImages(child, &out);
        }
    }
    return out;
}

TEST_F(LeafWidgets, ImageWidgetsGiveTheirColourAndOpacityToEveryImage)
{
    Button* button = Button::create("red.png", "green.png", "blue.png");
    Slider* slider = Slider::create();
    slider->setColor(Color3B(1, 2, 3));  // before the images: they take it on loading
    slider->setOpacity(4);
    slider->loadBarTexture("bar.png");
    slider->loadProgressBarTexture("bar.png");
    slider->loadSlidBallTextures("ball.png", "ball.png", "ball.png");
    ImageView* image = ImageView::create("white.png");
    LoadingBar* bar = LoadingBar::create("bar.png", 50);
    struct Case {
        Widget* widget;
        size_t images;
        // The table lists its widgets by their base type, so each row carries a callable that
        // holds the concrete pointer and calls that type's own setScale9Enabled.
        std::function<void(bool)> setScale9;
    };
    const Case cases[] = {
        {button, 3, [button](bool on) { button->setScale9Enabled(on); }},
        {slider, 5, [slider](bool on) { slider->setScale9Enabled(on); }},
        {image, 1, [image](bool on) { image->setScale9Enabled(on); }},
        {bar, 1, [bar](bool on) { bar->setScale9Enabled(on); }},
    };
    auto expectEvery = [](Widget* widget, size_t count, Color3B colour, uint8_t opacity, const char* when) {
        // The images are collected anew on each call, because switching to nine-slice replaces the
        // renderers and pointers from an earlier call would be stale.
        const std::vector<Node*> images = imagesOf(widget);
        // Without the count, a widget whose images were not found would pass with an empty loop. A
        // failed ASSERT returns from this lambda only, so the test goes on with the next check.
        ASSERT_EQ(images.size(), count) << widget->getDescription() << " " << when;
        for (Node* node : images) {
            const Color3B shown = node->getColor();
            EXPECT_TRUE(shown.r == colour.r && shown.g == colour.g && shown.b == colour.b)
                << widget->getDescription() << " " << when;
            EXPECT_EQ(node->getOpacity(), opacity) << widget->getDescription() << " " << when;
        }
    };
    expectEvery(slider, 5, Color3B(1, 2, 3), 4, "set before loading");
    for (const Case& c : cases) {
        c.widget->setColor(Color3B(10, 20, 30));
        c.widget->setOpacity(40);
        expectEvery(c.widget, c.images, Color3B(10, 20, 30), 40, "set after loading");
        c.setScale9(true);  // new renderers, the images loaded again
        expectEvery(c.widget, c.images, Color3B(10, 20, 30), 40, "nine-sliced");
        // These values differ from the first set, so a renderer that merely kept the earlier
        // colour and opacity would fail the next check.
        c.widget->setColor(Color3B(50, 60, 70));
        c.widget->setOpacity(80);
        expectEvery(c.widget, c.images, Color3B(50, 60, 70), 80, "set while nine-sliced");
    }
}

TEST_F(LeafWidgets, ImageViewAndTextWidgets)
{
    ImageView* image = ImageView::create("white.png");
    // The widget must stop taking its size from the image before a size of its own can hold.
    image->ignoreContentAdaptWithSize(false);
    image->setSize(Size(60, 90));
    image->setPosition(Vec2(100, 100));
    scene->addChild(image);
    frame();
    // The image is 30 x 30, so 60 / 30 gives 2 across and 90 / 30 gives 3 down.
    EXPECT_FLOAT_EQ(image->getVirtualRenderer()->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(image->getVirtualRenderer()->getScaleY(), 3.0f);
    // The stretched image covers x 70 to 130 and y 55 to 145. At its natural size it would start
    // at x 85 and miss this point.
    EXPECT_EQ(at(75, 140), (std::vector<uint8_t>{255, 255, 255}));
    image->loadTexture("", Widget::TextureResType::PLIST);
    EXPECT_EQ(image->getVirtualRendererSize().width, 30.0f) << "an empty name changes nothing";
    image->setScale9Enabled(true);
    image->setTextureRect(Rect(0, 0, 5, 5));
    frame();
    EXPECT_TRUE(image->getVirtualRenderer()->getContentSize().equals(Size(60, 90))) << "no texture rect on nine-slice";

    Text* text = Text::create("abc", "NoSuchFont", 20);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getDescription(), "Label");
    // The font name matches no font file, and the text falls back to a system font instead of
    // failing to create.
    EXPECT_EQ(text->getType(), Text::Type::SYSTEM);
    EXPECT_EQ(text->getStringLength(), 3);
    text->setTextAreaSize(Size(-4, 12.9f));
    EXPECT_TRUE(text->getTextAreaSize().equals(Size(0, 12))) << "whole points, no negative side";

    TextBMFont* bm = TextBMFont::create();
    bm->setString("kept");
    EXPECT_EQ(bm->getString(), "kept");
    EXPECT_EQ(bm->getLabelRenderer()->getString(), "") << "shown once a font is set";

    TextAtlas* atlas = TextAtlas::create("12", "white.png", 10, 10, "");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getString(), "12");
}

} // namespace

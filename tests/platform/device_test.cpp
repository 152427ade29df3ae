/*
 * Tests the device layer by changing process-wide state and checking what comes out of Device: the
 * platform profile drives the density and the turning of accelerometer samples, and injected
 * samples travel through the accelerometer dispatcher to an event listener. The text tests go from
 * font name to font file, from there to measured lines, and finally to a rendered bitmap whose
 * pixels are examined one by one. Profile, alert list, log, file utilities and accelerometer
 * dispatcher are shared by the whole process, so tests restore or drain what they touch. Exact
 * font metrics are avoided; the checks compare one measurement or bitmap with another, or use
 * loose bounds.
 */
#include "kite/platform/Device.h"

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerAcceleration.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/platform/Accelerometer.h"
#include "kite/platform/DeviceText.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/platform/PlatformProfile.h"

#include "support/TestFiles.h"
#include "support/TestLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace kite;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- density

TEST(DeviceDPI, FollowsTheProfile)
{
    // The expected value is a base density times the scale: 163 for a phone, 132 for a pad and 160
    // for an idiom that is neither. So a phone at 3.0 gives 489 and a pad at 1.5 gives 198.
    struct Case {
        float scale;
        int idiom;
        int dpi;
    } cases[] = {
        {2.0f, int(UserInterfaceIdiom::PHONE), 326},
        {1.0f, int(UserInterfaceIdiom::PAD), 132},
        {2.0f, int(UserInterfaceIdiom::PAD), 264},
        {2.0f, 5, 320},
        {3.0f, int(UserInterfaceIdiom::PHONE), 489},
        {1.5f, int(UserInterfaceIdiom::PAD), 198},
    };
    // The profile belongs to the process, so it is put back at the end. The checks in between are
    // EXPECTs, which carry on after a failure and so still reach the restoring line.
    const PlatformProfile saved = PlatformProfile::current();
    for (const Case& c : cases) {
        PlatformProfile profile;
        profile.screenScale = c.scale;
        profile.idiom = c.idiom;
        PlatformProfile::setCurrent(profile);
        EXPECT_EQ(Device::getDPI(), c.dpi) << "scale " << c.scale << " idiom " << c.idiom;
        // A second call under the same profile must give the same value, while the next round's
        // new profile must still be noticed.
        EXPECT_EQ(Device::getDPI(), c.dpi);
    }
    // A default profile has to behave as a phone at scale 1, which is 163.
    PlatformProfile::setCurrent(PlatformProfile());
    EXPECT_EQ(Device::getDPI(), 163);
    PlatformProfile::setCurrent(saved);
}

// ---------------------------------------------------------------- accelerometer

class AccelerometerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture holds this reference itself and gives it up with release() in TearDown. The
        // loop only gets the pointer.
        dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);
        // Samples are copied into the vector, so the tests can look at them after the event is
        // over.
        listener = EventListenerAcceleration::create([this](Acceleration* acc, Event*) { received.push_back(*acc); });
        dispatcher->addEventListenerWithFixedPriority(listener, 1);
        loop.eventDispatcher = dispatcher;
        saved = PlatformProfile::current();
    }

    void TearDown() override
    {
        // The order matters: delivery stops first, then the accelerometer dispatcher goes, then
        // the loop forgets the event dispatcher, and only then is that released. Releasing it
        // earlier would leave the loop with a pointer to a dead object.
        Device::setAccelerometerEnabled(false);
        KTAccelerometerDispatcher::destroyInstance();
        loop.eventDispatcher = nullptr;
        dispatcher->release();
        PlatformProfile::setCurrent(saved);
    }

    // The cast is unchecked, so it holds only while the installed source is an
    // InjectedAccelerometerSource. The source is looked up on each call, so after setSource() this
    // returns the new one.
    InjectedAccelerometerSource* source()
    {
        return static_cast<InjectedAccelerometerSource*>(
            KTAccelerometerDispatcher::sharedAccelerometerDispather()->getSource().get());
    }

    void setOrientation(int orientation)
    {
        // Starts from a default profile, so fields other than the orientation go back to their
        // defaults too. TearDown brings the saved profile back.
        PlatformProfile profile;
        profile.statusBarOrientation = orientation;
        PlatformProfile::setCurrent(profile);
    }

    // Stands in as the running loop; samples reach the listener through its eventDispatcher
    // member, which one test clears to cut the path.
    test::TestLoop loop;
    EventDispatcher* dispatcher = nullptr;
    EventListenerAcceleration* listener = nullptr;
    std::vector<Acceleration> received;
    PlatformProfile saved;
};

TEST_F(AccelerometerTest, SamplesTurnWithTheOrientation)
{
    // The input is x 0.5 and y 0.25, two different values, so a swap and a change of sign both
    // show. Landscape right turns (x, y) into (-y, x), here (-0.25, 0.5), and landscape left into
    // (y, -x). The unknown orientations 0 and 9 leave the sample as it is.
    struct Case {
        int orientation;
        double x, y;
    } cases[] = {
        {int(InterfaceOrientation::PORTRAIT), 0.5, 0.25},
        {int(InterfaceOrientation::PORTRAIT_UPSIDE_DOWN), -0.25, -0.5},
        {int(InterfaceOrientation::LANDSCAPE_RIGHT), -0.25, 0.5},
        {int(InterfaceOrientation::LANDSCAPE_LEFT), 0.25, -0.5},
        {0, 0.5, 0.25},
        {9, 0.5, 0.25},
    };
    Device::setAccelerometerEnabled(true);
    for (const Case& c : cases) {
        setOrientation(c.orientation);
        // Without this the samples of earlier rounds would add up and the size check below would
        // fail from the second round on.
        received.clear();
        const Acceleration sample{0.5, 0.25, 1.0, 12.5};
        // Delivery happens inside inject(), which is why the result can be checked on the next
        // line without running a loop.
        ASSERT_TRUE(source()->inject(&sample));
        ASSERT_EQ(received.size(), 1u) << "orientation " << c.orientation;
        EXPECT_DOUBLE_EQ(received[0].x, c.x) << "orientation " << c.orientation;
        EXPECT_DOUBLE_EQ(received[0].y, c.y) << "orientation " << c.orientation;
        // Only x and y depend on the orientation; z and the timestamp pass through.
        EXPECT_DOUBLE_EQ(received[0].z, 1.0);
        EXPECT_DOUBLE_EQ(received[0].timestamp, 12.5);
    }
}

TEST_F(AccelerometerTest, SwitchesIntervalAndEmptySamples)
{
    // The interval can be set while the accelerometer is off. 0.25 is exact in binary, so going
    // from float to double loses nothing and the comparison can be strict.
    Device::setAccelerometerInterval(0.25f);
    EXPECT_DOUBLE_EQ(source()->getUpdateInterval(), 0.25);

    // Off: nothing is delivered.
    const Acceleration sample{0.1, 0.2, 0.3, 1.0};
    EXPECT_FALSE(source()->inject(&sample));
    EXPECT_TRUE(received.empty());

    Device::setAccelerometerEnabled(true);
    EXPECT_TRUE(source()->isRunning());
    // A null sample is not dropped: the listener still gets one event, with all four fields zero.
    ASSERT_TRUE(source()->inject(nullptr));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].x, 0.0);
    EXPECT_EQ(received[0].y, 0.0);
    EXPECT_EQ(received[0].z, 0.0);
    EXPECT_EQ(received[0].timestamp, 0.0);

    Device::setAccelerometerEnabled(false);
    EXPECT_FALSE(source()->isRunning());
    EXPECT_FALSE(source()->inject(&sample));
    // The count stays at the one event from the null sample, so nothing was delivered after
    // switching off.
    EXPECT_EQ(received.size(), 1u);

    // A source swapped in while enabled takes over the deliveries.
    Device::setAccelerometerEnabled(true);
    auto replacement = std::make_shared<InjectedAccelerometerSource>();
    // This shared pointer keeps the old source alive after setSource() lets go of it; the raw
    // pointer taken from it is used again below.
    std::shared_ptr<AccelerometerSource> oldSource =
        KTAccelerometerDispatcher::sharedAccelerometerDispather()->getSource();
    auto* old = static_cast<InjectedAccelerometerSource*>(oldSource.get());
    KTAccelerometerDispatcher::sharedAccelerometerDispather()->setSource(replacement);
    EXPECT_FALSE(old->isRunning());
    EXPECT_TRUE(replacement->inject(&sample));
    EXPECT_EQ(received.size(), 2u);

    // Without an event dispatcher in the running loop the sample goes nowhere.
    loop.eventDispatcher = nullptr;
    // inject() still returns true here. Its result tells whether the source was running, not
    // whether a listener received the sample.
    EXPECT_TRUE(replacement->inject(&sample));
    EXPECT_EQ(received.size(), 2u);
}

// ---------------------------------------------------------------- message box

TEST(DeviceMessageBox, PrintsOneLineAndRecords)
{
    // Throws away alerts recorded by earlier tests, since the list is shared and the count below
    // must be exact.
    takeRecordedAlerts();
    ::testing::internal::CaptureStdout();
    // The message comes first and the title second. In the printed form the line break becomes a
    // space to keep one alert on one line, while the record keeps the message unchanged. Null
    // arguments count as empty strings.
    MessageBox("two\nlines", "Title");
    MessageBox(nullptr, nullptr);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[alert] Title: two lines\n[alert] : \n");
    const std::vector<AlertRecord> alerts = takeRecordedAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "Title");
    EXPECT_EQ(alerts[0].message, "two\nlines");
    EXPECT_EQ(alerts[1].title, "");
    // Taking the alerts also empties the list.
    EXPECT_TRUE(takeRecordedAlerts().empty());
}

// ---------------------------------------------------------------- text

// A rendered bitmap with its properties.
struct Bitmap {
    // The sizes start at -1, a value no successful render gives, and stay there when rendering
    // fails.
    Data data;
    int width = -1;
    int height = -1;
    bool premultiplied = false;

    // Four bytes per pixel with the alpha last, rows packed without padding. Coordinates are not
    // checked, so callers must stay inside width and height.
    const uint8_t* px(int x, int y) const { return data.getBytes() + (size_t(y) * width + x) * 4; }

    // Bounding box of the pixels with any alpha; false when there is none.
    bool inkBox(int* left, int* top, int* right, int* bottom) const
    {
        *left = width;
        *top = height;
        *right = -1;
        *bottom = -1;
        // All four bounds are inclusive pixel indices. They start inverted, so the first inked
        // pixel sets each of them, and right is still -1 if there was none.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (px(x, y)[3] != 0) {
                    *left = std::min(*left, x);
                    *right = std::max(*right, x);
                    *top = std::min(*top, y);
                    *bottom = std::max(*bottom, y);
                }
            }
        }
        return *right >= 0;
    }

    // With premultiplied alpha a colour byte is at most the alpha byte, so one larger value proves
    // that a pixel was not premultiplied. Callers check first that the render succeeded: after a
    // failed one both sizes are -1, their product is 1, and there are no bytes to read.
    bool colourNeverAboveAlpha() const
    {
        for (int i = 0; i < width * height; ++i) {
            const uint8_t* p = data.getBytes() + size_t(i) * 4;
            if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) {
                return false;
            }
        }
        return true;
    }

    // Takes a plain function pointer, so the lambdas passed in cannot capture anything. It has the
    // same precondition as colourNeverAboveAlpha(): a bitmap that was really rendered.
    int countWhere(bool (*pred)(const uint8_t*)) const
    {
        int n = 0;
        for (int i = 0; i < width * height; ++i) {
            n += pred(data.getBytes() + size_t(i) * 4) ? 1 : 0;
        }
        return n;
    }
};

// The low half of align is horizontal (1 left, 2 right, 3 centre) and the high half vertical (1
// top, 2 bottom, 3 centre), so the default 0x11 is top left.
Bitmap render(const std::string& text, const FontDefinition& def, unsigned char align = 0x11)
{
    Bitmap b;
    b.data = Device::createTextBitmap(text.c_str(), def, align, b.width, b.height, b.premultiplied);
    return b;
}

// A box side of 0 means no limit on that side; the bitmap then takes the size of the text.
FontDefinition font(int size, float boxW = 0, float boxH = 0)
{
    FontDefinition def;
    def.fontName = "DejaVu Sans";
    def.fontSize = size;
    def.fontDimensions = Size(boxW, boxH);
    return def;
}

class DeviceTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp() writes the final name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/kite-device-text-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = std::string(tmpl) + "/";
        // The old instance must go before the factory is registered, so that getInstance() builds
        // a new one of the Linux class.
        FileUtils::destroyInstance();
        FileUtilsLinux::registerFactory();
        FileUtils::getInstance()->setSearchPaths({root});
        // Drops earlier log entries, because tests here check what was logged.
        cpp_log_take();
    }
    void TearDown() override
    {
        FileUtils::destroyInstance();
        // With an error code, a failed clean-up is ignored instead of throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::string root;
};

TEST_F(DeviceTextTest, FontNamesResolveAsFileThenFontconfigThenDefault)
{
    const std::string serif = devicetext::resolveFontFile("DejaVu Serif");
    ASSERT_FALSE(serif.empty());
    EXPECT_EQ(fs::path(serif).filename(), "DejaVuSerif.ttf");

    // A resource file under the name wins over the family of the same name.
    fs::create_directories(root + "fonts");
    // The serif font is stored under the sans family's name, so the returned path shows which of
    // the two was chosen.
    fs::copy_file(serif, root + "fonts/DejaVu Sans.ttf");
    EXPECT_EQ(devicetext::resolveFontFile("fonts/DejaVu Sans.ttf"), root + "fonts/DejaVu Sans.ttf");

    // A missing file is reduced to its family.
    const std::string sans = devicetext::resolveFontFile("missing/DejaVu Sans Mono.ttf");
    EXPECT_EQ(fs::path(sans).filename(), "DejaVuSansMono.ttf");

    // A file that is not a font falls through to the family, then the default.
    kite_test::spit(root + "junk.ttf", "not a font at all");
    EXPECT_FALSE(devicetext::resolveFontFile("junk.ttf").empty());
    EXPECT_FALSE(devicetext::resolveFontFile("No Such Family 12345").empty());
    // An empty name also gets the default font. The names above need not resolve to a particular
    // file, only to some file, as the default depends on the machine.
    EXPECT_FALSE(devicetext::resolveFontFile("").empty());
    EXPECT_FALSE(cpp_log_take().empty());
}

TEST_F(DeviceTextTest, MeasuresLinesAndWraps)
{
    devicetext::TextMeasure shortLine;
    devicetext::TextMeasure longLine;
    devicetext::TextMeasure both;
    // The fourth argument is the line width in pixels; 0 means no wrapping, so only line breaks in
    // the text start new lines.
    ASSERT_TRUE(devicetext::measureText("ab", "DejaVu Sans", 20, 0, &shortLine));
    ASSERT_TRUE(devicetext::measureText("abcdefgh", "DejaVu Sans", 20, 0, &longLine));
    ASSERT_TRUE(devicetext::measureText("ab\nabcdefgh", "DejaVu Sans", 20, 0, &both));
    EXPECT_GT(longLine.width, shortLine.width);
    EXPECT_EQ(both.width, longLine.width);
    // Line heights simply add up, with no extra gap between lines. The alignment and band checks
    // further down build on this.
    EXPECT_EQ(both.height, shortLine.height + longLine.height);
    EXPECT_EQ(both.lineCount, 2);
    EXPECT_GT(shortLine.lineHeight, 20);
    EXPECT_LT(shortLine.lineHeight, 30);

    // Words wrap at spaces; the trailing space of a line does not count.
    devicetext::TextMeasure hello;
    devicetext::TextMeasure wrapped;
    ASSERT_TRUE(devicetext::measureText("hello world", "DejaVu Sans", 20, 0, &hello));
    // The limit is exactly the width of "hello world". If the space after the first "world"
    // counted, that line would be too wide and the text would need more than two lines.
    ASSERT_TRUE(devicetext::measureText("hello world hello world", "DejaVu Sans", 20, hello.width, &wrapped));
    EXPECT_EQ(wrapped.lineCount, 2);
    EXPECT_EQ(wrapped.width, hello.width);

    // A word longer than the line breaks between letters.
    devicetext::TextMeasure longWord;
    ASSERT_TRUE(devicetext::measureText("abcdefghijklmnopqrstuvwxyz", "DejaVu Sans", 20, 60, &longWord));
    EXPECT_GT(longWord.lineCount, 3);
    EXPECT_LE(longWord.width, 60);

    // Chinese has no spaces: it breaks between characters, every line fits.
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE6\xB2\xA1\xE6\x9C\x89"
                                "\xE7\xA9\xBA\xE6\xA0\xBC\xE4\xB9\x9F\xE8\xA6\x81\xE6\x8D\xA2\xE8\xA1\x8C";
    devicetext::TextMeasure oneLine;
    devicetext::TextMeasure cjk;
    ASSERT_TRUE(devicetext::measureText(chinese, "DejaVu Sans", 20, 0, &oneLine));
    ASSERT_TRUE(devicetext::measureText(chinese, "DejaVu Sans", 20, 70, &cjk));
    EXPECT_EQ(oneLine.lineCount, 1);
    EXPECT_GE(oneLine.width, 12 * 18);  // every character drawn, none zero-width
    // The twelve characters take at least 216 pixels together. Three lines of at most 70 pixels
    // hold only 210, so a fourth is needed.
    EXPECT_GE(cjk.lineCount, 4);
    EXPECT_LE(cjk.width, 70);

    devicetext::TextMeasure none;
    // Font sizes outside 1 to kMaxFontPixels are refused, here tested one step beyond each end.
    EXPECT_FALSE(devicetext::measureText("x", "DejaVu Sans", 0, 0, &none));
    EXPECT_FALSE(devicetext::measureText("x", "DejaVu Sans", devicetext::kMaxFontPixels + 1, 0, &none));
}

TEST(DeviceTextLayout, PlacementArithmetic)
{
    // Centre is half the free space rounded down: (100 - 20) / 2 = 40 and (100 - 21) / 2 = 39.
    // Bottom is all of it, 80, and the high half 7 acts as bottom too. Text taller than its box
    // starts at 0, never at a negative row.
    struct Start {
        int box, text;
        unsigned char align;
        int start;
    } starts[] = {
        {100, 20, 0x11, 0}, {100, 20, 0x31, 40}, {100, 20, 0x21, 80}, {100, 20, 0x71, 80},
        {100, 21, 0x31, 39}, {10, 20, 0x31, 0},  {10, 20, 0x21, 0},   {0, 20, 0x21, 0},
    };
    for (const Start& s : starts) {
        EXPECT_EQ(devicetext::verticalStart(s.box, s.text, s.align), s.start)
            << s.box << " " << s.text << " " << int(s.align);
    }
    // A fractional stroke gets a whole pixel margin that covers it, 2.5 giving 3. A disabled or
    // negative stroke adds none.
    EXPECT_EQ(devicetext::strokeMargin(true, 2.5f), 3);
    EXPECT_EQ(devicetext::strokeMargin(false, 2.5f), 0);
    EXPECT_EQ(devicetext::strokeMargin(true, -4.0f), 0);
    int w = 0;
    int h = 0;
    // The margin goes on both sides: 100 + 2 * 3 = 106 wide. The box height is 0, so the text's 20
    // is used: 20 + 6 = 26.
    devicetext::bitmapSize(100, 0, 40, 20, 3, &w, &h);
    EXPECT_EQ(w, 106);
    EXPECT_EQ(h, 26);
    // A box narrower than the text does not cut it: the width becomes 40, not 30. The larger box
    // height of 50 stands.
    devicetext::bitmapSize(30, 50, 40, 20, 0, &w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 50);
}

TEST_F(DeviceTextTest, BitmapIsPremultipliedWithInkInsideTheBox)
{
    FontDefinition def = font(24);
    def.fontFillColor = Color3B(255, 128, 0);
    const Bitmap b = render("Kite 42", def);
    ASSERT_FALSE(b.data.isNull());
    EXPECT_TRUE(b.premultiplied);
    devicetext::TextMeasure m;
    // Measuring and drawing must agree on the layout; with no box and no stroke the bitmap is
    // exactly as large as the measured text.
    ASSERT_TRUE(devicetext::measureText("Kite 42", "DejaVu Sans", 24, 0, &m));
    EXPECT_EQ(b.width, m.width);
    EXPECT_EQ(b.height, m.height);
    EXPECT_EQ(b.data.getSize(), ssize_t(b.width) * b.height * 4);
    EXPECT_TRUE(b.colourNeverAboveAlpha());

    // Solid ink carries the fill colour exactly; partial ink is scaled by its alpha.
    const int solid = b.countWhere([](const uint8_t* p) { return p[3] == 255; });
    // Makes sure there are opaque pixels at all; the colour check that follows would pass
    // trivially without them.
    EXPECT_GT(solid, 20);
    EXPECT_EQ(b.countWhere([](const uint8_t* p) { return p[3] == 255 && (p[0] != 255 || p[1] != 128 || p[2] != 0); }),
              0);
    // Fully transparent pixels must have zero colour bytes, as premultiplying by an alpha of 0
    // demands.
    EXPECT_EQ(b.countWhere([](const uint8_t* p) { return p[3] == 0 && (p[0] | p[1] | p[2]) != 0; }), 0);
}

TEST_F(DeviceTextTest, AlignmentPlacesTheInkInTheBox)
{
    const FontDefinition def = font(20, 200, 100);
    struct Case {
        unsigned char align;
        int where;  // -1 left/top, 0 centre, 1 right/bottom
        int vwhere;
    } cases[] = {
        {0x11, -1, -1}, {0x13, 0, -1}, {0x12, 1, -1}, {0x31, -1, 0}, {0x33, 0, 0}, {0x22, 1, 1}, {0x23, 0, 1},
    };
    for (const Case& c : cases) {
        const Bitmap b = render("Mid", def, c.align);
        ASSERT_EQ(b.width, 200);
        ASSERT_EQ(b.height, 100);
        int l, t, r, btm;
        ASSERT_TRUE(b.inkBox(&l, &t, &r, &btm)) << int(c.align);
        // The box is 200 by 100, far larger than the word, so each alignment leaves clearly
        // different gaps. The bounds are inclusive, hence the - 1 on the right and bottom.
        const int leftGap = l;
        const int rightGap = b.width - 1 - r;
        const int topGap = t;
        const int bottomGap = b.height - 1 - btm;
        if (c.where < 0) {
            EXPECT_LT(leftGap, 5) << int(c.align);
        } else if (c.where > 0) {
            EXPECT_LT(rightGap, 5) << int(c.align);
        } else {
            EXPECT_NEAR(leftGap, rightGap, 6) << int(c.align);
        }
        if (c.vwhere < 0) {
            EXPECT_LT(topGap, 10) << int(c.align);
        } else if (c.vwhere > 0) {
            // No letter of "Mid" goes below the baseline, so bottom-aligned text keeps some empty
            // rows under its ink; the limit is therefore wider than the horizontal one.
            EXPECT_LT(bottomGap, 10) << int(c.align);
        } else {
            EXPECT_NEAR(topGap, bottomGap, 8) << int(c.align);
        }
    }
}

TEST_F(DeviceTextTest, StrokeAddsItsMarginAndOutline)
{
    FontDefinition plain = font(32);
    // A copy, so that the two differ only in stroke and fill colour and the larger size comes from
    // the stroke alone.
    FontDefinition stroked = plain;
    stroked.strokeEnabled = true;
    stroked.strokeSize = 2.5f;
    stroked.strokeColor = Color3B(0, 0, 255);
    stroked.fontFillColor = Color3B(255, 0, 0);
    const Bitmap a = render("Hi", plain);
    const Bitmap b = render("Hi", stroked);
    ASSERT_FALSE(a.data.isNull());
    ASSERT_FALSE(b.data.isNull());
    // The stroke of 2.5 needs a margin of 3 pixels, and 3 on each side makes 6.
    EXPECT_EQ(b.width, a.width + 6);
    EXPECT_EQ(b.height, a.height + 6);
    EXPECT_TRUE(b.colourNeverAboveAlpha());

    // Outline pixels (blue) and fill pixels (red) both appear; the outline
    // reaches past where the fill's ink ends, but stays inside the bitmap.
    EXPECT_GT(b.countWhere([](const uint8_t* p) { return p[3] > 200 && p[2] > 200 && p[0] < 30; }), 10);
    EXPECT_GT(b.countWhere([](const uint8_t* p) { return p[3] > 200 && p[0] > 200 && p[2] < 30; }), 10);
    // The fill sits 3 pixels in; the outline reaches out of it on every side
    // and is not cut off at the left edge.
    int l, t, r, btm;
    ASSERT_TRUE(b.inkBox(&l, &t, &r, &btm));
    int al, at, ar, abtm;
    ASSERT_TRUE(a.inkBox(&al, &at, &ar, &abtm));
    // The fill of the plain bitmap moves by 3 in both directions, so al + 3 is where its ink would
    // begin here. The outline has to start before that and end after ar + 3.
    EXPECT_LT(l, al + 3);
    EXPECT_LT(t, at + 3);
    EXPECT_GT(r, ar + 3);
    EXPECT_GT(btm, abtm + 3);
    EXPECT_GT((r - l) - (ar - al), 2);
}

TEST_F(DeviceTextTest, RepeatsDrawAsTheirFirstTime)
{
    // A letter repeated is drawn the same each time, stroked or not.
    for (bool stroke : {false, true}) {
        SCOPED_TRACE(stroke ? "stroked" : "plain");
        FontDefinition def = font(32);
        def.strokeEnabled = stroke;
        def.strokeSize = 2.0f;
        def.strokeColor = Color3B(0, 0, 255);
        const Bitmap one = render("H", def);
        const Bitmap two = render("HH", def);
        ASSERT_FALSE(one.data.isNull());
        ASSERT_FALSE(two.data.isNull());
        const int margin = stroke ? 2 : 0;
        // What remains of the single letter's bitmap without its margins is the pen's step to the
        // next letter.
        const int advance = one.width - 2 * margin;
        ASSERT_EQ(two.width, one.width + advance);
        int differing = 0;
        for (int y = 0; y < one.height; ++y) {
            // Compares the first letter's cell with the one a step further right. The largest
            // column read is margin + 2 * advance - 1, which is inside the width just asserted.
            for (int x = margin; x < margin + advance; ++x) {
                differing += std::memcmp(two.px(x, y), two.px(x + advance, y), 4) != 0 ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0);
    }

    // A size drawn again, after more other sizes than are kept ready, gives
    // the same pixels as the first time.
    const Bitmap first = render("Ag", font(20));
    ASSERT_FALSE(first.data.isNull());
    // Runs through 8, 11, 14 and so on up to 38, drawing size 20 again after each.
    for (int size = 8; size < 40; size += 3) {
        ASSERT_FALSE(render("Ag", font(size)).data.isNull());
        const Bitmap again = render("Ag", font(20));
        // Equal sizes are asserted first because memcmp() reads the first bitmap's length from
        // both buffers.
        ASSERT_EQ(again.width, first.width);
        ASSERT_EQ(again.height, first.height);
        EXPECT_EQ(std::memcmp(again.data.getBytes(), first.data.getBytes(), size_t(first.data.getSize())), 0)
            << "after size " << size;
    }

    // So does a stroke drawn again after a wider one, and a text drawn after
    // the fonts loaded so far were let go (more names than are kept).
    auto stroked = [](float width) {
        FontDefinition def = font(24);
        def.strokeEnabled = true;
        def.strokeSize = width;
        return render("Ag", def);
    };
    const Bitmap thin = stroked(1.0f);
    const Bitmap thick = stroked(5.0f);
    const Bitmap thinAgain = stroked(1.0f);
    ASSERT_EQ(thinAgain.data.getSize(), thin.data.getSize());
    EXPECT_EQ(std::memcmp(thinAgain.data.getBytes(), thin.data.getBytes(), size_t(thin.data.getSize())), 0);
    // The wider stroke's outline reaches 2 pixels further on each side
    // (the radius is half the stroke size).
    int l1, t1, r1, b1, l3, t3, r3, b3;
    ASSERT_TRUE(thin.inkBox(&l1, &t1, &r1, &b1));
    ASSERT_TRUE(thick.inkBox(&l3, &t3, &r3, &b3));
    // The radii are 2.5 and 0.5, so the ink box should grow by about 4 pixels in width. Asking for
    // 3 leaves one for rounding at the edges.
    EXPECT_GE((r3 - l3) - (r1 - l1), 3);
    for (int i = 0; i < 80; ++i) {
        (void)devicetext::resolveFontFile("No Such Family " + std::to_string(i));
    }
    const Bitmap afterReload = render("Ag", font(20));
    ASSERT_EQ(afterReload.data.getSize(), first.data.getSize());
    EXPECT_EQ(std::memcmp(afterReload.data.getBytes(), first.data.getBytes(), size_t(first.data.getSize())), 0);
}

TEST_F(DeviceTextTest, WrappedChineseFillsSeveralLines)
{
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE6\xB2\xA1\xE6\x9C\x89"
                                "\xE7\xA9\xBA\xE6\xA0\xBC\xE4\xB9\x9F\xE8\xA6\x81\xE6\x8D\xA2\xE8\xA1\x8C";
    const Bitmap b = render(chinese, font(20, 70, 0));
    ASSERT_FALSE(b.data.isNull());
    // The box width wins over the lines, which may be narrower. The box height is 0, so the height
    // is the text's own.
    EXPECT_EQ(b.width, 70);
    devicetext::TextMeasure m;
    ASSERT_TRUE(devicetext::measureText(chinese, "DejaVu Sans", 20, 70, &m));
    ASSERT_GE(m.lineCount, 4);
    EXPECT_EQ(b.height, m.height);
    EXPECT_TRUE(b.colourNeverAboveAlpha());
    // Every line band holds ink.
    for (int line = 0; line < m.lineCount; ++line) {
        int ink = 0;
        // Line n covers the rows from n * lineHeight up to the row before (n + 1) * lineHeight.
        for (int y = line * m.lineHeight; y < (line + 1) * m.lineHeight; ++y) {
            for (int x = 0; x < b.width; ++x) {
                ink += b.px(x, y)[3] != 0 ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 30) << "line " << line;
    }
}

TEST_F(DeviceTextTest, FailuresLeaveTheOutputsAlone)
{
    // Recognisable starting values: if a failing call wrote to its outputs, they would no longer
    // be 7, 8 and false.
    int w = 7;
    int h = 8;
    bool pre = false;
    Data d = Device::createTextBitmap(nullptr, font(20), 0x11, w, h, pre);
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 8);
    EXPECT_FALSE(pre);

    d = Device::createTextBitmap("", font(20), 0x11, w, h, pre);
    EXPECT_TRUE(d.isNull());
    d = Device::createTextBitmap("x", font(0), 0x11, w, h, pre);
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(w, 7);

    // Earlier failures may have logged something; after this the count covers just the call below.
    cpp_log_take();
    // At four bytes per pixel this box would take 40,000,000,000 bytes, more than a 32-bit size
    // can express, so it has to be refused before allocating.
    d = Device::createTextBitmap("x", font(20, 100000, 100000), 0x11, w, h, pre);
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(w, 7);
    const auto logged = cpp_log_take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, "error");

    // A text past the length cap is refused before it is laid out; one at
    // the cap is laid out (and here refused only for its bitmap's size).
    d = Device::createTextBitmap(std::string(devicetext::kMaxTextBytes + 1, 'x').c_str(), font(20), 0x11, w, h, pre);
    EXPECT_TRUE(d.isNull());
    const auto tooLong = cpp_log_take();
    ASSERT_EQ(tooLong.size(), 1u);
    EXPECT_NE(tooLong[0].second.find("bytes is above"), std::string::npos) << tooLong[0].second;
    devicetext::TextMeasure measure;
    // The limit is inclusive: kMaxTextBytes bytes are measured, one more is refused. The empty
    // font name stands for the default font.
    EXPECT_FALSE(devicetext::measureText(std::string(devicetext::kMaxTextBytes + 1, 'x'), "", 20, 0, &measure));
    EXPECT_TRUE(devicetext::measureText(std::string(devicetext::kMaxTextBytes, 'x'), "", 20, 0, &measure));

    // An unknown font name still renders, with a fallback font.
    FontDefinition unknown = font(20);
    unknown.fontName = "No Such Family 12345";
    d = Device::createTextBitmap("x", unknown, 0x11, w, h, pre);
    EXPECT_FALSE(d.isNull());
    // On success the outputs are written, so the flag that stayed false through the failures now
    // turns true.
    EXPECT_TRUE(pre);
}

} // namespace

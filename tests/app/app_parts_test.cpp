// The launch's pieces that need no running client: the resource root, the
// command line's accepted forms and the share result texts.

#include "app/AppController.h"
#include "app/AppDelegate.h"
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ResourceRoot, SlashesAreTurnedCollapsedAndEnded)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/var//x\\y", "/var/x/y/"},
        {"/w/Documents/", "/w/Documents/"},
        {"\\\\a\\\\\\b", "/a/b/"},
        {"", "/"},
        {"rel", "rel/"},
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(inf::normalise_resource_root(in), expected) << in;
    }
}

TEST(CommandLine, AcceptedForms)
{
    inf::ClientOptions o;
    std::string error;
    ASSERT_TRUE(inf::parse_command_line({"--bundle", "b", "--writable=w", "--frames", "12", "--screenshot", "s.png",
                                         "--window", "--frame-size=960x640", "--scale", "2"},
                                        o, error))
        << error;
    EXPECT_EQ(o.bundle, "b");
    EXPECT_EQ(o.writable, "w");
    EXPECT_EQ(o.frames, 12);
    EXPECT_EQ(o.screenshot, "s.png");
    EXPECT_TRUE(o.window);
    EXPECT_EQ(o.frameWidth, 960);
    EXPECT_EQ(o.frameHeight, 640);
    EXPECT_EQ(o.scale, 2.0);

    inf::ClientOptions defaults;
    ASSERT_TRUE(inf::parse_command_line({}, defaults, error));
    EXPECT_EQ(defaults.frames, -1);
    EXPECT_FALSE(defaults.window);
    EXPECT_EQ(defaults.frameWidth, 1136);
    EXPECT_EQ(defaults.frameHeight, 640);
    EXPECT_EQ(defaults.scale, 1.0);

    const std::vector<std::vector<std::string>> bad = {
        {"--frames", "100000001"}, {"--frame-size", "8193x2"}, {"--frame-size", "2x"},
        {"--scale", "3.5"},        {"--scale", "0.5"},         {"--scale", "-1"},           {"--scale", "inf"},
        {"--bundle="},             {"--frames", "+3"},          {"frames"},
    };
    for (const auto& args : bad) {
        inf::ClientOptions out;
        error.clear();
        EXPECT_FALSE(inf::parse_command_line(args, out, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

TEST(ShareResult, CodesAndTexts)
{
    const std::pair<int, const char*> cases[] = {
        {0, "成功"}, {-1, "失败"}, {-2, "取消"}, {-3, "发送失败"}, {-4, "拒绝"}, {-5, "不支持"}, {-6, "失败"}, {7, "失败"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(share_result_text(code), text) << code;
    }
}

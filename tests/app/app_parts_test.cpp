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
    using inf::CommandLineResult;
    inf::ClientOptions o;
    std::string error;
    ASSERT_EQ(inf::parse_command_line({"--bundle", "b", "--writable=w", "--frames", "12", "--screenshot", "s.png",
                                       "--window", "--frame-size=960x640", "--scale", "2", "--fixed-step", "--log"},
                                      o, error),
              CommandLineResult::RUN)
        << error;
    EXPECT_EQ(o.bundle, "b");
    EXPECT_EQ(o.writable, "w");
    EXPECT_EQ(o.frames, 12);
    EXPECT_EQ(o.screenshot, "s.png");
    EXPECT_TRUE(o.window);
    EXPECT_EQ(o.frameWidth, 960);
    EXPECT_EQ(o.frameHeight, 640);
    EXPECT_EQ(o.scale, 2.0);
    EXPECT_TRUE(o.fixedStep);
    EXPECT_TRUE(o.log);

    inf::ClientOptions defaults;
    ASSERT_EQ(inf::parse_command_line({}, defaults, error), CommandLineResult::RUN);
    EXPECT_EQ(defaults.frames, -1);
    EXPECT_FALSE(defaults.window);
    EXPECT_EQ(defaults.frameWidth, 1136);
    EXPECT_EQ(defaults.frameHeight, 640);
    EXPECT_EQ(defaults.scale, 1.0);
    EXPECT_FALSE(defaults.fixedStep);
    EXPECT_FALSE(defaults.log);

    const std::vector<std::vector<std::string>> bad = {
        {"--frames", "100000001"}, {"--frame-size", "8193x2"}, {"--frame-size", "2x"},
        {"--scale", "3.5"},        {"--scale", "0.5"},         {"--scale", "-1"},           {"--scale", "inf"},
        {"--bundle="},             {"--frames", "+3"},          {"frames"},                 {"-h"},
    };
    for (const auto& args : bad) {
        inf::ClientOptions out;
        error.clear();
        EXPECT_EQ(inf::parse_command_line(args, out, error), CommandLineResult::ERROR) << args[0];
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(CommandLine, HelpNamesEveryOptionWithItsDefaultAndVersionTheProjects)
{
    inf::ClientOptions o;
    std::string text;
    ASSERT_EQ(inf::parse_command_line({"--frames", "3", "--help"}, o, text), inf::CommandLineResult::HELP);
    const std::pair<const char*, const char*> options[] = {
        {"--bundle", "the current directory"}, {"--writable", "$XDG_DATA_HOME/kite/"},
        {"--frames", "run until the game exits"}, {"--screenshot", "none"}, {"--window", "off"},
        {"--frame-size", "1136x640"}, {"--scale", "1"}, {"--fixed-step", "off"}, {"--log", "off"},
        {"--help", ""}, {"--version", ""},
    };
    for (const auto& [option, fallback] : options) {
        const size_t at = text.find(std::string(option) + " ");
        ASSERT_NE(at, std::string::npos) << option << "\n" << text;
        if (*fallback != '\0') {
            EXPECT_NE(text.find(std::string("Default: ") + fallback, at), std::string::npos) << option << "\n" << text;
        }
    }
    EXPECT_NE(text.find("HTTP and audio threads keep"), std::string::npos) << text;

    ASSERT_EQ(inf::parse_command_line({"--version"}, o, text), inf::CommandLineResult::VERSION);
    EXPECT_EQ(text, std::string("kite-client ") + inf::client_version() + "\n");
    EXPECT_STRNE(inf::client_version(), "");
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

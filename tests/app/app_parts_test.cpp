// The launch's pieces that need no running client: the resource root, the
// command line's accepted forms and the share result texts.

#include "app/AppController.h"
#include "app/AppDelegate.h"
#include "app/CommandLine.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

TEST(ResourceRoot, SlashesAreTurnedCollapsedAndEnded)
{
    // Backslashes count as slashes before runs are collapsed: the third input is two backslashes,
    // a, three backslashes, b, and each run becomes one slash. A root that already has the right
    // form comes back unchanged, and an empty one still gets its closing slash.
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
    // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
    char tmpl[] = "/tmp/kite-cmdline-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string b = std::string(tmpl) + "/b";
    const std::string w = std::string(tmpl) + "/w";
    // Only the bundle directory is made; the writable one stays missing so that the check below
    // can show that parsing creates nothing.
    std::filesystem::create_directories(b);
    // Mixes both ways of giving a value, as the next argument and after an equals sign. ASSERT
    // stops here on failure, as the fields would mean nothing.
    ASSERT_EQ(inf::parse_command_line({"--bundle", b, "--writable=" + w, "--frames", "12", "--screenshot", "s.png",
                                       "--window", "--frame-size=960x640", "--scale", "2", "--fixed-step", "--log"},
                                      o, error),
              CommandLineResult::RUN)
        << error;
    EXPECT_EQ(o.bundle, b);
    EXPECT_EQ(o.writable, w);
    EXPECT_FALSE(std::filesystem::exists(w));  // made at start, not while parsing
    EXPECT_EQ(o.frames, 12);
    EXPECT_EQ(o.screenshot, "s.png");
    EXPECT_TRUE(o.window);
    EXPECT_EQ(o.frameWidth, 960);
    EXPECT_EQ(o.frameHeight, 640);
    EXPECT_EQ(o.scale, 2.0);
    EXPECT_TRUE(o.fixedStep);
    EXPECT_TRUE(o.log);

    // A fresh object, so that nothing set by the long command line can pass for a default.
    inf::ClientOptions defaults;
    ASSERT_EQ(inf::parse_command_line({}, defaults, error), CommandLineResult::RUN);
    EXPECT_EQ(defaults.frames, -1);
    EXPECT_FALSE(defaults.window);
    EXPECT_EQ(defaults.frameWidth, 1136);
    EXPECT_EQ(defaults.frameHeight, 640);
    EXPECT_EQ(defaults.scale, 1.0);
    EXPECT_FALSE(defaults.fixedStep);
    EXPECT_FALSE(defaults.log);

    // Among these are counts and sizes just past a limit, a size without its height, an infinity
    // that the C library would read as a number, an empty value, a plus sign, a word without
    // dashes and a short option.
    const std::vector<std::vector<std::string>> bad = {
        {"--frames", "100000001"}, {"--frame-size", "8193x2"}, {"--frame-size", "2x"},
        {"--scale", "3.5"},        {"--scale", "0.5"},         {"--scale", "-1"},           {"--scale", "inf"},
        {"--bundle="},             {"--frames", "+3"},          {"frames"},                 {"-h"},
    };
    for (const auto& args : bad) {
        inf::ClientOptions out;
        // Emptied each time, or a message left by the previous case would satisfy the check that
        // there is one.
        error.clear();
        EXPECT_EQ(inf::parse_command_line(args, out, error), CommandLineResult::ERROR) << args[0];
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    std::filesystem::remove_all(tmpl);
}

// The parser only looks at the file system: a bundle must already exist, while a writable
// directory may be missing if it could be made.
TEST(CommandLine, BundleAndWritableMustBeUsableDirectories)
{
    char tmpl[] = "/tmp/kite-cmdline-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string base = tmpl;
    kite_test::spit(base + "/file", "x");
    std::filesystem::create_directories(base + "/dir");
    // An existence test follows the link and reports nothing there, yet no directory can be made
    // under that name, so this case needs its own reason.
    std::filesystem::create_symlink(base + "/nothing", base + "/dangling");

    struct Case {
        std::vector<std::string> args;
        std::string reason;  // empty: accepted
    };
    // For a writable path, what counts is the nearest part that exists: dir/new/deeper is accepted
    // because dir is a directory, file/sub is refused because file is not. With the dangling link
    // further up, the message names the link rather than the whole path.
    const Case cases[] = {
        {{"--bundle", base + "/dir"}, ""},
        {{"--bundle", base + "/missing"}, "--bundle: no such directory"},
        {{"--bundle", base + "/file"}, "--bundle: not a directory"},
        {{"--writable", base + "/dir"}, ""},
        {{"--writable", base + "/dir/new/deeper"}, ""},
        {{"--writable", base + "/file"}, "--writable: not a directory"},
        {{"--writable", base + "/file/sub"}, "--writable: cannot be made"},
        {{"--writable", base + "/dangling"}, "--writable: a symbolic link to nothing"},
        {{"--writable", base + "/dangling/sub/deeper"}, "--writable: cannot be made, \"" + base +
                                                             "/dangling\" is a symbolic link to nothing"},
        {{"--writable="}, "--writable"},
    };
    for (const Case& c : cases) {
        inf::ClientOptions out;
        std::string error;
        const auto result = inf::parse_command_line(c.args, out, error);
        if (c.reason.empty()) {
            EXPECT_EQ(result, inf::CommandLineResult::RUN) << c.args[1] << ": " << error;
        } else {
            // Prints args[0], since the last case has a single argument and args[1] would read
            // past its end.
            EXPECT_EQ(result, inf::CommandLineResult::ERROR) << c.args[0];
            // A substring search, so the message may say more than the reason.
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    }
    // The accepted case two levels deep must have left nothing behind.
    EXPECT_FALSE(std::filesystem::exists(base + "/dir/new"));

    if (geteuid() != 0) {  // root may write anywhere
        // Readable and enterable but not writable, so the missing write permission is the only
        // obstacle, both for the directory itself and for a new one inside it.
        std::filesystem::create_directories(base + "/locked");
        std::filesystem::permissions(base + "/locked", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_exec);
        for (const std::string& w : {base + "/locked", base + "/locked/new"}) {
            inf::ClientOptions out;
            std::string error;
            EXPECT_EQ(inf::parse_command_line({"--writable", w}, out, error), inf::CommandLineResult::ERROR) << w;
            EXPECT_NE(error.find("not writable"), std::string::npos) << error;
        }
        // Without write permission, the removal below could not delete an entry inside this
        // directory.
        std::filesystem::permissions(base + "/locked", std::filesystem::perms::owner_all);
    }
    std::filesystem::remove_all(base);
}

TEST(CommandLine, TheWritableDirectoryIsMadeOrTheReasonIsOneLine)
{
    char tmpl[] = "/tmp/kite-cmdline-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string base = tmpl;
    kite_test::spit(base + "/file", "x");
    std::filesystem::create_symlink(base + "/nothing", base + "/dangling");
    std::string text;
    // Both missing levels are made in one call.
    EXPECT_TRUE(inf::make_writable_directory(base + "/new/deeper", text)) << text;
    EXPECT_TRUE(std::filesystem::is_directory(base + "/new/deeper"));
    // What the check above would have let through, had the file system changed since.
    for (const std::string& path : {base + "/file", base + "/file/sub", base + "/dangling", base + "/dangling/sub"}) {
        text.clear();
        EXPECT_FALSE(inf::make_writable_directory(path, text)) << path;
        // rfind from position 0 can match only at the start, so this tests the prefix; the cause
        // after the last colon is left open.
        EXPECT_EQ(text.rfind("--writable: cannot be made or used: \"" + path + "\": ", 0), 0u) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
    // Trying the dangling link must not have created its target.
    EXPECT_FALSE(std::filesystem::exists(base + "/nothing"));
    std::filesystem::remove_all(base);
}

TEST(CommandLine, HelpNamesEveryOptionWithItsDefaultAndVersionTheProjects)
{
    inf::ClientOptions o;
    std::string text;
    // Help wins even after a valid option, and its text arrives through the argument that
    // otherwise carries the error.
    ASSERT_EQ(inf::parse_command_line({"--frames", "3", "--help"}, o, text), inf::CommandLineResult::HELP);
    // An empty second entry means that no default is looked for.
    const std::pair<const char*, const char*> options[] = {
        {"--bundle", "the current directory"}, {"--writable", "$XDG_DATA_HOME/kite/"},
        {"--frames", "run until the game exits"}, {"--screenshot", "none"}, {"--window", "off"},
        {"--frame-size", "1136x640"}, {"--scale", "1"}, {"--fixed-step", "off"}, {"--log", "off"},
        {"--help", ""}, {"--version", ""},
    };
    for (const auto& [option, fallback] : options) {
        // The space after the name keeps a longer word that begins the same way from matching.
        const size_t at = text.find(std::string(option) + " ");
        ASSERT_NE(at, std::string::npos) << option << "\n" << text;
        if (*fallback != '\0') {
            // Searching from the option's own position keeps an earlier option's default from
            // matching.
            EXPECT_NE(text.find(std::string("Default: ") + fallback, at), std::string::npos) << option << "\n" << text;
        }
    }
    EXPECT_NE(text.find("HTTP and audio threads keep"), std::string::npos) << text;

    ASSERT_EQ(inf::parse_command_line({"--version"}, o, text), inf::CommandLineResult::VERSION);
    EXPECT_EQ(text, std::string("kite-client ") + inf::client_version() + "\n");
    // Compares characters, not pointers; an empty version would still pass the line above.
    EXPECT_STRNE(inf::client_version(), "");
}

TEST(ShareResult, CodesAndTexts)
{
    // -6 and 7 stand for codes without a text of their own: they get the same general failure text
    // as -1.
    const std::pair<int, const char*> cases[] = {
        {0, "成功"}, {-1, "失败"}, {-2, "取消"}, {-3, "发送失败"}, {-4, "拒绝"}, {-5, "不支持"}, {-6, "失败"}, {7, "失败"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(share_result_text(code), text) << code;
    }
}

#include "kite/scripting/handwritten/lua_kite_registration.h"
#include "kite/scripting/host/LuaStack.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Prints what the default printer prints, except that failed and skipped
// assertions go to standard error. A fixture that captures standard output
// (to read the console lines of the code under test) would otherwise swallow
// the failure message of its own test.
class FailuresToStderr : public ::testing::EmptyTestEventListener {
public:
    explicit FailuresToStderr(::testing::TestEventListener* inner) : inner_(inner) {}

    void OnTestProgramStart(const ::testing::UnitTest& u) override { inner_->OnTestProgramStart(u); }
    void OnTestIterationStart(const ::testing::UnitTest& u, int i) override { inner_->OnTestIterationStart(u, i); }
    void OnEnvironmentsSetUpStart(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsSetUpStart(u); }
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsSetUpEnd(u); }
    void OnTestSuiteStart(const ::testing::TestSuite& s) override { inner_->OnTestSuiteStart(s); }
    void OnTestStart(const ::testing::TestInfo& t) override { inner_->OnTestStart(t); }
    void OnTestEnd(const ::testing::TestInfo& t) override { inner_->OnTestEnd(t); }
    void OnTestSuiteEnd(const ::testing::TestSuite& s) override { inner_->OnTestSuiteEnd(s); }
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsTearDownStart(u); }
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsTearDownEnd(u); }
    void OnTestIterationEnd(const ::testing::UnitTest& u, int i) override { inner_->OnTestIterationEnd(u, i); }
    void OnTestProgramEnd(const ::testing::UnitTest& u) override { inner_->OnTestProgramEnd(u); }

    void OnTestPartResult(const ::testing::TestPartResult& r) override
    {
        if (r.type() == ::testing::TestPartResult::kSuccess) {
            return;
        }
        std::fflush(stdout);
        const char* file = r.file_name() != nullptr ? r.file_name() : "unknown file";
        const char* kind = r.skipped() ? "Skipped" : "Failure";
        if (r.line_number() >= 0) {
            std::fprintf(stderr, "%s:%d: %s\n%s\n", file, r.line_number(), kind, r.message());
        } else {
            std::fprintf(stderr, "%s: %s\n%s\n", file, kind, r.message());
        }
        std::fflush(stderr);
    }

private:
    std::unique_ptr<::testing::TestEventListener> inner_;
};

// A home of the program's own, so that nothing it runs (nor any client it
// starts, which inherits the environment) reaches the user's HOME or
// XDG_DATA_HOME. Removed when the tests are over. A death test's child (the
// program run again) finds its parent's home in HOME and uses it as it is:
// the child ends without returning from main, so it could not remove one.
class PrivateHome {
public:
    PrivateHome()
    {
        const char* home = std::getenv("HOME");
        if (home != nullptr && std::strstr(home, kMarker) != nullptr) {
            return;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + kMarker + "XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) {
            std::perror("kite tests: cannot make a private HOME");
            std::exit(1);
        }
        dir_ = tmpl;
        const std::string data = dir_ + "/.local/share";
        std::error_code ec;
        std::filesystem::create_directories(data, ec);
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    ~PrivateHome()
    {
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

private:
    static constexpr const char* kMarker = "/kite-test-home-";
    std::string dir_;  // empty when the home is the parent's
};

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C");
    const PrivateHome home;
    // As the client does at start-up: the script modules, handed to the host.
    kite::LuaStack::setModuleRegistrations(kite::luaModuleRegistrations());
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    if (::testing::TestEventListener* printer = listeners.default_result_printer()) {
        listeners.Release(printer);
        listeners.Append(new FailuresToStderr(printer));
    }
    return RUN_ALL_TESTS();
}

// Every documented form that takes a number, called through the client with
// numbers no game means: NaN, plus and minus infinity, plus and minus 1e300,
// 2^53, -0, -1 and 2^31. The forms come from the class index
// (docs/classes.md); every number of a form's arguments, those inside tables
// (sizes, points, rectangles, colours) included, is given the value, and then,
// for a form with several, each argument alone, the others plain values of
// their kinds. Objects are made from the index's creators and getters, so a
// class added to the index is swept without a change here. One form a frame:
// each call on a fresh instance of the class (the class table for creators),
// the instances and the nodes the calls give added to the scene, so that the
// frame after the call draws them. The client must draw every frame and end cleanly: no crash, no
// sanitizer report, no leak at exit, no frame that stops coming. A failure
// names the last call made, and whether its frame was drawn. Each form must
// also reach the engine at least once: a call the binding turns away (no
// form of its arguments, which the script diagnostics log with the call's
// own chunk name) or that raises exercises nothing, so a form whose every
// call is turned away fails, named.
//
// The forms are split into shards by class, each its own client run, so that
// the runs go side by side.

#include "client_runner.h"

#include "support/ClassIndex.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kite_test::IndexForm;

constexpr int kShards = 6;

// Calls whose documented effect ends or stalls the run with any number: not
// hostile numbers' faults, so they are left out (each says why).
const struct {
    const char* type;
    const char* method;
    const char* why;
} kLeftOut[] = {
    {"kt.Director", "popToSceneStackLevel", "level 0 (-0 here) ends the director, and the run with it"},
    {"kt.Console", "wait", "sleeps the main thread for the milliseconds given: 2^31 of them are 24 days"},
};

bool leftOut(const IndexForm& form)
{
    return std::any_of(std::begin(kLeftOut), std::end(kLeftOut),
                       [&](const auto& l) { return form.type == l.type && form.method == l.method; });
}

struct Index {
    std::vector<IndexForm> forms;
    std::vector<std::string> classes;          // in the index's order
    std::map<std::string, std::string> bases;  // class -> its base
};

Index readClassIndex()
{
    Index index;
    index.forms = kite_test::readIndexForms(std::string(KITE_DOCS_DIR) + "/classes.md");
    std::ifstream in(std::string(KITE_DOCS_DIR) + "/classes.md");
    std::string type;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("### ", 0) == 0) {
            type = line.substr(4);
        } else if (line.rfind("Base: `", 0) == 0 && !type.empty()) {
            index.bases[type] = line.substr(7, line.find('`', 7) - 7);
            index.classes.push_back(type);
        } else if (line == "Base: none" && !type.empty()) {
            index.classes.push_back(type);
        }
    }
    return index;
}

// The arguments of a form as Lua: each number in the argument `hostile`
// (every argument when it is -1, none when it is -2) is N, the others plain
// values of their kinds. False when a kind has no value.
bool argumentsOf(const IndexForm& form, int hostile, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < form.args.size(); ++i) {
        const std::string& kind = form.args[i] == "..." && i > 0 ? form.args[i - 1] : form.args[i];
        const bool given = hostile == -1 || hostile == static_cast<int>(i);
        const std::string value = kite_test::indexValueOf(kind, given ? "N" : "");
        if (value.empty()) {
            return false;
        }
        out += (i == 0 ? "" : ", ") + value;
    }
    return true;
}

bool takesNumber(const IndexForm& form)
{
    return std::any_of(form.args.begin(), form.args.end(),
                       [](const std::string& kind) { return kite_test::indexKindHasNumber(kind); });
}

// The script's makers: for each class, the ways to make a fresh instance with
// plain values, best first (a creator without arguments, the other creators
// that give the class, a bare new, the shared instance, and last another
// object's getter); a class with none is made as a class derived from it.
std::string makersOf(const Index& index)
{
    std::map<std::string, std::vector<std::pair<size_t, std::string>>> ways;  // class -> (rank, expression)
    for (const IndexForm& form : index.forms) {
        // An object's getter without arguments: the console of the director.
        if (!form.onClass && form.args.empty() && form.results.size() == 1 && form.results[0] != form.type &&
            form.results[0].find('.') != std::string::npos) {
            ways[form.results[0]].emplace_back(400, "function() local o = make(" + quoted(form.type) +
                                                        ") return o and o:" + form.method + "() end");
            continue;
        }
        if (!form.onClass) {
            continue;
        }
        const bool givesClass = form.results.size() == 1 && form.results[0] == form.type;
        std::string args;
        if (!givesClass || !argumentsOf(form, -2, args)) {
            continue;
        }
        size_t rank = 0;
        if (form.method == "create") {
            rank = form.args.size();
        } else if (form.method.rfind("create", 0) == 0 || form.method.rfind("_create", 0) == 0) {
            rank = 100 + form.args.size();
        } else if (form.method == "new") {
            rank = 200;
        } else if (form.method == "getInstance") {
            rank = 300;
        } else {
            continue;
        }
        ways[form.type].emplace_back(rank, "function() return " + form.type + ":" + form.method + "(" + args + ") end");
    }
    std::string lua = "local ways = {\n";
    for (auto& [type, list] : ways) {
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        lua += "  [" + quoted(type) + "] = {\n";
        for (const auto& [rank, expression] : list) {
            lua += "    " + expression + ",\n";
        }
        lua += "  },\n";
    }
    lua += "}\nlocal derived = {\n";
    // A class without a way of its own is made as the first class derived from it that has one.
    for (const std::string& type : index.classes) {
        std::string list;
        for (const std::string& other : index.classes) {
            for (std::string at = other; index.bases.count(at) != 0; at = index.bases.at(at)) {
                if (index.bases.at(at) == type) {
                    list += quoted(other) + ", ";
                    break;
                }
            }
        }
        if (!list.empty()) {
            lua += "  [" + quoted(type) + "] = {" + list + "},\n";
        }
    }
    return lua + "}\n";
}

const char* kDriver = R"LUA(
local function out(...) io.write(table.concat({...}, " "), "\n") io.stdout:flush() end

-- A fresh instance of a class: the first way that gives one, remembered.
local chosen, making = {}, {}
local function fresh(class)
    if making[class] then return nil end
    making[class] = true
    local found
    local list = ways[class] or {}
    if chosen[class] then list = {chosen[class]} end
    for _, way in ipairs(list) do
        local ok, made = pcall(way)
        if ok and type(made) == "userdata" then found = made chosen[class] = way break end
    end
    if found == nil and not chosen[class] then
        for _, other in ipairs(derived[class] or {}) do
            found = fresh(other)
            if found ~= nil then break end
        end
    end
    making[class] = nil
    return found
end
function make(class) return fresh(class) end

local values = {
    {"nan", 0 / 0}, {"inf", math.huge}, {"-inf", -math.huge}, {"1e300", 1e300}, {"-1e300", -1e300},
    {"2^53", 2 ^ 53}, {"-0", 1 / -math.huge}, {"-1", -1}, {"2^31", 2 ^ 31},
}

local director = kt.Director:getInstance()
local scene = kt.Scene:create()
director:runWithScene(scene)
local holder = kt.Node:create()
holder:retain()
scene:addChild(holder)

-- Nodes without a parent go on the scene, to be drawn with the frame.
local function show(value)
    if type(value) ~= "userdata" then return end
    pcall(function()
        if value.getParent and value.addChild and value:getParent() == nil
            and value ~= scene and value ~= holder then
            holder:addChild(value)
        end
    end)
end

local k, drawn, calls, missing = 0, nil, 0, {}
-- Each call is its own chunk, "call K.V.W" (form, variant, value), so that
-- the diagnostics' line for a call no binding form takes names it.
local compiled = {}
local function callOf(variant, v, w)
    local name = "=call " .. k .. "." .. v .. "." .. w
    local chunk = compiled[name]
    if chunk == nil then
        chunk = assert(load("local receiver, N = ... " .. variant[2], name))
        compiled[name] = chunk
    end
    return chunk
end
local function step()
    if drawn then
        out("drawn", drawn)
        drawn = nil
        holder:removeAllChildren()
    end
    k = k + 1
    local form = forms[k]
    if form == nil then
        local names = {}
        for name in pairs(missing) do names[#names + 1] = name end
        table.sort(names)
        out("sweep done", calls, "calls; no instance of:", table.concat(names, " "))
        return
    end
    compiled = {}
    for v, variant in ipairs(form.variants) do
        for w, value in ipairs(values) do
            local receiver
            if not form.onClass then
                receiver = fresh(form.type)
                if receiver == nil then missing[form.type] = true end
            end
            if form.onClass or receiver ~= nil then
                out("call", k, form.name, "with", value[1], variant[1])
                calls = calls + 1
                show(receiver)
                local results = {pcall(callOf(variant, v, w), receiver, value[2])}
                if not results[1] then out("raised", k .. "." .. v .. "." .. w) end
                for i = 2, #results do show(results[i]) end
            end
        end
    end
    drawn = k
end
holder:scheduleUpdateWithPriorityLua(step, 0)
out("sweep of", #forms, "forms")
)LUA";

class NumberSweepTest : public ClientTest, public ::testing::WithParamInterface<int> {};

TEST_P(NumberSweepTest, EveryFormThatTakesANumberTakesHostileNumbers)
{
    const Index index = readClassIndex();
    ASSERT_GT(index.classes.size(), 200u);
    // The shard's classes: every kShards-th of the index, so that each has a
    // share of every module table.
    std::set<std::string> mine;
    for (size_t i = 0; i < index.classes.size(); ++i) {
        if (static_cast<int>(i % kShards) == GetParam()) {
            mine.insert(index.classes[i]);
        }
    }
    // Each form with the value in all its numbers, then, when it has
    // several, in each of them alone (a check of one could hide another's).
    std::string forms = "forms = {\n";
    size_t count = 0;
    for (const IndexForm& form : index.forms) {
        std::string args;
        if (mine.count(form.type) == 0 || !takesNumber(form) || leftOut(form) || !argumentsOf(form, -1, args)) {
            continue;
        }
        const std::string call = (form.onClass ? form.type + ":" : std::string("receiver:")) + form.method;
        auto variant = [&](const std::string& name, const std::string& arguments) {
            // Parenthesised: not a tail call, so the call's chunk is on the stack.
            return "{" + quoted(name) + ", " + quoted("return (" + call + "(" + arguments + "))") + "}, ";
        };
        std::vector<int> numbered;
        for (size_t i = 0; i < form.args.size(); ++i) {
            const std::string& kind = form.args[i] == "..." && i > 0 ? form.args[i - 1] : form.args[i];
            if (kite_test::indexKindHasNumber(kind)) {
                numbered.push_back(static_cast<int>(i));
            }
        }
        std::string variants = variant("in all", args);
        if (numbered.size() > 1) {
            for (int i : numbered) {
                std::string one;
                argumentsOf(form, i, one);
                const std::string& name = form.names[static_cast<size_t>(i)];
                variants += variant("in " + (name.empty() ? "argument " + std::to_string(i + 1) : name), one);
            }
        }
        forms += "  {name = " + quoted(form.onClass ? form.text : form.type + ":" + form.text) +
                 ", type = " + quoted(form.type) + ", onClass = " + (form.onClass ? "true" : "false") +
                 ", variants = {" + variants + "}},\n";
        ++count;
    }
    forms += "}\n";
    ASSERT_GT(count, 0u);

    bundleFile("lua/main.lua", makersOf(index) + forms + kDriver);
    // The image of the forms that take a file name.
    ASSERT_TRUE(bundleImage("a.png"));

    // A run whose output stops for a minute is stalled: frames that no
    // longer come.
    bool stalled = false;
    const ClientRun r = run(
        {"--fixed-step", "--frames", std::to_string(count + 2), "--frame-size", "160x120", "--log"},
        [&stalled](pid_t pid, const std::function<std::string()>& output) {
            stalled = watchForStall(pid, output, std::chrono::milliseconds(100));
        },
        std::chrono::seconds(280));

    // The last call made, and whether its frame was drawn.
    std::string lastCall;
    std::string lastDrawn;
    for (const std::string& line : lines(r.out)) {
        if (line.rfind("call ", 0) == 0) {
            lastCall = line.substr(5);
        } else if (line.rfind("drawn ", 0) == 0) {
            lastDrawn = line.substr(6);
        }
    }
    // A run that swept every form and still failed did so at its end (a leak
    // the sanitizer reports at exit): no call is to blame on its own.
    const bool swept = r.out.find("\nsweep done ") != std::string::npos;
    const std::string where = swept ? std::string("at exit, after every call of the shard")
                                    : "last call: " + lastCall + "; last form drawn: " + lastDrawn;
    EXPECT_FALSE(stalled) << "the frames stopped; " << where;
    EXPECT_EQ(r.status, 0) << where << "\n" << r.err.substr(r.err.size() > 20000 ? r.err.size() - 20000 : 0);
    const size_t done = r.out.find("\nsweep done ");
    ASSERT_NE(done, std::string::npos) << where;
    const std::string summary = r.out.substr(done + 1, r.out.find('\n', done + 1) - done - 1);
    std::cout << summary << "\n";
    // Every form reached the engine: the calls made of each, less those
    // turned away (logged, with the call's chunk name) or raising.
    std::map<int, std::string> formNames;
    std::map<int, int> made;
    std::set<std::string> refused;
    for (const std::string& line : lines(r.out)) {
        std::istringstream words(line);
        std::string word;
        int k = 0;
        if (line.rfind("call ", 0) == 0 && (words >> word >> k)) {
            ++made[k];
            const size_t with = line.rfind(" with ");
            formNames[k] = line.substr(0, with).substr(5 + std::to_string(k).size() + 1);
        } else if (line.rfind("raised ", 0) == 0 && (words >> word >> word)) {
            refused.insert(word);
        }
    }
    const std::string mark = "nothing done (call ";
    size_t turnedAway = 0;
    for (size_t at = r.err.find(mark); at != std::string::npos; at = r.err.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        refused.insert(r.err.substr(start, r.err.find(':', start) - start));
        ++turnedAway;
    }
    // The diagnostics log a few thousand such calls in all: past that the
    // count would miss some.
    ASSERT_LT(turnedAway, 4000u) << "too many calls turned away to count";
    std::cout << turnedAway << " calls turned away, " << refused.size() - turnedAway << " raised\n";
    std::map<int, int> reached;
    for (const auto& [k, n] : made) {
        reached[k] = n;
    }
    for (const std::string& call : refused) {
        --reached[std::stoi(call.substr(0, call.find('.')))];
    }
    for (const auto& [k, n] : reached) {
        EXPECT_GT(n, 0) << formNames[k] << ": none of its " << made[k]
                        << " calls reached the engine (the binding took no form of them)";
    }

    // Every class a script can reach had an instance to call: kt.Timer is
    // made by the scheduler alone and given to no script.
    std::istringstream missing(summary.substr(summary.find("no instance of:") + 15));
    for (std::string type; missing >> type;) {
        EXPECT_EQ(type, "kt.Timer") << "no instance of " << type << " was made: give the sweep a way to make one";
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, NumberSweepTest, ::testing::Range(0, kShards));

// What the sweep of the render texture's forms once left behind, on its own:
// nine render textures begun with hostile colours and never ended, then nine
// saves with hostile formats on the next frame. Every save must run or be
// dropped with its reference: under the sanitizer build a render texture
// still held at exit fails the run.
TEST_F(ClientTest, RenderTexturesBegunWithoutAnEndAndSavedLeaveNothingAtExit)
{
    bundleFile("lua/main.lua", R"(
        local director = kt.Director:getInstance()
        local scene = kt.Scene:create()
        director:runWithScene(scene)
        local values = {0 / 0, math.huge, -math.huge, 1e300, -1e300, 2 ^ 53, 1 / -math.huge, -1, 2 ^ 31}
        local frame = 0
        scene:scheduleUpdateWithPriorityLua(function()
            frame = frame + 1
            for _, v in ipairs(values) do
                local texture = kt.RenderTexture:create(4, 4)
                if frame == 1 then
                    texture:beginWithClear(v, v, v, v)
                elseif frame == 2 then
                    texture:saveToFile("saved.png", v)
                end
            end
            io.write("frame ", frame, "\n")
        end, 0)
    )");
    const ClientRun r = run({"--fixed-step", "--frames", "6"}, {}, std::chrono::seconds(120));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("frame 5\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(writable + "saved.png"));
}

} // namespace

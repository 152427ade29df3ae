// The worked exchange of docs/protocol.md, read from the page itself: its
// declarations run, the frames the page says the client sends are the ones
// the client makes, and the frames the page says the server sends are cut
// from the byte stream and decoded into the tables the page gives.

#include "client/MessageCodec.h"
#include "client/NetDispatch.h"
#include "client/SendBuffer.h"
#include "client/Socket.h"
#include "client/Trans.h"

#include "client_lua_fixture.h"
#include "net_test_support.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Frame = std::vector<uint8_t>;

// The fenced blocks of the page by their info string ("hex login", ...).
std::map<std::string, std::string> fencedBlocks(const std::string& path)
{
    std::ifstream in(path);
    std::map<std::string, std::string> blocks;
    std::string line;
    std::string info;
    std::string body;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) {
            if (inside) {
                blocks[info] = body;
            } else {
                info = line.substr(3);
                body.clear();
            }
            inside = !inside;
            continue;
        }
        if (inside) {
            body += line + "\n";
        }
    }
    return blocks;
}

Frame parseHex(const std::string& text)
{
    Frame bytes;
    std::istringstream in(text);
    for (std::string pair; in >> pair;) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return bytes;
}

std::string hex(const Frame& v)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        out += i ? " " : "";
        out += digits[v[i] >> 4];
        out += digits[v[i] & 15];
    }
    return out;
}

// The payloads the client's reassembly cuts from the bytes.
std::vector<Frame> payloadsOf(const Frame& bytes)
{
    std::vector<Frame> payloads;
    net::FrameReassembler reassembler(
        [&payloads](const unsigned char* p, size_t n) { payloads.emplace_back(p, p + n); });
    EXPECT_TRUE(reassembler.feed(bytes.data(), bytes.size()));
    EXPECT_EQ(reassembler.buffered(), 0u);
    return payloads;
}

} // namespace

class ProtocolPageTest : public ClientLuaTest {
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        net::send_buffer().clear();
        trans_base_register(L);
        blocks = fencedBlocks(std::string(KITE_DOCS_DIR) + "/protocol.md");
    }
    void TearDown() override
    {
        net::send_buffer().clear();
        ClientLuaTest::TearDown();
    }

    const std::string& block(const std::string& info)
    {
        static const std::string none;
        auto it = blocks.find(info);
        EXPECT_NE(it, blocks.end()) << "docs/protocol.md has no block ```" << info;
        return it == blocks.end() ? none : it->second;
    }

    // Decodes a payload as the dispatcher does into the global `m`; the name its id has.
    std::string decode(const Frame& payload)
    {
        std::string name;
        if (!luaseq::decode_message(L, payload.data(), payload.size(), name)) {
            return "(not decoded)";
        }
        lua_setglobal(L, "m");
        return name;
    }

    // How the decoded `m` differs from the table the page's block gives
    // (both ways, nested tables included); empty when it does not.
    std::string differences(const std::string& info)
    {
        const std::string& page = block(info);
        if (page.empty()) {
            return "no block " + info;
        }
        run("page = " + page);
        return eval(R"((function()
            local out = {}
            local function walk(a, b, path)
                for k, v in pairs(a) do
                    local w = b[k]
                    if type(v) == "table" and type(w) == "table" then
                        walk(v, w, path .. "." .. tostring(k))
                    elseif v ~= w then
                        out[#out + 1] = path .. "." .. tostring(k) .. ": page " .. tostring(v) .. ", decoded " .. tostring(w)
                    end
                end
                for k in pairs(b) do
                    if a[k] == nil then
                        out[#out + 1] = path .. "." .. tostring(k) .. ": not on the page"
                    end
                end
            end
            walk(page, m, "m")
            table.sort(out)
            return table.concat(out, "; ")
        end)())");
    }

    std::map<std::string, std::string> blocks;
};

TEST_F(ProtocolPageTest, TheWorkedExchangeIsWhatTheClientSendsAndDecodes)
{
    run(block("lua declarations"));
    const Frame login = parseHex(block("hex login"));
    const Frame welcome = parseHex(block("hex welcome"));
    const Frame request = parseHex(block("hex resend-request"));
    const Frame placeholder = parseHex(block("hex placeholder"));
    ASSERT_EQ(login.size(), 54u);
    ASSERT_EQ(welcome.size(), 58u);

    // The client's Login frame, byte for byte (the id written by send).
    run(R"(trans.base.send("Login", { uid = 7, session = 42, seq = 1, name = "ann", level = 3 }))");
    EXPECT_EQ(hex(takeSent()), hex(login));

    // The server's frames carry headers the client would write for them.
    for (const Frame* frame : {&welcome, &request}) {
        unsigned char header[12];
        pack_header(header, frame->data() + 12, static_cast<uint32_t>(frame->size() - 12));
        EXPECT_EQ(hex(Frame(header, header + 12)), hex(Frame(frame->begin(), frame->begin() + 12)));
    }

    // Welcome, cut from the stream and decoded.
    const std::vector<Frame> received = payloadsOf(welcome);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(decode(received[0]), "Welcome");
    EXPECT_EQ(differences("lua welcome-decoded"), "");

    // The resend request for 1 to 2: the cached Login frame, then the placeholder for 2.
    const std::vector<Frame> asked = payloadsOf(request);
    ASSERT_EQ(asked.size(), 1u);
    wd::CStream requestPayload(asked[0].data(), asked[0].size());
    msg::resend_range(requestPayload);
    Frame expected = login;
    expected.insert(expected.end(), placeholder.begin(), placeholder.end());
    EXPECT_EQ(hex(takeSent()), hex(expected));

    // The notice of loss, as the page's handler receives it.
    const wd::CStream lost = net::synthetic_message(msg::msg_id_disconnected);
    EXPECT_EQ(decode(Frame(lost.at(0), lost.at(0) + lost.length())), "Lost");
    EXPECT_EQ(differences("lua lost-decoded"), "");
}

-- The Kite example game: what a game script can do with the client.
--
--  * a scene with a gradient sky (kt.LayerGradient)
--  * kites from a sprite sheet (res/sprites.plist, made by tools/make_sheet.py)
--    that bob in the wind under an update handler, and a spark that drifts
--    across the sky
--  * a title in Chinese and Latin (a system-font label: the platform finds
--    the font by its family name) and a frame counter drawn by a TrueType
--    label with an outline, rendered into the shared glyph atlas
--  * a touch listener: a touch moves the spark to where it landed
--  * a push button (ktui.Button) on a nine-slice panel from the sheet: a tap
--    turns it from orange to green and changes its title; a touch can be
--    injected at start-up through the debug console when a file console.lua
--    in the writable directory (or the bundle) returns {port=...}: the game
--    listens there, and "touch tap X Y" taps the view
--  * the connection to a game server when one is given: a file server.lua
--    in the writable directory (or the bundle) returning {host=..., port=...};
--    the game sends "Hello" and shows what comes back
--  * the client's tagged log, handed over by system.cpp_log_progress
--
-- Run it with ./scripts/run.sh (headless; the last frame goes to a PNG).

local function say(...)
    io.write("[game] ", table.concat({ ... }, " "), "\n")
    io.stdout:flush()
end

-- The client hands its tagged log lines here when the game asks for them.
LogMgr = {
    log = function(category, text)
        io.write("[", category, "] ", text)
        if text:sub(-1) ~= "\n" then io.write("\n") end
    end,
}

-- Background and foreground (SIGUSR1 and SIGUSR2 headless, minimising the window).
EventMgr = {
    dispatch = function(name, ...)
        say("event", name, ...)
    end,
}

-- ---- the scene ------------------------------------------------------------

-- The design resolution is 1136 x 640 whatever the frame size.
local WIDTH, HEIGHT = 1136, 640
local SKY_TOP = { r = 24, g = 48, b = 140, a = 255 }
local SKY_BOTTOM = { r = 140, g = 210, b = 255, a = 255 }

-- Kites bob this far (design points) around their anchors.
local BOB = 8
local KITES = {
    { frame = "kite_yellow.png", x = 300, y = 400, phase = 0 },
    { frame = "kite_magenta.png", x = 800, y = 260, phase = 1.7 },
}

local scene = kt.Scene:create()
local sky = kt.LayerGradient:create(SKY_TOP, SKY_BOTTOM)
scene:addChild(sky)

kt.SpriteFrameCache:getInstance():addSpriteFrames("res/sprites.plist")

local sprites = {}
for i, k in ipairs(KITES) do
    local sprite = kt.Sprite:createWithSpriteFrameName(k.frame)
    sprite:setPosition(k.x, k.y)
    scene:addChild(sprite)
    sprites[i] = sprite
end

local spark = kt.Sprite:createWithSpriteFrameName("spark.png")
spark:setPosition(40, 560)
scene:addChild(spark)

-- The title, and a figure that changes as the game runs.
local CJK_FAMILY = "WenQuanYi Micro Hei"
local CJK_FILE = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
local title = kt.Label:createWithSystemFont("风筝 Kite", CJK_FAMILY, 72)
title:setPosition(WIDTH / 2, HEIGHT - 90)
title:enableShadow({ r = 0, g = 0, b = 60, a = 200 }, { width = 3, height = -3 })
scene:addChild(title)

local figure
if kt.FileUtils:getInstance():isFileExist(CJK_FILE) then
    figure = kt.Label:createWithTTF({ fontFilePath = CJK_FILE, fontSize = 40, outlineSize = 2 }, "", 1)
    figure:enableOutline({ r = 20, g = 40, b = 120, a = 255 }, 2)
else
    figure = kt.Label:createWithSystemFont("", CJK_FAMILY, 40)
end
figure:setTextColor({ r = 255, g = 230, b = 120, a = 255 })
figure:setPosition(WIDTH / 2, 70)
scene:addChild(figure)

local function showFigure(n)
    figure:setString(string.format("第 %d 帧  frame %d", n, n))
end
showFigure(0)

-- The update handler: frames, not seconds, drive the motion, so that a run
-- of N frames always ends with the same picture.
local frame = 0
scene:scheduleUpdateWithPriorityLua(function(dt)
    frame = frame + 1
    for i, k in ipairs(KITES) do
        sprites[i]:setPosition(k.x, k.y + BOB * math.sin(frame / 10 + k.phase))
    end
    local x = spark:getPositionX() + 3
    if x > WIDTH + 20 then x = -20 end
    spark:setPositionX(x)
    if frame % 10 == 0 then
        showFigure(frame)
    end
    if frame % 30 == 0 then
        system.cpp_log_progress()
    end
end, 0)

-- A touch moves the spark.
local listener = kt.EventListenerTouchOneByOne:create()
listener:registerScriptHandler(function(touch, event)
    local p = touch:getLocation()
    spark:setPosition(p.x, p.y)
    say("touch", math.floor(p.x), math.floor(p.y))
    return true
end, 40)  -- touch began
scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)

-- A push button: orange until tapped, then green with a new title. The
-- nine-slice panel keeps its border whatever the button's size.
local BUTTON_IDLE = { r = 255, g = 150, b = 40 }
local BUTTON_TAPPED = { r = 60, g = 200, b = 90 }
local button = ktui.Button:create("panel.png", "", "", 1)
button:setScale9Enabled(true)
button:setCapInsets({ x = 6, y = 6, width = 12, height = 12 })
button:setSize({ width = 220, height = 70 })
button:setPosition({ x = WIDTH / 2, y = 200 })
button:setColor(BUTTON_IDLE)
button:setTitleText("Tap me")
button:setTitleFontSize(32)
button:setTitleColor({ r = 40, g = 40, b = 60 })
scene:addChild(button)
local taps = 0
button:addTouchEventListener(function(sender, event)
    if event == 2 then  -- ended inside the button
        taps = taps + 1
        sender:setColor(BUTTON_TAPPED)
        sender:setTitleText(string.format("Tapped %d", taps))
        say("button tapped", taps)
    end
end)

-- The debug console, when console.lua names a port: "touch tap X Y" there
-- taps the view at (X, Y) in view pixels (y from the top), as a finger would.
if kt.FileUtils:getInstance():isFileExist("console.lua") then
    local found, console = pcall(require, "console")
    if found and type(console) == "table" and console.port then
        local started = kt.Director:getInstance():getConsole():listenOnTCP(console.port)
        say("console on port", console.port, tostring(started))
    end
end

-- The scene goes on screen through the director's script class.
if kt.Director then
    kt.Director:getInstance():runWithScene(scene)
else
    say("kt.Director is not available in this build: the scene is built but not shown")
end

-- ---- the game server, when one is given ------------------------------------

local ok, server = false, nil
if kt.FileUtils:getInstance():isFileExist("server.lua") then
    ok, server = pcall(require, "server")
end
if ok and type(server) == "table" and server.host and server.port then
    trans.base.reg("Head", nil, { { "id", "uint32" }, { "a", "uint32" }, { "b", "uint32" }, { "seq", "uint32" },
                                  { "c", "uint32" }, { "d", "uint32" }, { "e", "uint32" } })
    trans.base.reg("Hello", "Head", { { "n", "int32" }, { "text", "string" } }, 0x1001)
    trans.call = trans.call or {}
    trans.call.Hello = function(m)
        say("server says", m.n, m.text)
    end
    trans.base.connect(server.host, server.port)
    trans.base.send("Hello", { n = 1, text = "hello from the example game" })
    say("connecting to", server.host, server.port)
end

-- The platform service answers on a later frame, through the client's job queue.
inf.init(function(result)
    say("platform", result)
    system.cpp_log_progress()
end)

say("started", WIDTH .. "x" .. HEIGHT)

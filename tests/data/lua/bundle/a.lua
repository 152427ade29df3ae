return "a.lua"

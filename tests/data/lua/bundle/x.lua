return "x.lua"

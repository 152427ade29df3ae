local function inner()
    error("boom from raises")
end
inner()

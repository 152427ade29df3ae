local scene = kt.Scene:create()
for i = 0, 9999 do
  local node = kt.Sprite:create("res/d2.png")
  node:setPosition((i % 100) * 11 + 5, math.floor(i / 100) * 6 + 5)
  node:setVisible(false)
  scene:addChild(node)
  node:runAction(kt.RepeatForever:create(kt.Sequence:create(
    kt.MoveBy:create(0.5, { x = 12, y = 6 }),
    kt.RotateBy:create(0.5, 90),
    kt.FadeTo:create(0.5, 40))))
end
kt.Director:getInstance():runWithScene(scene)

-- A cutscene written with coroutines, as game scripts write them: commands,
-- object bindings, drawing and delays are all called inside coroutines, and
-- what each call gave is kept in game values for the play-through to read.
system.pauseOnFocusLost = false

local function keep(name, value) Values[name].ValueString = tostring(value) end

-- Commands with results, many times over inside one coroutine.
local ok, message = coroutine.resume(coroutine.create(function()
  local numbers = 0
  for i = 1, 1000 do
    if math.type(getTime()) == 'integer' then numbers = numbers + 1 end
  end
  keep('Times', numbers)
  keep('Found', getObject('Scenes[Beach]'):getName())
  keep('Inside', isPointInsidePolygon({x = 1, y = 1}, {{x = 0, y = 0}, {x = 4, y = 0}, {x = 0, y = 4}}))
  keep('Platform', type(getProperty('platform')))
  local cursor = getCursorPos()
  keep('Cursor', type(cursor) == 'table' and type(cursor.x))
end))
if not ok then keep('Times', message) end

-- Object properties and methods, in a coroutine inside a coroutine.
coroutine.wrap(function()
  coroutine.wrap(function()
    local hero = Characters.Hero
    keep('HeroIn', hero.CharacterFont:getName() .. ' ' .. hero:getName())
    keep('Objects', #Scenes.Beach.SceneObjects .. ' ' .. Scenes.Beach.SceneObjects[1]:getName())
    Values.Counter.ValueInt = 41
    Values.Counter.ValueInt = Values.Counter:getInt(KValueInt) + 1
  end)()
end)()

-- The scene's steps, each after a delay: the coroutine waits, a delay
-- resumes it.
local steps = {}
local scene
scene = coroutine.create(function()
  for step = 1, 3 do
    steps[#steps + 1] = step
    keep('Steps', table.concat(steps, ' '))
    setDelay(100, function() coroutine.resume(scene) end)
    coroutine.yield()
  end
  setDelay(0, "Values.Steps.ValueString = Values.Steps.ValueString .. ' done'")
  -- The shell's own action, started from here: its narration shows.
  keep('Started', startAction(getObject('Actions[Look]')):isEmpty())
end)
coroutine.resume(scene)

-- A box drawn each frame by a coroutine that lives across frames, and
-- measured by graphics calls made in a fresh coroutine.
local painter = coroutine.wrap(function()
  while true do
    graphics.drawBox(20, 20, 60, 40, 0x0000FF)
    coroutine.yield()
  end
end)
function paintInCoroutine()
  painter()
  coroutine.wrap(function() keep('Tween', graphics.evalTween(0, 10, 0.5, 99)) end)()
end
coroutine.wrap(function() graphics.addDrawFunc('paintInCoroutine()') end)()

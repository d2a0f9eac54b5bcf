-- The scene of bench/render/bench_sprites.cpp in LOVE 11.4 for comparison:
-- moving 32 x 32 alpha sprites, drawn one love.graphics.draw each or through
-- one SpriteBatch. Arguments: "sprite" or "batch", the sprite count, the
-- seconds to measure, and "window" (default) or "canvas". With "canvas" the
-- frame is built the way our manager builds every frame: the sprites go into
-- a cleared canvas of the render size, which is then drawn onto the window
-- with straight alpha, the window not cleared. Prints "fps <number>" and
-- "cpu_ms <number>" (processor time of the process per frame) and quits.
local kWidth, kHeight, kSize = 1280, 720, 32
-- Frames before the clock starts, so shader and texture set-up is not timed.
local kWarmupFrames = 10

-- The same premultiplied bytes as the C++ scene: a radial alpha disc of
-- colour (1, 1/2, 1/4), truncated to bytes the same way.
local function SpriteImage()
  local bytes = {}
  for y = 0, kSize - 1 do
    for x = 0, kSize - 1 do
      local d = math.sqrt((x - 15.5) ^ 2 + (y - 15.5) ^ 2) / 16
      local a = math.floor(255 * math.max(0, 1 - d))
      bytes[#bytes + 1] = string.char(a, math.floor(a / 2), math.floor(a / 4), a)
    end
  end
  local data = love.image.newImageData(kSize, kSize, "rgba8", table.concat(bytes))
  return love.graphics.newImage(data)
end

local function Position(frame, i)
  local t = frame * 0.01 + i * 0.37
  return (math.sin(t) * 0.5 + 0.5) * (kWidth - kSize), (math.cos(t * 1.3) * 0.5 + 0.5) * (kHeight - kSize)
end

-- Our own loop: the default one sleeps a millisecond every frame.
function love.run()
  local args = love.arg.parseGameArguments(arg)
  local mode = args[1] or "sprite"
  local count = tonumber(args[2]) or 1000
  local seconds = tonumber(args[3]) or 3
  local target = args[4] or "window"
  if (mode ~= "sprite" and mode ~= "batch") or (target ~= "window" and target ~= "canvas") then
    print("usage: love love_sprites sprite|batch [count] [seconds] [window|canvas]")
    return 1
  end
  local canvas = target == "canvas" and love.graphics.newCanvas(kWidth, kHeight) or nil
  local image = SpriteImage()
  local batch = mode == "batch" and love.graphics.newSpriteBatch(image, count, "stream") or nil

  local frame, start, cpuStart = 0, nil, nil
  return function()
    love.event.pump()
    for name in love.event.poll() do
      if name == "quit" then return 0 end
    end
    love.graphics.origin()
    if canvas then love.graphics.setCanvas(canvas) end
    love.graphics.clear(0, 0, 0, 0)
    -- Our manager blends premultiplied colour (one, one minus source alpha).
    love.graphics.setBlendMode("alpha", "premultiplied")
    if batch then
      batch:clear()
      for i = 0, count - 1 do batch:add(Position(frame, i)) end
      love.graphics.draw(batch)
    else
      for i = 0, count - 1 do love.graphics.draw(image, Position(frame, i)) end
    end
    if canvas then
      -- The composition of our default pass: source alpha, one minus source alpha.
      love.graphics.setCanvas()
      love.graphics.setBlendMode("alpha", "alphamultiply")
      love.graphics.draw(canvas, 0, 0)
    end
    love.graphics.present()
    frame = frame + 1
    if frame == kWarmupFrames then
      start = love.timer.getTime()
      cpuStart = os.clock()
    end
    if start then
      local elapsed = love.timer.getTime() - start
      if elapsed >= seconds then
        print(string.format("fps %.2f", (frame - kWarmupFrames) / elapsed))
        print(string.format("cpu_ms %.3f", 1000 * (os.clock() - cpuStart) / (frame - kWarmupFrames)))
        io.stdout:flush()
        return 0
      end
    end
  end
end

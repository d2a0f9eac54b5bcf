-- The scene of bench/effects/bench_particles.cpp in LOVE 11.4 for comparison:
-- a ParticleSystem of one 16 x 16 picture emitting 5000 a second over the
-- window, each living 2 s (10,000 live), moving up to 120 pixels a second in
-- every direction, turning slowly, white fading to orange and out, drawn
-- additively; updated by 1/60 s every frame. Arguments: the seconds to
-- measure and "window" (default) or "canvas". With "canvas" the frame is
-- built as our manager builds every frame: drawn into a cleared canvas of the
-- window's size, which is then drawn onto the window. Prints "fps",
-- "cpu_ms" (processor time of the process per frame), "update_us" (the
-- microseconds of ParticleSystem:update per frame) and "live", then quits.
local kWidth, kHeight, kSize = 1280, 720, 16
local kStep = 1 / 60
-- Updates before the clock starts: the system is full after 2 s of them.
local kWarmupUpdates = 150
local kWarmupFrames = 10

-- The same bytes as the C++ scene: a soft white disc, premultiplied.
local function DiscImage()
  local bytes = {}
  for y = 0, kSize - 1 do
    for x = 0, kSize - 1 do
      local d = math.sqrt((x - 7.5) ^ 2 + (y - 7.5) ^ 2) / 8
      local a = math.floor(255 * math.max(0, 1 - d))
      bytes[#bytes + 1] = string.char(a, a, a, a)
    end
  end
  local data = love.image.newImageData(kSize, kSize, "rgba8", table.concat(bytes))
  return love.graphics.newImage(data)
end

local function MakeSystem(image)
  local ps = love.graphics.newParticleSystem(image, 12000)
  ps:setPosition(kWidth / 2, kHeight / 2)
  ps:setEmissionArea("uniform", kWidth / 2, kHeight / 2)
  ps:setEmissionRate(5000)
  ps:setParticleLifetime(2, 2)
  ps:setSpeed(0, 120)
  ps:setSpread(2 * math.pi)
  ps:setSpin(0, 3)
  ps:setSizes(1)
  -- 0xFFFFFF to 0x3F7FFF (red in the low byte) and from opaque to clear.
  ps:setColors(1, 1, 1, 1, 1, 0x7F / 255, 0x3F / 255, 0)
  ps:start()
  return ps
end

function love.run()
  local args = love.arg.parseGameArguments(arg)
  local seconds = tonumber(args[1]) or 3
  local target = args[2] or "window"
  if target ~= "window" and target ~= "canvas" then
    print("usage: love love_particles [seconds] [window|canvas]")
    return 1
  end
  local canvas = target == "canvas" and love.graphics.newCanvas(kWidth, kHeight) or nil
  local ps = MakeSystem(DiscImage())
  for _ = 1, kWarmupUpdates do ps:update(kStep) end

  local frame, start, cpuStart, updateSeconds = 0, nil, nil, 0
  return function()
    love.event.pump()
    for name in love.event.poll() do
      if name == "quit" then return 0 end
    end
    love.graphics.origin()
    if canvas then love.graphics.setCanvas(canvas) end
    love.graphics.clear(0, 0, 0, 0)
    local before = love.timer.getTime()
    ps:update(kStep)
    if start then updateSeconds = updateSeconds + (love.timer.getTime() - before) end
    love.graphics.setBlendMode("add", "alphamultiply")
    love.graphics.draw(ps)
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
    if start and frame > kWarmupFrames then
      local elapsed = love.timer.getTime() - start
      if elapsed >= seconds then
        local n = frame - kWarmupFrames
        print(string.format("fps %.2f", n / elapsed))
        print(string.format("cpu_ms %.3f", 1000 * (os.clock() - cpuStart) / n))
        print(string.format("update_us %.1f", 1e6 * updateSeconds / n))
        print(string.format("live %d", ps:getCount()))
        io.stdout:flush()
        return 0
      end
    end
  end
end

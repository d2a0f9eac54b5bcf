-- The window of bench_particles.cpp: 1280 x 720, no vsync, nothing but graphics.
function love.conf(t)
  t.identity = "kesplayer-love-particles"
  t.window.title = "love_particles"
  t.window.width = 1280
  t.window.height = 720
  t.window.vsync = 0
  t.window.msaa = 0
  t.window.resizable = false
  t.window.highdpi = false
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
  t.modules.video = false
  t.modules.touch = false
end

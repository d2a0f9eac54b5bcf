#pragma once
// The one lock around opening and closing FFmpeg decoders, shared by the
// sound decoders and the movie player: FFmpeg's codec set-up is not safe to
// run on two threads at once.
class TMutex;

TMutex& GetFFmpegLock();

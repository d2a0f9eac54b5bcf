#pragma once
// What the movie object needs of the sound system: the process-wide OpenAL
// device and context that movie sound plays into.
void EnsureMovieAudioDevice();

#pragma once
// The services that lower libraries declare and only the executable fills:
// the picture layer's factories and container hook, the audio buses' rewrite
// of older game data. Installed before Main runs.
void InstallPlayerServices();

// kesplayer: the run-time player.
#include "app/player_main.h"

int main(int argc, char** argv) { return Main(argc, argv); }

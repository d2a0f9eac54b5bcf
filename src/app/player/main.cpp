// kesplayer: the run-time player. Everything it installs, Main does.
#include "app/shell/player_main.h"

int main(int argc, char** argv) { return Main(argc, argv); }

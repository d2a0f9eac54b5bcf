// kesplayer: the run-time player.
#include "app/player_main.h"
#include "player_services.h"

int main(int argc, char** argv) {
  InstallPlayerServices();
  return Main(argc, argv);
}

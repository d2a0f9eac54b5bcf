#include "app/player_state.h"

TPlayerState PlayerState;

/*
 * Defines the one object behind the header's extern, starting from its member defaults.
 */
#include "app/shell/player_state.h"

TPlayerState PlayerState;

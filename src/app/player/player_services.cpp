/*
 * Installs the picture hooks and the audio buses' settings writer.
 */
#include "player_services.h"

#include "audio/engine/audio_bus.h"
#include "pictures/picture_io.h"

void InstallPlayerServices() {
  InstallPictureHooks();
  soundengine::InstallBusSettingsWriter();
}

/*
 * Passes each operation of a sound item on to its voice, with a default answer when there is none.
 * Loudness reaches the voice through ApplyGain, which combines the item's volume, the fade factor
 * and the muted mark.
 */
#include "audio/sound/sound_item.h"

#include <cmath>

#include "audio/engine/audio_voice.h"

TSoundItem::TSoundItem() = default;
TSoundItem::~TSoundItem() = default;

// The voice is stopped and destroyed before the owner reference is let go.
TFFMPEGSoundItem::~TFFMPEGSoundItem() {
  if (voice != nullptr) voice->Stop();
  voice.reset();
  owner.Clear();
}

void TFFMPEGSoundItem::Play() {
  if (voice != nullptr) voice->Play();
}

void TFFMPEGSoundItem::Stop() {
  if (voice != nullptr) voice->Stop();
}

// With volumePercent 50 and factor 0.5 the gain is 0.25.
void TFFMPEGSoundItem::ApplyGain() {
  if (voice != nullptr) voice->SetGain(mutedMark ? 0.0f : volumePercent * 0.01f * factor);
}

// Leaves mutedMark alone, so the next ApplyGain can bring the sound back.
void TFFMPEGSoundItem::Mute() {
  if (voice != nullptr) voice->SetGain(0);
}

void TFFMPEGSoundItem::SetFactor(float value) {
  factor = value;
  ApplyGain();
}

int32_t TFFMPEGSoundItem::GetVolume() { return int32_t(volumePercent); }

// Nearest, not truncated: the balance is stored as a float hundredth, and
// -0.59f × 100 is just above -59.
int32_t TFFMPEGSoundItem::GetBalance() { return int32_t(std::lround(balance * 100.0f)); }

bool TFFMPEGSoundItem::IsPlaying() { return voice != nullptr && voice->GetState() == 2; }

int32_t TFFMPEGSoundItem::GetPosition() { return voice != nullptr ? voice->GetPosition() : -1; }

int32_t TFFMPEGSoundItem::GetLength() { return voice != nullptr ? voice->GetLength() : -1; }

float TFFMPEGSoundItem::GetReservedValue() { return 0.0f; }

bool TFFMPEGSoundItem::IsLooping() { return voice != nullptr && voice->IsLooping(); }

void TFFMPEGSoundItem::Pause() {
  if (voice != nullptr) voice->Pause();
}

#pragma once
// The graphics manager of the scene tests that need no window: 320 × 240
// over a recording device, which becomes the process's device, with the
// picture hooks installed and the entity world set up.
#include <gtest/gtest.h>

#include <memory>

#include "pictures/picture_io.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "scene/entities/entity_systems.h"

namespace scenetest {

inline ::testing::AssertionResult StartRecordingManager(TRecordingDevice* device,
                                                        std::unique_ptr<TGraphicsManager>& manager) {
  InstallPictureHooks();
  GraphicsDevice = device;
  manager = std::make_unique<TGraphicsManager>(false, false, 1024, 0, 1024, false, false, false, 320, 240);
  GraphicsManager = manager.get();
  TPoint render{320, 240};
  TRect viewport;
  if (!manager->Init({320, 240}, render, viewport)) return ::testing::AssertionFailure() << "no graphics manager";
  SetupEntityWorld();
  return ::testing::AssertionSuccess();
}

inline void StopRecordingManager(std::unique_ptr<TGraphicsManager>& manager) {
  if (manager) manager->ClearTextureCache();
  GraphicsManager = nullptr;
  manager.reset();
  GraphicsDevice = nullptr;
}

}  // namespace scenetest

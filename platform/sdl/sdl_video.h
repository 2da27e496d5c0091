#pragma once
// SDL2 video start shared by the SDL2 back end's files.

namespace vorn::platform {

// Starts SDL's video subsystem once; false when there is no video device.
bool EnsureSdlVideo();

}  // namespace vorn::platform

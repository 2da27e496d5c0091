#pragma once
// The devices the display output works through, and the system's own set.
#include "platform/direct_draw.h"
#include "platform/gdi.h"
#include "platform/window.h"

namespace vorn::platform {

struct DisplaySystem {
  WindowFacts* window = nullptr;
  GdiDevice* gdi = nullptr;
  DirectDrawLibrary* direct_draw = nullptr;
};

// The system's devices (Win32 calls on Windows, SDL2 elsewhere). Never nullptr.
DisplaySystem* SystemDisplay();

}  // namespace vorn::platform

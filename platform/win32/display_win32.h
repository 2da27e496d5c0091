#pragma once
// The Win32 display devices, shared between the Win32 back end's files.
#include "platform/display_system.h"

namespace vorn::platform {

DirectDrawLibrary* Win32DirectDrawLibraryInstance();
WindowFacts* Win32WindowFactsInstance();
GdiDevice* Win32GdiInstance();

}  // namespace vorn::platform

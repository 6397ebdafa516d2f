// Which GPU the OpenCL library offers: the vendor code that selects the
// context and queue properties, and the extension test behind the priority
// hints.
#pragma once

#include "OpenCLApi.h"

// Vendor code of the first GPU device of the first platform: 2 for a name
// holding "Mali" (tested first), 1 for "Adreno", 0 for any other name or a
// failed query. The name is read whole, however long. A non-zero code is
// kept for the process; 0 is asked again at every call. Safe to call from
// several threads.
int getOpenCLDeviceName();

namespace MurelOCL {

// True when the device's extension list names `extension` as a whole word.
bool deviceHasExtension(cl_device_id device, const char* extension);

}  // namespace MurelOCL

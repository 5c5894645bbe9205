// The progress record a load hands to a reader.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/framework/object.h"

// A progress handler bound to its object; "present" when it holds a target.
using TIVProgressEvent = std::function<void(TObject* Sender, int32_t per)>;

struct TIVProgressInfo {
    TIVProgressEvent ProgressCallback;
    TObject* Sender = nullptr;
    int32_t RowsDone = 0;
    double PercentPerRow = 0.0;
    bool* AbortFlag = nullptr;  // the load's shared abort flag
};

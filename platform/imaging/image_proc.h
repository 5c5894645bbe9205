// The view's processing component; this viewer only needs it to exist with its defaults.
#pragma once

#include "platform/framework/components.h"

class TImageProc : public TComponent {
public:
    explicit TImageProc(TComponent* owner) : TComponent(owner) {}
    bool AutoUndo = true;
};

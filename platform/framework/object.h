// Root class and event types of the class library.
#pragma once

#include <cstdint>
#include <functional>

class TObject {
public:
    virtual ~TObject() = default;
};

// Events are callables bound to their object; an event is "assigned" when it holds a target.
using TNotifyEvent = std::function<void(TObject* Sender)>;

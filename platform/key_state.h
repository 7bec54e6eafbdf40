#pragma once

#include <Qt>

namespace qv {

// The keyboard's modifier keys as they are held now.
class KeyState {
public:
    virtual ~KeyState() = default;
    virtual Qt::KeyboardModifiers modifiers() = 0;
    bool shiftDown() { return modifiers().testFlag(Qt::ShiftModifier); }
    bool controlDown() { return modifiers().testFlag(Qt::ControlModifier); }
    static KeyState& real();
};

} // namespace qv

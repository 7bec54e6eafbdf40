/*
 * Answers modifier queries from the keyboard's state at the call, not from the last event Qt
 * handled.
 */
#include "platform/key_state.h"

#include <QGuiApplication>

namespace qv {

namespace {
class GuiKeyState final : public KeyState {
public:
    Qt::KeyboardModifiers modifiers() override { return QGuiApplication::queryKeyboardModifiers(); }
};
} // namespace

KeyState& KeyState::real()
{
    static GuiKeyState keys;
    return keys;
}

} // namespace qv

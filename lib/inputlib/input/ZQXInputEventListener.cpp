#include "inputlib/input/ZQXInputEventListener.h"

#include "inputlib/ZQXRuntime.h"
#include "macos/InputEvents.h"

CZQXInputEventListenerImpl::CZQXInputEventListenerImpl(macos::IInputDevices& devices)
    : m_lastKeyTime(0), m_watch(devices.watchLocalKeyboard([this](bool down) { OnKeyValue(down); })) {}

CZQXInputEventListenerImpl::~CZQXInputEventListenerImpl() { m_watch.reset(); }

void CZQXInputEventListenerImpl::OnKeyValue(bool down) {
    m_keyHeldDown = down;
    m_lastKeyTime = ZQXTick64();
}

#include "inputlib/input/ZQXInputServer.h"

#include "inputlib/ZQXLogger.h"
#include "inputlib/ZQXRuntime.h"
#include "inputlib/input/ZQXInjectionTag.h"
#include "inputlib/input/ZQXTerminalInputServerImpl.h"
#include "inputlib/keyboard/ZQXKbHost.h"
#include "macos/InputEvents.h"

#include <vector>

namespace {

constexpr char kFacility[] = "TISrv";
constexpr char kComponent[] = "CZQXTerminalInputServer";
constexpr std::uint64_t kLocalPriorityMs = 2000;
// Moves are thinned only from this many queued events on.
constexpr std::uint64_t kThinningQueueLength = 6;

void Log(ZQXLOG_LEVEL level, char const* format) { ZQXLog(level, kFacility, kComponent, "%s", format); }

struct StuckButton {
    std::uint32_t bit;
    std::uint32_t upFlags;
    char const* line;
};
constexpr StuckButton kStuckButtons[] = {
    {1u << 0, ZQX_MOUSE_ABSOLUTE | ZQX_MOUSE_LEFTUP, "Releasing stuck left mouse button."},
    {1u << 1, ZQX_MOUSE_ABSOLUTE | ZQX_MOUSE_RIGHTUP, "Releasing stuck right mouse button."},
    {1u << 2, ZQX_MOUSE_ABSOLUTE | ZQX_MOUSE_MIDDLEUP, "Releasing stuck middle mouse button."},
};

}  // namespace

CZQXTerminalInputServerEvent::CZQXTerminalInputServerEvent(TEventType type, std::uint32_t p0, std::uint32_t p1,
                                                           std::uint32_t p2, std::uint32_t p3, bool waitable)
    : m_type(type), m_params{p0, p1, p2, p3}, m_done(waitable ? std::make_unique<CZQXEvent>(true, false) : nullptr) {}

bool CZQXTerminalInputServerEvent::IsMove() const { return m_type == MOUSE && (m_params[2] & ZQX_MOUSE_MOVE) != 0; }

IZQXTerminalInputServer* IZQXTerminalInputServer::CreateInstance() {
    return CreateInstance(IZQXKbHost::Create(), macos::inputDevices());
}

IZQXTerminalInputServer* IZQXTerminalInputServer::CreateInstance(std::unique_ptr<IZQXKbHost> host,
                                                                 std::shared_ptr<macos::IInputDevices> devices) {
    return new CZQXTerminalInputServer(std::move(host), std::move(devices));
}

CZQXTerminalInputServer::CZQXTerminalInputServer(std::unique_ptr<IZQXKbHost> host,
                                                 std::shared_ptr<macos::IInputDevices> devices)
    : m_host(std::move(host)) {
    CZQXRWLocker<CZQXReaderWriterLock> writer(m_rwLock, true);
    m_impl = std::make_unique<CZQXTerminalInputServerImpl>(*this, std::move(devices));
    m_thread = std::make_unique<CZQXThread>("CZQXTerminalInputServer", &CZQXTerminalInputServer::InputThreadProc, this);
}

CZQXTerminalInputServer::~CZQXTerminalInputServer() {
    // The input thread ends first, so that nothing it still had queued can
    // press a button after the release below.
    if (m_thread) {
        Stop();
        Wait();
        m_thread.reset();
        Log(ZQXLOG_DEBUG, "Terminal Input Server stopped successfully.");
    }
    ReleaseStuckButtons(true);
    {
        CZQXLock lock(&m_hostLock, true);
        if (m_host) {
            m_host->ResetKbState();
        }
    }
    {
        CZQXRWLocker<CZQXReaderWriterLock> writer(m_rwLock, true);
        m_host.reset();
        m_impl.reset();
    }
    Log(ZQXLOG_DEBUG, "Terminal Input Server is destructed successfully.");
}

bool CZQXTerminalInputServer::SetState(EInputThreadState state) {
    CZQXLock lock(&m_stateLock, true);
    if ((state == STARTING || state == RUNNING) && m_state == STOPPING) {
        return false;
    }
    m_state = state;
    m_wake.Set();
    return true;
}

CZQXTerminalInputServer::EInputThreadState CZQXTerminalInputServer::GetState() const { return m_state.load(); }

bool CZQXTerminalInputServer::IsStartingOrRunning() const {
    const EInputThreadState state = GetState();
    return state == STARTING || state == RUNNING;
}

bool CZQXTerminalInputServer::Start() {
    Log(ZQXLOG_DEBUG, "Terminal Input Server is signaled to START.");
    // A second start leaves a running thread alone: a state of starting
    // would end its loop.
    if (m_thread->IsRunning() && IsStartingOrRunning()) {
        return true;
    }
    if (!SetState(STARTING)) {
        return false;
    }
    if (!m_thread->Start(0)) {
        SetState(STOPPED);
        return false;
    }
    return true;
}

bool CZQXTerminalInputServer::Stop() {
    Log(ZQXLOG_DEBUG, "Terminal Input Server is signaled to STOP.");
    return SetState(STOPPING);
}

void CZQXTerminalInputServer::Wait() { m_thread->Wait(ZQX_INFINITE); }

void CZQXTerminalInputServer::EnableLocalInput(bool enable) {
    CZQXRWLocker<CZQXReaderWriterLock> writer(m_rwLock, true);
    m_impl->EnableLocalInput(enable);
}

void CZQXTerminalInputServer::EnableOverrideFunction(bool enable) {
    CZQXRWLocker<CZQXReaderWriterLock> writer(m_rwLock, true);
    m_overrideEnabled = enable;
}

bool CZQXTerminalInputServer::IsInputOverridden() const {
    CZQXRWLocker<CZQXReaderWriterLock> reader(m_rwLock, false);
    if (!m_overrideEnabled) {
        return false;
    }
    if (m_impl->IsLocalKeyHeldDown()) {
        Log(ZQXLOG_DEBUG, "Local key is held down!");
        return true;
    }
    // 0 means no local input yet.
    const std::uint64_t last = m_impl->GetLastLocalInputTime();
    if (last != 0 && ZQXTick64() - last <= kLocalPriorityMs) {
        Log(ZQXLOG_DEBUG, "Not enough time passed since last local input!");
        return true;
    }
    return false;
}

ZQXRESULT CZQXTerminalInputServer::GenerateKeyboardEvent(CZQXKeyboardEventArgs const& args) {
    if (!IsStartingOrRunning()) {
        return ZQX_E_WRONGSTATE;
    }
    if (!m_host) {
        Log(ZQXLOG_ERROR, "Could not generate keyboard event, because no keyboard input handler was found!");
        return ZQX_E_NOTFOUND;
    }
    if (IsInputOverridden()) {
        Log(ZQXLOG_DEBUG, "The keyboard input is locally overridden.");
        return ZQX_E_LOCALLY_OVERRIDDEN;
    }
    return Queue(new CZQXTerminalInputServerEvent(CZQXTerminalInputServerEvent::KEYBOARD, args.m_action, args.m_key,
                                                  args.m_character, args.m_modifier, false));
}

ZQXRESULT CZQXTerminalInputServer::GenerateMouseEvent(CZQXMouseEventArgs const& args) {
    if (!IsStartingOrRunning()) {
        ZQXLog(ZQXLOG_ERROR, kFacility, kComponent,
               "Unexpected input in terminal input server! Action=%d, button=%d, x=%d, y=%d, wait=%d",
               static_cast<int>(args.m_action), static_cast<int>(args.m_button), args.m_x, args.m_y,
               args.m_wait ? 1 : 0);
        return ZQX_E_WRONGSTATE;
    }
    if (IsInputOverridden()) {
        if (!m_mouseOverridden.exchange(true)) {
            Log(ZQXLOG_DEBUG, "Terminal mouse input is overridden by local input!");
        }
        return ZQX_E_LOCALLY_OVERRIDDEN;
    }
    if (m_mouseOverridden.exchange(false)) {
        Log(ZQXLOG_DEBUG, "Terminal mouse input override by local input is finished!");
    }
    const bool wait = args.m_wait;
    if (args.m_action == CZQXMouseEventArgs::WHEEL) {
        return QueueMouse(args.m_x == 0 ? ZQX_MOUSE_WHEEL : ZQX_MOUSE_WHEEL | ZQX_MOUSE_HWHEEL, args.m_x, args.m_y, 0,
                          wait);
    }
    constexpr std::uint32_t kAbsolute = ZQX_MOUSE_ABSOLUTE | ZQX_MOUSE_VIRTUALDESK;
    const ZQXRESULT moved = QueueMouse(kAbsolute | ZQX_MOUSE_MOVE, args.m_x, args.m_y, 0, wait);
    if (moved != ZQX_S_OK || args.m_action == CZQXMouseEventArgs::MOVE) {
        return moved;
    }
    std::uint32_t button = 0;
    if (args.m_action == CZQXMouseEventArgs::BUTTON_DOWN || args.m_action == CZQXMouseEventArgs::BUTTON_UP) {
        const bool down = args.m_action == CZQXMouseEventArgs::BUTTON_DOWN;
        switch (args.m_button) {
        case CZQXMouseEventArgs::LEFT:
            button = down ? ZQX_MOUSE_LEFTDOWN : ZQX_MOUSE_LEFTUP;
            break;
        case CZQXMouseEventArgs::RIGHT:
            button = down ? ZQX_MOUSE_RIGHTDOWN : ZQX_MOUSE_RIGHTUP;
            break;
        case CZQXMouseEventArgs::MIDDLE:
            button = down ? ZQX_MOUSE_MIDDLEDOWN : ZQX_MOUSE_MIDDLEUP;
            break;
        default:
            break;
        }
    }
    return QueueMouse(kAbsolute | button, args.m_x, args.m_y, 0, wait);
}

ZQXRESULT CZQXTerminalInputServer::GenerateSpecialEvent(CZQXSpecialEventArgs const& args) {
    return args.m_code == CZQXSpecialEventArgs::CTRL_ALT_DEL ? ZQX_S_OK : ZQX_E_WRONGSTATE;
}

void CZQXTerminalInputServer::LegacySwapAltCmdKeys(bool swap) {
    CZQXLock lock(&m_hostLock, true);
    if (!m_host) {
        ZQXLog(ZQXLOG_ERROR, kFacility, kComponent,
               "Failed to swap Alt and Cmd keys%s! ZQXKeyboard host is not initialized.", swap ? "" : " back");
        return;
    }
    m_host->LegacySwapAltCmdKeys(swap);
}

void CZQXTerminalInputServer::SetRawScancodeMode(bool raw) {
    CZQXLock lock(&m_hostLock, true);
    if (!m_host) {
        ZQXLog(ZQXLOG_ERROR, kFacility, kComponent,
               "Failed to %s raw-scancode mode! ZQXKeyboard host is not initialized.", raw ? "enable" : "disable");
        return;
    }
    m_host->SetRawScancodeMode(raw);
}

bool CZQXTerminalInputServer::ReleaseAllRemotelyPressedButtons() {
    ReleaseStuckButtons(false);
    CZQXLock lock(&m_hostLock, true);
    if (m_host) {
        m_host->ResetKbState();
    }
    return true;
}

void CZQXTerminalInputServer::ReleaseStuckButtons(bool inject) {
    for (const auto& button : kStuckButtons) {
        if ((m_stuckButtons.load() & button.bit) == 0) {
            continue;
        }
        Log(ZQXLOG_DEBUG, button.line);
        CZQXPoint cursor;
        {
            // Read under the reader lock, queued after it: the input thread
            // takes the reader lock while it holds the queue.
            CZQXRWLocker<CZQXReaderWriterLock> reader(m_rwLock, false);
            cursor = m_impl->GetMousePos();
        }
        if (inject) {
            PostMouse(button.upFlags, cursor.x, cursor.y, 0);
        } else {
            // A stopped server refuses it: its input thread posted the
            // releases as it ended.
            QueueMouse(button.upFlags, cursor.x, cursor.y, 0, false);
        }
    }
}

namespace {

struct ButtonBits {
    std::uint32_t down;
    std::uint32_t up;
    std::uint32_t bit;
};
constexpr ButtonBits kButtonBits[] = {
    {ZQX_MOUSE_LEFTDOWN, ZQX_MOUSE_LEFTUP, 1u << 0},
    {ZQX_MOUSE_RIGHTDOWN, ZQX_MOUSE_RIGHTUP, 1u << 1},
    {ZQX_MOUSE_MIDDLEDOWN, ZQX_MOUSE_MIDDLEUP, 1u << 2},
};

}  // namespace

ZQXRESULT CZQXTerminalInputServer::QueueMouse(std::uint32_t flags, std::int32_t x, std::int32_t y,
                                              std::uint32_t extra, bool wait) {
    // A press counts from its queueing, so that a release asked for before
    // it is posted finds it; a release counts only once it is posted.
    for (const auto& bits : kButtonBits) {
        if ((flags & bits.down) != 0) {
            m_stuckButtons |= bits.bit;
        }
    }
    return Queue(new CZQXTerminalInputServerEvent(CZQXTerminalInputServerEvent::MOUSE, static_cast<std::uint32_t>(x),
                                                  static_cast<std::uint32_t>(y), flags, extra, wait));
}

void CZQXTerminalInputServer::PostMouse(std::uint32_t flags, std::int32_t x, std::int32_t y, std::uint32_t extra) {
    m_impl->mouse_event(flags, x, y, extra, ZQX_INJECTION_TAG);
    for (const auto& bits : kButtonBits) {
        if ((flags & bits.down) != 0) {
            m_stuckButtons |= bits.bit;
        }
        if ((flags & bits.up) != 0) {
            m_stuckButtons &= ~bits.bit;
        }
    }
}

ZQXRESULT CZQXTerminalInputServer::Queue(CZQXTerminalInputServerEvent* event) {
    // Once queued, an event that is not waited for belongs to the input
    // thread, which may have deleted it by the time the push returns.
    const bool waitable = event->m_done != nullptr;
    {
        // Checked and queued in one step: once the server is stopping, its
        // input thread takes what is queued for the last time, and nothing
        // queued later would ever be posted or freed.
        CZQXLock state(&m_stateLock, true);
        if (m_state != STARTING && m_state != RUNNING) {
            delete event;
            return ZQX_E_WRONGSTATE;
        }
        {
            CZQXLock lock(&m_queueLock, true);
            m_queue.push_back(event);
        }
        SetState(RUNNING);
    }
    if (waitable) {
        event->m_done->Wait(ZQX_INFINITE);
        delete event;
    }
    return ZQX_S_OK;
}

void CZQXTerminalInputServer::InputThreadProc(void* self) { static_cast<CZQXTerminalInputServer*>(self)->RunInputThread(); }

void CZQXTerminalInputServer::RunInputThread() {
    SetState(RUNNING);
    Log(ZQXLOG_DEBUG, "Input Handler Thread starts...");
    for (;;) {
        m_wake.Wait(ZQX_INFINITE);
        if (GetState() != RUNNING) {
            break;
        }
        ProcessBatch();
    }
    std::uint64_t remaining = 0;
    {
        CZQXLock lock(&m_queueLock, true);
        remaining = m_queue.size();
        for (auto* event : m_queue) {
            Finish(event);
        }
        m_queue.erase(m_queue.begin(), m_queue.end());
    }
    ZQXLog(ZQXLOG_DEBUG, kFacility, kComponent,
           "CZQXTerminalInputServer is stopping ..., %d events were remained in queue which are now ignored ...",
           static_cast<int>(remaining));
    // The releases that were still queued are posted: no button stays held
    // on the user's computer after the session.
    ReleaseStuckButtons(true);
    SetState(STOPPED);
}

void CZQXTerminalInputServer::ProcessBatch() {
    // The batch is taken out of the queue and injected without the queue
    // lock, so producers queue on while the injection runs.
    std::vector<CZQXTerminalInputServerEvent*>& batch = m_batch;
    {
        CZQXLock lock(&m_queueLock, true);
        batch.assign(m_queue.begin(), m_queue.end());
        m_queue.erase(m_queue.begin(), m_queue.end());
    }
    const std::size_t count = batch.size();
    for (std::size_t i = 0; i < count; ++i) {
        CZQXTerminalInputServerEvent* event = batch[i];
        const bool thinned = count >= kThinningQueueLength && i + 1 < count && event->IsMove() && batch[i + 1]->IsMove();
        if (!thinned) {
            Process(*event);
        }
        Finish(event);
    }
    batch.clear();
}

void CZQXTerminalInputServer::Process(const CZQXTerminalInputServerEvent& event) {
    CZQXRWLocker<CZQXReaderWriterLock> reader(m_rwLock, false);
    const std::uint32_t* p = event.m_params;
    switch (event.m_type) {
    case CZQXTerminalInputServerEvent::KEYBOARD: {
        CZQXLock lock(&m_hostLock, true);
        if (m_host) {
            m_host->HandlePacket({p[0], p[1], p[2], p[3]});
        }
        break;
    }
    case CZQXTerminalInputServerEvent::MOUSE:
        PostMouse(p[2], static_cast<std::int32_t>(p[0]), static_cast<std::int32_t>(p[1]), p[3]);
        break;
    default:
        ZQXLog(ZQXLOG_ERROR, kFacility, kComponent, "Unhandled Event: type: %d, dwParams[%d, %d, %d, %d] wait[%d]",
               static_cast<int>(event.m_type), static_cast<int>(p[0]), static_cast<int>(p[1]),
               static_cast<int>(p[2]), static_cast<int>(p[3]), event.m_done ? 1 : 0);
        break;
    }
}

void CZQXTerminalInputServer::Finish(CZQXTerminalInputServerEvent* event) {
    if (event->m_done) {
        event->m_done->Set();
    } else {
        delete event;
    }
}

#pragma once

#include "inputlib/ZQXRWLock.h"
#include "inputlib/ZQXSync.h"
#include "inputlib/ZQXThread.h"
#include "inputlib/ZQXVector.h"
#include "inputlib/input/ZQXTerminalInputServer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CZQXTerminalInputServerImpl;
struct CZQXPoint;

// One queued event: keyboard (action, key, character, modifier) or mouse
// (x, y, flags, extra data); a waitable one carries the event its producer
// waits on, and the producer deletes it.
class CZQXTerminalInputServerEvent {
public:
    enum TEventType : std::uint32_t { KEYBOARD = 0, MOUSE = 3 };

    CZQXTerminalInputServerEvent(TEventType type, std::uint32_t p0, std::uint32_t p1, std::uint32_t p2,
                                 std::uint32_t p3, bool waitable);
    bool IsMove() const;

    const TEventType m_type;
    const std::uint32_t m_params[4];
    std::unique_ptr<CZQXEvent> m_done;
};

class CZQXTerminalInputServer : public IZQXTerminalInputServer {
public:
    enum EInputThreadState : std::uint32_t { STOPPED = 0, STARTING = 1, RUNNING = 2, STOPPING = 3 };

    CZQXTerminalInputServer(std::unique_ptr<IZQXKbHost> host, std::shared_ptr<macos::IInputDevices> devices);
    ~CZQXTerminalInputServer() override;
    CZQXTerminalInputServer(const CZQXTerminalInputServer&) = delete;
    CZQXTerminalInputServer& operator=(const CZQXTerminalInputServer&) = delete;

    bool Start() override;
    bool Stop() override;
    void Wait() override;
    void EnableLocalInput(bool enable) override;
    void EnableOverrideFunction(bool enable) override;
    ZQXRESULT GenerateKeyboardEvent(CZQXKeyboardEventArgs const& args) override;
    ZQXRESULT GenerateMouseEvent(CZQXMouseEventArgs const& args) override;
    ZQXRESULT GenerateSpecialEvent(CZQXSpecialEventArgs const& args) override;
    void LegacySwapAltCmdKeys(bool swap) override;
    void SetRawScancodeMode(bool raw) override;
    bool ReleaseAllRemotelyPressedButtons() override;

    EInputThreadState GetState() const;
    // The platform part, for the local-input watch's tests.
    CZQXTerminalInputServerImpl& Platform() { return *m_impl; }

private:
    static void InputThreadProc(void* self);
    void RunInputThread();
    void ProcessBatch();
    void Process(const CZQXTerminalInputServerEvent& event);
    static void Finish(CZQXTerminalInputServerEvent* event);
    bool SetState(EInputThreadState state);
    bool IsStartingOrRunning() const;
    bool IsInputOverridden() const;
    // ZQX_E_WRONGSTATE, the event dropped, unless the server is starting or
    // running.
    ZQXRESULT QueueMouse(std::uint32_t flags, std::int32_t x, std::int32_t y, std::uint32_t extra, bool wait);
    ZQXRESULT Queue(CZQXTerminalInputServerEvent* event);
    // Injects a mouse event and notes the buttons it leaves held.
    void PostMouse(std::uint32_t flags, std::int32_t x, std::int32_t y, std::uint32_t extra);
    // The stuck buttons' up events at the cursor: queued, or, as the input
    // thread ends and after it, injected at once.
    void ReleaseStuckButtons(bool inject);

    std::unique_ptr<IZQXKbHost> m_host;
    // The host is not thread-safe; producers reach it too.
    CZQXCriticalSection m_hostLock;
    std::unique_ptr<CZQXTerminalInputServerImpl> m_impl;
    mutable CZQXReaderWriterLock m_rwLock;
    std::unique_ptr<CZQXThread> m_thread;
    // Changed under its lock, read without it: the input thread looks at it
    // after every wake-up and must not wait there for a producer.
    std::atomic<EInputThreadState> m_state{STOPPED};
    CZQXCriticalSection m_stateLock;
    // The server outlives its input thread, the only one that waits here.
    CZQXEvent m_wake{false, false, true};
    TZQXVector<CZQXTerminalInputServerEvent*> m_queue;
    CZQXCriticalSection m_queueLock;
    // The input thread's batch, taken out of the queue; its room is kept.
    std::vector<CZQXTerminalInputServerEvent*> m_batch;
    std::atomic<std::uint32_t> m_stuckButtons{0};
    std::atomic<bool> m_overrideEnabled{true};
    std::atomic<bool> m_mouseOverridden{false};
};

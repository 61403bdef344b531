#pragma once

#include "inputlib/keyboard/ZQXKbHost.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace testsupport {

// A keyboard host that records the packets it is handed; a test can hold
// the handling of the next packet back until it opens the gate.
class RecordingKbHost : public IZQXKbHost {
public:
    struct Record {
        std::vector<CZQXKbPacket> packets;
        int resets = 0;
        std::vector<bool> swaps;
        std::vector<bool> rawModes;
    };

    // The record and the gate outlive the host, which its server deletes.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        Record record;
        bool gateClosed = false;
        bool waitingAtGate = false;
        // Called with each packet before it is recorded (the caller's thread).
        std::function<void(const CZQXKbPacket&)> onPacket;
    };

    explicit RecordingKbHost(Shared& shared) : _shared(shared) {}

    void HandlePacket(CZQXKbPacket const& packet) override {
        std::function<void(const CZQXKbPacket&)> onPacket;
        {
            std::unique_lock<std::mutex> lock(_shared.mutex);
            _shared.waitingAtGate = _shared.gateClosed;
            _shared.changed.notify_all();
            _shared.changed.wait(lock, [&] { return !_shared.gateClosed; });
            _shared.waitingAtGate = false;
            onPacket = _shared.onPacket;
        }
        if (onPacket) {
            onPacket(packet);
        }
        std::lock_guard<std::mutex> lock(_shared.mutex);
        _shared.record.packets.push_back(packet);
        _shared.changed.notify_all();
    }
    void ResetKbState() override {
        std::lock_guard<std::mutex> lock(_shared.mutex);
        ++_shared.record.resets;
    }
    void LegacySwapAltCmdKeys(bool swap) override {
        std::lock_guard<std::mutex> lock(_shared.mutex);
        _shared.record.swaps.push_back(swap);
    }
    void SetRawScancodeMode(bool raw) override {
        std::lock_guard<std::mutex> lock(_shared.mutex);
        _shared.record.rawModes.push_back(raw);
    }
    void InjectKbEvent(CZQXKbEvent const&) override {}
    void SetKbEventFilter(IZQXKbEventFilter*) override {}
    CZQXKbModifiers GetModifiers() const override { return {}; }
    CZQXKbModifiers GetOsModifiers() const override { return {}; }
    void SetModifiers(CZQXKbModifiers const&) override {}
    void SetLegacyKeyInjection(bool) override {}
    void EnableLayoutDetection() override {}
    void DisableLayoutDetection() override {}
    void SetLayoutChangeListener(IZQXKbLayoutChangeListener&) override {}

private:
    Shared& _shared;
};

}  // namespace testsupport

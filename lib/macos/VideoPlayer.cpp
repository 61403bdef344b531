/*
 * Models a player as state alone: an item, an end action, two flags and a log of calls. play,
 * pause and seekToTime log themselves and set the flags; itemDidPlayToEnd reads the flags and the
 * action, updates the state, then posts the notification. One mutex guards all of it, and it is
 * not recursive, so no method may call another while holding it.
 */
#include "macos/VideoPlayer.h"

#include "macos/NotificationCenter.h"

#include <mutex>

namespace macos {

namespace {

// The item is only an identity here.
struct PlayerItem {
    std::string path;
};

class HeadlessVideoPlayer final : public IVideoPlayer {
public:
    explicit HeadlessVideoPlayer(const std::string& path) {
        if (!path.empty()) {
            _item = std::make_shared<PlayerItem>(PlayerItem{path});
        }
    }

    const void* currentItem() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _item.get();
    }
    std::string itemPath() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _item ? _item->path : std::string();
    }

    void setActionAtItemEnd(ActionAtItemEnd action) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _action = action;
    }
    ActionAtItemEnd actionAtItemEnd() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _action;
    }

    void play() override {
        std::lock_guard<std::mutex> lock(_mutex);
        _calls.emplace_back("play");
        // Without an item the call is still logged but the player stays stopped, which later makes
        // itemDidPlayToEnd return early.
        _playing = _item != nullptr;
    }
    void pause() override {
        std::lock_guard<std::mutex> lock(_mutex);
        _calls.emplace_back("pause");
        _playing = false;
    }
    void seekToTime(std::chrono::milliseconds time) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _calls.push_back("seek " + std::to_string(time.count()));
        // The time itself goes only into the log. _playing is left alone, so after an end with
        // None a seek to 0 continues playback without another play().
        _atEnd = false;
    }

    bool isPlaying() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _playing;
    }
    bool isAtEnd() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _atEnd;
    }
    std::vector<std::string> calls() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _calls;
    }

    void itemDidPlayToEnd() override {
        std::shared_ptr<PlayerItem> ended;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (!_playing || !_item) {
                return;
            }
            // Taken before Advance resets _item, so that the notification's object is still the
            // pointer observers got from currentItem() while it played.
            ended = _item;
            _atEnd = true;
            if (_action == ActionAtItemEnd::Pause) {
                _playing = false;
            } else if (_action == ActionAtItemEnd::Advance) {
                // From here currentItem() is null and play() no longer starts the player.
                _item.reset();
                _playing = false;
            }
        }
        // Observers may seek or pause: they run without the lock, and the
        // item stays alive for the notification's length.
        Notification notification;
        notification.name = kPlayerItemDidPlayToEndTimeNotification;
        notification.object = ended.get();
        defaultNotificationCenter().post(notification);
    }

private:
    mutable std::mutex _mutex;
    std::shared_ptr<PlayerItem> _item;
    ActionAtItemEnd _action = ActionAtItemEnd::Pause;
    bool _playing = false;
    bool _atEnd = false;
    std::vector<std::string> _calls;
};

}  // namespace

std::shared_ptr<IVideoPlayer> IVideoPlayer::create(const std::string& path) {
    return std::make_shared<HeadlessVideoPlayer>(path);
}

}  // namespace macos

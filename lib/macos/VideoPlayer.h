#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace macos {

// A player of one video item (AVPlayer with its current AVPlayerItem). The
// stand-in shows no pictures: it keeps the state its callers set (rate,
// position, action at the item's end) and the calls made, and is told when
// its item has played to its end (by a test or a control-socket command),
// which it then handles as AVFoundation does.
class IVideoPlayer {
public:
    // What the player does when its item has played to its end.
    enum class ActionAtItemEnd { Advance, Pause, None };

    // A player of the file; without a path (a resource that is not in the
    // bundle) a player without an item, which never plays to an end.
    static std::shared_ptr<IVideoPlayer> create(const std::string& path);

    virtual ~IVideoPlayer() = default;

    // The item's identity, the object of its notifications; null without
    // an item.
    virtual const void* currentItem() const = 0;
    virtual std::string itemPath() const = 0;

    virtual void setActionAtItemEnd(ActionAtItemEnd action) = 0;
    virtual ActionAtItemEnd actionAtItemEnd() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seekToTime(std::chrono::milliseconds time) = 0;

    // Whether the rate is not zero.
    virtual bool isPlaying() const = 0;
    // Whether the position is at the item's end.
    virtual bool isAtEnd() const = 0;
    // "play", "pause", "seek <ms>", in the order they were made.
    virtual std::vector<std::string> calls() const = 0;

    // The item has played to its end: the position stays there, the action
    // at the item's end applies (Pause stops the rate, Advance leaves the
    // player without an item, None changes nothing), and
    // "AVPlayerItemDidPlayToEndTimeNotification" is posted about the item on
    // the default centre. Nothing happens while it does not play.
    virtual void itemDidPlayToEnd() = 0;
};

}  // namespace macos

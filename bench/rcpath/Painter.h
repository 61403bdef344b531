#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

// What changes on the bench's screen: a box that moves and changes its
// colour about 200 times a second, drawn on a connection of its own.
class Painter {
public:
    explicit Painter(const std::string& display);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

private:
    void paint();

    void* _display;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

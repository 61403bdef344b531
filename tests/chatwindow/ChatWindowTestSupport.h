/*
 * Gives a test one shown chat window and short ways to reach its parts: views by identifier, the
 * attached sheet with its buttons and texts, and the texts of the conversation. The constructor
 * hands the window its catalogue before showing it, then counts close requests in closeRequests.
 * Tests act on the views or the window and let time pass through ui.loop().
 */
#pragma once

#include "macos/appkit/Application.h"
#include "ui/LocalizationWrapper.h"
#include "ui/MainWindowController.h"

#include "support/macos/ScriptedModalResponder.h"
#include "support/ui/UiFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ui {

// The chat window from the bundle's resource with the test catalogue, shown,
// on virtual time, with modal sessions answered by a script.
class ChatWindowTest : public ::testing::Test {
protected:
    ChatWindowTest() {
        // The prototype cells are static, so they outlive a window; clearing them before and after
        // keeps one test's cells out of the next.
        MainWindowController::clearPrototypeCells();
        window = MainWindowController::create("MainWindowController");
        window->setLocalizationWithLoc(std::make_shared<LocalizationWrapper>("en"));
        window->showWindow();
        EXPECT_NE(window->window(), nullptr) << window->loadProblem();
        window->setCloseRequestWithCallback([this] { ++closeRequests; });
    }
    ~ChatWindowTest() override { MainWindowController::clearPrototypeCells(); }

    template <typename ViewClass>
    std::shared_ptr<ViewClass> view(const std::string& identifier) {
        // Null when the view found is not a ViewClass.
        return std::dynamic_pointer_cast<ViewClass>(window->window()->findView(identifier));
    }
    std::shared_ptr<macos::TextView> input() { return view<macos::TextView>("messageInputView"); }
    std::shared_ptr<macos::Button> button(const std::string& identifier) { return view<macos::Button>(identifier); }
    std::shared_ptr<macos::TextField> field(const std::string& identifier) {
        return view<macos::TextField>(identifier);
    }
    std::shared_ptr<macos::TableView> table() { return view<macos::TableView>("messageTableView"); }
    macos::Window* sheet() { return window->window()->attachedSheet(); }
    std::shared_ptr<macos::Button> sheetButton(int number) {
        // Buttons count from 1; call it while a sheet is attached.
        return std::dynamic_pointer_cast<macos::Button>(sheet()->findView("button" + std::to_string(number)));
    }
    std::string sheetText(const char* identifier) {
        return std::dynamic_pointer_cast<macos::TextField>(sheet()->findView(identifier))->stringValue();
    }
    std::vector<std::string> rowTexts() const {
        std::vector<std::string> texts;
        for (const auto& message : window->conversation()) {
            texts.push_back(message->text);
        }
        return texts;
    }

    // Built before the window and destroyed after it, like the responder, so both are in place for
    // the window's whole life.
    testsupport::UiFixture ui;
    std::shared_ptr<testsupport::ScriptedModalResponder> responder =
        std::make_shared<testsupport::ScriptedModalResponder>();
    testsupport::ScopedModalResponder installedResponder{responder};
    std::shared_ptr<MainWindowController> window;
    int closeRequests = 0;
};

}  // namespace ui

/*
 * Edits a text view by direct calls and by JSON control commands aimed at a window title and view
 * identifier, and checks what the callbacks are told. Typing and editing commands change the text,
 * record an undo level and report the change, unless the command callback claims the command
 * first.
 */
#include "macos/ControlCommands.h"
#include "macos/appkit/TextView.h"
#include "macos/appkit/Window.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace macos {
namespace {

TEST(TextView, TypingChangesTheTextWithUndoAndTellsTheDelegate) {
    TextView input;
    std::vector<std::string> changes;
    input.setTextDidChange([&](TextView& view) { changes.push_back(view.string()); });
    EXPECT_TRUE(input.insertText("Grüß"));
    EXPECT_TRUE(input.doCommandBySelector("insertNewline:"));
    EXPECT_TRUE(input.doCommandBySelector("deleteBackward:"));
    EXPECT_TRUE(input.doCommandBySelector("deleteBackward:"));
    // Each entry is the text after one edit. The second deletion removes the whole ß, which is two
    // bytes in UTF-8.
    EXPECT_EQ(changes, (std::vector<std::string>{"Grüß", "Grüß\n", "Grüß", "Grü"}));
    EXPECT_EQ(input.undoManager().levels(), 4u);
    input.undoManager().undo();
    EXPECT_EQ(input.string(), "Grüß");

    // A program's own setting is no typing.
    input.setString("set");
    // Still the four typed changes: neither the undo nor the setting was reported.
    EXPECT_EQ(changes.size(), 4u);
    input.undoManager().removeAllActions();
    EXPECT_FALSE(input.undoManager().canUndo());

    input.setEditable(false);
    EXPECT_FALSE(input.insertText("x"));
    EXPECT_EQ(input.string(), "set");
}

TEST(TextView, TheDelegateMayTakeACommandOverAndTheControlSocketTypes) {
    auto input = std::make_shared<TextView>();
    input->setIdentifier("input");
    std::vector<std::string> commands;
    input->setDoCommandBySelector([&](TextView&, const std::string& selector) {
        commands.push_back(selector);
        // Returning true claims the command, so no line break is inserted and the text stays hi
        // although the answer says done.
        return selector == "insertNewline:";
    });
    Window window("Chat");
    window.setContentView(input);
    window.makeKeyAndOrderFront();

    rapidjson::Document answer;
    answer.Parse(performControlCommand(R"({"command": "typeText", "window": "Chat", "view": "input", "text": "hi"})")
                     .c_str());
    EXPECT_TRUE(answer["ok"].GetBool());
    answer.Parse(
        performControlCommand(R"({"command": "doCommand", "window": "Chat", "view": "input", "selector": "insertNewline:"})")
            .c_str());
    EXPECT_TRUE(answer["done"].GetBool());
    EXPECT_EQ(input->string(), "hi");
    // Typed text does not pass through the command callback, so only the line break command is
    // recorded.
    EXPECT_EQ(commands, std::vector<std::string>{"insertNewline:"});

    input->setHidden(true);
    answer.Parse(performControlCommand(R"({"command": "typeText", "window": "Chat", "view": "input", "text": "x"})")
                     .c_str());
    EXPECT_FALSE(answer["ok"].GetBool());
}

}  // namespace
}  // namespace macos

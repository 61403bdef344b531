/*
 * Answers a control command with the rows of the chat. The handler goes from the shared
 * application to its delegate and on to the main window, and refuses with an error text if either
 * is not of the expected class. Otherwise it turns each message into one JSON object, in the
 * conversation's own order.
 */
#include "ui/cocoa/ConversationCommand.h"

#include "ui/cocoa/XJAppDelegate.h"

#include "macos/ControlCommands.h"
#include "macos/appkit/Application.h"
#include "ui/MainWindowController.h"
#include "ui/Message.h"

#include <memory>

namespace quillon::ui {

namespace {

const char* kindName(::ui::Message::MessageType type) {
    switch (type) {
        case ::ui::Message::MessageType::own: return "own";
        case ::ui::Message::MessageType::agent: return "agent";
        case ::ui::Message::MessageType::system: return "system";
        case ::ui::Message::MessageType::fileTransfer: return "fileTransfer";
    }
    // Reached only by a value outside the four enumerators.
    return "";
}

bool describeConversation(const rapidjson::Value& /*request*/, rapidjson::Value& answer,
                          rapidjson::Document::AllocatorType& allocator, std::string& error) {
    const auto* delegate = dynamic_cast<XJAppDelegate*>(macos::Application::shared().delegate().get());
    const auto chat = delegate != nullptr
                          ? std::dynamic_pointer_cast<::ui::MainWindowController>(delegate->mainWindowController())
                          : nullptr;
    // A missing delegate, one of another class and a main window of another style all end here,
    // since each failed cast gives null.
    if (!chat) {
        error = "the main window is not the chat window";
        return false;
    }
    rapidjson::Value rows(rapidjson::kArrayType);
    for (const auto& message : chat->conversation()) {
        rapidjson::Value row(rapidjson::kObjectType);
        // StringRef stores the pointer without copying, which works because kindName returns
        // string literals. Sender and text are copied through the allocator, as the answer must
        // not depend on the message objects.
        row.AddMember("kind", rapidjson::StringRef(kindName(message->type)), allocator);
        row.AddMember("sender", rapidjson::Value(message->sender.c_str(), allocator), allocator);
        row.AddMember("text", rapidjson::Value(message->text.c_str(), allocator), allocator);
        row.AddMember("time", message->timestamp, allocator);
        rows.PushBack(row, allocator);
    }
    answer.AddMember("rows", rows, allocator);
    return true;
}

}  // namespace

void registerConversationCommand() { macos::registerControlCommand("conversation", describeConversation); }

}  // namespace quillon::ui

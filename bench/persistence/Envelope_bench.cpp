// Envelopes written and read per second, for a chat line and a file-transfer
// item: the serialization framework beside hand-written RapidJSON code that
// produces the same bytes (a SAX writer; a parse into a document on a stack
// buffer and member-by-member checks), measured in the same run. Before
// measuring, the run checks that both sides agree byte for byte.
#include "interprocess/IpcMessage.h"

#include <benchmark/benchmark.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

namespace ipc = interprocess::ipcmessages;
using interprocess::IpcMessage;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

ipc::ChatMessage chatMessage() {
    ipc::ChatMessage chat;
    chat.time = 1622548987045;
    chat.messageId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    chat.sender = "Alex from Support";
    // The quotes inside the text make both writers escape characters, so the byte comparison
    // covers escaping too.
    chat.message = std::string("Hello! I will now look at the \"Network\" settings with you.");
    chat.ownMessage = false;
    return chat;
}

// cancelledBy is not set here, yet the hand-written writer still emits its key with whatever the
// field holds by default.
ipc::FileTransferItem fileTransferItem() {
    ipc::FileTransferItem item;
    item.info.sender = "Alex from Support";
    item.info.path = "/Users/jane/Downloads/diagnostics-2021-06-01.zip";
    item.info.name = "diagnostics-2021-06-01.zip";
    item.info.size = 48213;
    item.info.progress = 16384;
    item.info.guid = "0b3c2f1e-6a4d-4c1b-9e8f-7a6b5c4d3e2f";
    item.info.transferType = common::TransferType::Chat;
    item.info.status = common::FileTransferStatus::InProgress;
    item.info.isAutoDownload = false;
    item.info.time = 1622548987045;
    return item;
}

// Passing the length spares a search for the terminator and keeps any zero byte inside the text.
void string(Writer& writer, const std::string& text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// The hand-written writers.

void writeBody(Writer& writer, const ipc::ChatMessage& chat) {
    // The order of the keys matters: checkAgreement compares whole strings, so moving one member
    // makes the program exit before it measures.
    writer.Key("time");
    writer.Int64(chat.time);
    writer.Key("messageId");
    string(writer, chat.messageId);
    writer.Key("sender");
    string(writer, chat.sender);
    // The text is not a plain string member but an object with one member, and readBody has to
    // step into it in the same way.
    writer.Key("message");
    writer.StartObject();
    writer.Key("sensitive");
    string(writer, chat.message.value);
    writer.EndObject();
    writer.Key("ownMessage");
    writer.Bool(chat.ownMessage);
    // The type tag goes inside the body, after the fields; handRead compares it with the expected
    // name.
    writer.Key("$");
    writer.String("ChatMessage");
}

void writeBody(Writer& writer, const ipc::FileTransferItem& item) {
    const common::FileTransferInfo& info = item.info;
    writer.Key("info");
    writer.StartObject();
    writer.Key("sender");
    string(writer, info.sender);
    writer.Key("cancelledBy");
    string(writer, info.cancelledBy);
    writer.Key("path");
    string(writer, info.path);
    writer.Key("name");
    string(writer, info.name);
    writer.Key("size");
    writer.Int64(info.size);
    writer.Key("progress");
    writer.Int64(info.progress);
    writer.Key("guid");
    string(writer, info.guid);
    writer.Key("transferType");
    // Enums travel as their integer values, which readBody casts back.
    writer.Int(static_cast<int>(info.transferType));
    writer.Key("status");
    writer.Int(static_cast<int>(info.status));
    writer.Key("isAutoDownload");
    writer.Bool(info.isAutoDownload);
    writer.Key("time");
    writer.Int64(info.time);
    writer.EndObject();
    writer.Key("$");
    writer.String("FileTransferItem");
}

// Wraps the body as {"message":{...}}. The message type selects the writeBody overload, so a new
// type needs only an overload of its own.
template <typename Message>
std::string handWritten(const Message& message) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("message");
    writer.StartObject();
    writeBody(writer, message);
    writer.EndObject();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The hand-written readers, as strict as the framework's.

// A member that is missing keeps its value; one of another JSON type fails.
template <typename T>
bool readMember(const rapidjson::Value& object, const char* key, T& out) {
    const auto member = object.FindMember(key);
    if (member == object.MemberEnd()) {
        return true;
    }
    // The branch is chosen at compile time, so the string case never instantiates Is and Get, and
    // the other types never meet assign.
    if constexpr (std::is_same_v<T, std::string>) {
        if (!member->value.IsString()) {
            return false;
        }
        out.assign(member->value.GetString(), member->value.GetStringLength());
    } else {
        // For integers this also checks the range: a number too large for an int fails when T is
        // int. On failure the target keeps its value.
        if (!member->value.template Is<T>()) {
            return false;
        }
        out = member->value.template Get<T>();
    }
    return true;
}

bool readBody(const rapidjson::Value& body, ipc::ChatMessage& chat) {
    // The chain stops at the first member of a wrong type, so after a failure the members before
    // it are already overwritten and the message is only partly read.
    bool ok = readMember(body, "time", chat.time) && readMember(body, "messageId", chat.messageId)
              && readMember(body, "sender", chat.sender) && readMember(body, "ownMessage", chat.ownMessage);
    const auto text = body.FindMember("message");
    if (text != body.MemberEnd()) {
        ok = ok && text->value.IsObject() && readMember(text->value, "sensitive", chat.message.value);
    }
    return ok;
}

bool readBody(const rapidjson::Value& body, ipc::FileTransferItem& item) {
    const auto info = body.FindMember("info");
    // A body without info is accepted and leaves the item as it was, by the same rule as a single
    // missing member.
    if (info == body.MemberEnd()) {
        return true;
    }
    if (!info->value.IsObject()) {
        return false;
    }
    const rapidjson::Value& object = info->value;
    common::FileTransferInfo& fields = item.info;
    // readMember cannot read into an enum, so both go through an int. Each starts from the current
    // value, so a member that is missing, or not reached after a failure, writes back what was
    // there.
    int transferType = static_cast<int>(fields.transferType);
    int status = static_cast<int>(fields.status);
    const bool ok = readMember(object, "sender", fields.sender) && readMember(object, "cancelledBy", fields.cancelledBy)
                    && readMember(object, "path", fields.path) && readMember(object, "name", fields.name)
                    && readMember(object, "size", fields.size) && readMember(object, "progress", fields.progress)
                    && readMember(object, "guid", fields.guid) && readMember(object, "transferType", transferType)
                    && readMember(object, "status", status) && readMember(object, "isAutoDownload", fields.isAutoDownload)
                    && readMember(object, "time", fields.time);
    fields.transferType = static_cast<common::TransferType>(transferType);
    fields.status = static_cast<common::FileTransferStatus>(status);
    return ok;
}

// Parses the envelope, checks its shape and type tag, and only then lets readBody fill the
// message, so a text rejected here leaves the message untouched.
template <typename Message>
bool handRead(const std::string& text, const char* name, Message& message) {
    // The parsed values live in this buffer first, and the allocator turns to the heap only when
    // it is full. It is declared before the allocator and the document because both use it until
    // they are destroyed.
    char pool[8192];
    rapidjson::MemoryPoolAllocator<> allocator(pool, sizeof(pool));
    rapidjson::Document document(&allocator);
    document.Parse(text.c_str());
    // FindMember may be called only on an object, so the type is checked first, here for the root
    // and below for the body.
    if (document.HasParseError() || !document.IsObject()) {
        return false;
    }
    const auto body = document.FindMember("message");
    if (body == document.MemberEnd() || !body->value.IsObject()) {
        return false;
    }
    const auto tag = body->value.FindMember("$");
    if (tag == body->value.MemberEnd() || !tag->value.IsString() || std::strcmp(tag->value.GetString(), name) != 0) {
        return false;
    }
    return readBody(body->value, message);
}

// Both sides must give and take the same bytes, or the figures compare
// nothing.
template <typename Message>
void checkAgreement(const Message& message, const char* name) {
    // Four checks: the two writers agree, the hand-written reader accepts the framework's text,
    // what it read writes back to the same bytes, and the framework's reader and writer return the
    // hand-written text unchanged.
    const std::string ours = IpcMessage::ToString(message);
    const std::string theirs = handWritten(message);
    Message read;
    const std::optional<IpcMessage> envelope = IpcMessage::FromString(theirs);
    // The order counts: handRead fills read before it is written out again, and the envelope is
    // tested before it is dereferenced.
    if (ours != theirs || !handRead(ours, name, read) || handWritten(read) != ours || !envelope ||
        IpcMessage::ToString(*envelope) != theirs) {
        std::fprintf(stderr, "%s: the framework and the hand-written code disagree:\n%s\n%s\n", name, ours.c_str(),
                     theirs.c_str());
        std::exit(1);
    }
}

// Each iteration builds and frees a whole string, and both are part of the time. DoNotOptimize
// keeps the compiler from dropping a result nobody uses.
template <typename Message>
void Write_Framework(benchmark::State& state, Message message) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(IpcMessage::ToString(message));
    }
    // One message per iteration, so the reported items per second are messages per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

template <typename Message>
void Write_HandWritten(benchmark::State& state, Message message) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(handWritten(message));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The message serves only to make the text, once and outside the timed loop.
template <typename Message>
void Read_Framework(benchmark::State& state, Message message) {
    const std::string text = IpcMessage::ToString(message);
    for (auto _ : state) {
        benchmark::DoNotOptimize(IpcMessage::FromString(text));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Reads the text the framework wrote, so both readers parse identical input. The name must equal
// the tag in that text, or handRead returns early and the figure covers only the parse.
template <typename Message>
void Read_HandWritten(benchmark::State& state, Message message, const char* name) {
    const std::string text = IpcMessage::ToString(message);
    for (auto _ : state) {
        // A fresh message each time, so no iteration reuses string storage from the one before;
        // its construction and destruction are timed too.
        Message read;
        benchmark::DoNotOptimize(handRead(text, name, read));
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

int main(int argc, char** argv) {
    // Runs before anything is registered: a disagreement ends the process with status 1 and no
    // figures.
    checkAgreement(chatMessage(), "ChatMessage");
    checkAgreement(fileTransferItem(), "FileTransferItem");
    benchmark::RegisterBenchmark("Write/ChatMessage/Framework", Write_Framework<ipc::ChatMessage>, chatMessage());
    benchmark::RegisterBenchmark("Write/ChatMessage/HandWritten", Write_HandWritten<ipc::ChatMessage>, chatMessage());
    benchmark::RegisterBenchmark("Read/ChatMessage/Framework", Read_Framework<ipc::ChatMessage>, chatMessage());
    benchmark::RegisterBenchmark("Read/ChatMessage/HandWritten", Read_HandWritten<ipc::ChatMessage>, chatMessage(),
                                 "ChatMessage");
    benchmark::RegisterBenchmark("Write/FileTransferItem/Framework", Write_Framework<ipc::FileTransferItem>,
                                 fileTransferItem());
    benchmark::RegisterBenchmark("Write/FileTransferItem/HandWritten", Write_HandWritten<ipc::FileTransferItem>,
                                 fileTransferItem());
    benchmark::RegisterBenchmark("Read/FileTransferItem/Framework", Read_Framework<ipc::FileTransferItem>,
                                 fileTransferItem());
    benchmark::RegisterBenchmark("Read/FileTransferItem/HandWritten", Read_HandWritten<ipc::FileTransferItem>,
                                 fileTransferItem(), "FileTransferItem");
    // Takes the library's own flags, such as a filter, out of argv. The benchmarks must be
    // registered before RunSpecifiedBenchmarks, which picks from those it knows.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

/*
 * Collects displays in the order they are added and turns them, with the selected id, into one
 * MonitorList message for the console. The message is built afresh on each call and the stored
 * list stays as it is. FlatBuffers allows no string, vector or table to be started while another
 * table is open, so the children are finished first and the list table is opened last.
 */
#include "rc/monitor/MonitorInfo.h"

#include "rc/datachannel/DataChannelMessages.h"
#include "rcprotocol/RemoteEvents_generated.h"

#include <cstring>
#include <vector>

namespace rc {

namespace events = QuillonProtocol::RemoteControl::RemoteEvents;

namespace {

// Returns the offset of a finished table; call it while no other table is open in the builder.
flatbuffers::Offset<events::Rect> buildRect(flatbuffers::FlatBufferBuilder& builder, const common::shapes::Rect& rect) {
    events::RectBuilder table(builder);
    table.add_bottom(rect.bottom);
    table.add_right(rect.right);
    table.add_top(rect.top);
    table.add_left(rect.left);
    return table.Finish();
}

// The console's ids are signed; "none" is -1 there.
std::int32_t consoleId(std::uint32_t id) {
    return id == Monitor::kNone ? -1 : static_cast<std::int32_t>(id);
}

}  // namespace

bool MonitorInfo::addMonitorInfo(const Monitor& monitor) {
    // Without this check a listed display could reach the console with the id -1, which means
    // "none" there.
    if (monitor.id == Monitor::kNone) {
        return false;
    }
    _monitors.push_back(monitor);
    return true;
}

std::string MonitorInfo::getAsFlatBufferBase64String() const {
    flatbuffers::FlatBufferBuilder builder(datachannel::kBuilderSize);
    // Stays -1 when no single display is marked primary; if several are, the last one counts.
    std::int32_t primaryId = -1;
    flatbuffers::Offset<events::AllMonitors> allMonitors;
    std::vector<flatbuffers::Offset<events::Monitor>> monitors;
    for (const auto& monitor : _monitors) {
        const auto rect = buildRect(builder, monitor.rect);
        // This entry fills a field of its own and stays out of the vector. With displays 0 and 1
        // and an all-displays entry of id 2, the vector holds two monitors and allMonitors has the
        // id 2.
        if (monitor.allDisplays) {
            events::AllMonitorsBuilder table(builder);
            table.add_rect(rect);
            table.add_id(consoleId(monitor.id));
            allMonitors = table.Finish();
            continue;
        }
        // The name is cut at its first NUL byte, and it must exist before the monitor's table is
        // opened.
        const auto name = builder.CreateString(monitor.name.c_str(), std::strlen(monitor.name.c_str()));
        events::MonitorBuilder table(builder);
        table.add_rect(rect);
        table.add_name(name);
        table.add_id(consoleId(monitor.id));
        monitors.push_back(table.Finish());
        if (monitor.primary) {
            primaryId = consoleId(monitor.id);
        }
    }
    const auto vector = builder.CreateVector(monitors);
    events::MonitorListBuilder list(builder);
    list.add_selectedMonitorId(consoleId(_selectedMonitorId));
    list.add_primaryMonitorId(primaryId);
    // The offset is null until an all-displays entry sets it; the field is then left out of the
    // message.
    if (!allMonitors.IsNull()) {
        list.add_allMonitors(allMonitors);
    }
    list.add_monitors(vector);
    const auto payload = list.Finish();
    return datachannel::finishMessage(
        builder, datachannel::AppletType::QuillonProtocol_RemoteControl_RemoteEvents_MonitorList, payload.Union());
}

}  // namespace rc

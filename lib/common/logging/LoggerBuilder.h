#pragma once

#include "common/localsocket/ILocalSocketMessageEngine.h"
#include "common/logging/IJsonSinkLink.h"
#include "common/logging/ILogger.h"

#include <memory>
#include <optional>
#include <string>

namespace common {

class ILocalSocketMessageHandler;
class IParams;
class ITaskScheduler;

namespace metrics {
class IMetricsCollector;
}  // namespace metrics

// Sets up a role's logging once, at start: reads the role's level from
// "LogLevel" (Info by default, written back so it stays visible in the
// parameter files; a value that is not a level from 0 to 6 is logged as an
// error and replaced by the default), initialises the process-wide logger with the role's
// application name and adds the sinks the role wants. Every sink is registered
// replacing one of the same name and replaying the records buffered since
// start.
class LoggerBuilder {
public:
    LoggerBuilder(const std::string& application, IParams& params);
    ~LoggerBuilder();
    LoggerBuilder(const LoggerBuilder&) = delete;
    LoggerBuilder& operator=(const LoggerBuilder&) = delete;

    // The role's log file in the application-data folder: the stem's file
    // name without extension, "." and the suffix when there is one, ".log";
    // set aside when larger than 1 MiB.
    static void addFileSink(const std::string& stem, const std::wstring& suffix);

    // The unattended daemon's sink for its agent's records: the data link
    // "jsonsink" of the installation ("InstallationId"), polled on the task
    // queue "JsonSink".
    void addJsonSink(const std::shared_ptr<ITaskScheduler>& scheduler, const JsonSinkLinkFactory& createLink);
    // The other end, in the unattended agent: its records go to that sink
    // from its own link of the installation, named `name` followed by
    // "JsonSink".
    void addJsonSinkClient(const std::string& name, const JsonSinkClientFactory& createSink) const;

    // The sink to the logger process and the metrics collector share one
    // local-socket engine, made on first need by the factory (the platform
    // adapter's, over its sockets) and connected to getLocalSocketName().
    // The sink's events carry "SessionId" until the logger gives the sinks a
    // session id. Without a factory, or without a place for the socket (the
    // reason is logged), there is no engine: no sink is added, and the
    // collector's records reach the log through its own logger only.
    void addLoggerProcessSink(const LocalSocketEngineFactory& createEngine);
    std::shared_ptr<metrics::IMetricsCollector> createLocalSocketMetricsCollector(
        const LocalSocketEngineFactory& createEngine);
    // What the logger process sends back goes to the handler (nullptr: to
    // nobody); nothing happens while there is no engine.
    void setErrorHandlerForLocalSocketEngine(ILocalSocketMessageHandler* handler);

    // Where the logger process of this installation listens (the socket of
    // LoggerSocketPlace for the application's main folder); empty, with the
    // reason logged, when there is no such place.
    std::string getLocalSocketName() const;

    ILogger::Level level() const { return _level; }

    // The level a "LogLevel" text names: one of the digits 0 (Trace) to 6
    // (None); nothing for any other text.
    static std::optional<ILogger::Level> levelOf(const std::string& text);
    static constexpr ILogger::Level kDefaultLevel = ILogger::Level::Info;

private:
    std::shared_ptr<ILocalSocketMessageEngine> engine(const LocalSocketEngineFactory& createEngine);

    IParams& _params;
    ILogger::Level _level;
    std::shared_ptr<ILocalSocketMessageEngine> _engine;
    // Told once: the socket has no place.
    bool _placeMissing = false;
};

}  // namespace common

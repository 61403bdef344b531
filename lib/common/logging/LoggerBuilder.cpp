/*
 * Starts the process-wide logger from a role's parameters and attaches sinks to it. The
 * constructor has to run first, because it calls Logger::init, and the add methods then build a
 * sink from parameters and injected factories and hand it to the static Logger. The log sink for
 * the logger process and the metrics collector both draw on engine(), which creates one socket
 * engine lazily and remembers when the socket has no place. Parameters are read at each call, so
 * "InstallationId" and "SessionId" must be set before the sink that uses them is added.
 */
#include "common/logging/LoggerBuilder.h"

#include "common/localsocket/LoggerSocketPlace.h"
#include "common/logging/FileSink.h"
#include "common/logging/JsonSink.h"
#include "common/logging/LocalSocketLogSink.h"
#include "common/logging/Logger.h"
#include "common/metrics/LocalSocketMetricsCollector.h"
#include "common/params/IParams.h"
#include "common/scheduler/ITaskScheduler.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/Utf.h"

#include <boost/filesystem/operations.hpp>

namespace common {

namespace {

constexpr std::uint64_t kMaximumLogFileSize = 1048576;

}  // namespace

LoggerBuilder::LoggerBuilder(const std::string& application, IParams& params) : _params(params) {
    const std::string given = params.getValue("LogLevel", "");
    const std::optional<ILogger::Level> level = levelOf(given);
    _level = level.value_or(kDefaultLevel);
    // Overwrites an unusable text as well; `given` is a copy, so the error below can still quote
    // what was there.
    _params.setValueAs<std::uint32_t>("LogLevel", static_cast<std::uint32_t>(_level));
    Logger::init(application, _level);
    // Logged only after init, which drops records queued before it. An empty value counts as not
    // set and takes the default silently.
    if (!given.empty() && !level) {
        ILogger::create("LoggerBuilder")
            ->error("LogLevel %s is not a level from 0 to 6; the default %u is used", given.c_str(),
                    static_cast<unsigned>(kDefaultLevel));
    }
}

std::optional<ILogger::Level> LoggerBuilder::levelOf(const std::string& text) {
    // One digit, and nothing else: a level above None would silence the log
    // for good, and a word would read as Trace.
    if (text.size() != 1 || text[0] < '0' || text[0] > '0' + static_cast<int>(ILogger::Level::None)) {
        return std::nullopt;
    }
    return static_cast<ILogger::Level>(text[0] - '0');
}

LoggerBuilder::~LoggerBuilder() = default;

void LoggerBuilder::addFileSink(const std::string& stem, const std::wstring& suffix) {
    // Only the last extension goes: "/opt/agent.bin" with suffix L"user" gives "agent.user.log",
    // and "a.b.c" without a suffix gives "a.b.log".
    std::string name = boost::filesystem::path(stem).stem().string();
    if (!suffix.empty()) {
        name += "." + util::toString(suffix);
    }
    name += ".log";
    // The two flags are replaceSameName and replayBuffered, so the buffered records are written on
    // this thread before the call returns.
    Logger::addSink(std::make_shared<FileSink>(util::getUserWritePath() / name, "FileSink", kMaximumLogFileSize),
                    true, true);
}

void LoggerBuilder::addJsonSink(const std::shared_ptr<ITaskScheduler>& scheduler,
                                const JsonSinkLinkFactory& createLink) {
    std::unique_ptr<ITaskQueue> queue = scheduler->getTaskQueue("JsonSink");
    std::unique_ptr<IJsonSinkLink> link = createLink(_params.getValue("InstallationId", ""), "jsonsink");
    Logger::addSink(std::make_shared<JsonSink>(std::move(queue), std::move(link), _params.getValue("SessionId", "")),
                    true, true);
}

void LoggerBuilder::addJsonSinkClient(const std::string& name, const JsonSinkClientFactory& createSink) const {
    std::shared_ptr<ILoggerSink> sink = createSink(_params.getValue("InstallationId", ""), name + "JsonSink");
    // The factory may return null to say that there is no sink; nothing is registered then.
    if (sink) {
        Logger::addSink(std::move(sink), true, true);
    }
}

void LoggerBuilder::addLoggerProcessSink(const LocalSocketEngineFactory& createEngine) {
    std::shared_ptr<ILocalSocketMessageEngine> shared = engine(createEngine);
    if (!shared) {
        return;
    }
    Logger::addSink(std::make_shared<LocalSocketLogSink>(std::move(shared), _params.getValue("SessionId", "")), true,
                    true);
}

std::shared_ptr<metrics::IMetricsCollector> LoggerBuilder::createLocalSocketMetricsCollector(
    const LocalSocketEngineFactory& createEngine) {
    // A null engine is passed on here, unlike for the sink above, so the caller gets a collector
    // in either case.
    return std::make_shared<metrics::LocalSocketMetricsCollector>(engine(createEngine));
}

void LoggerBuilder::setErrorHandlerForLocalSocketEngine(ILocalSocketMessageHandler* handler) {
    // The handler is not remembered for an engine made later, so call this after the engine has
    // been created.
    if (_engine) {
        _engine->setMessageHandler(handler);
    }
}

std::string LoggerBuilder::getLocalSocketName() const {
    std::string problem;
    const std::optional<LoggerSocketPlace> place = LoggerSocketPlace::of(util::getApplicationMainPath(), &problem);
    if (!place) {
        ILogger::create("LoggerBuilder")
            ->error("No record goes to the logger process: its socket has no place (%s)", problem.c_str());
        return std::string();
    }
    return place->socket;
}

std::shared_ptr<ILocalSocketMessageEngine> LoggerBuilder::engine(const LocalSocketEngineFactory& createEngine) {
    // Once an engine exists, later factories are ignored. A missing place is remembered, so the
    // lookup and its error are not repeated; a factory that returned null is tried again on the
    // next call.
    if (!_engine && createEngine && !_placeMissing) {
        const std::string socket = getLocalSocketName();
        _placeMissing = socket.empty();
        if (!_placeMissing) {
            _engine = createEngine(socket);
        }
    }
    return _engine;
}

}  // namespace common

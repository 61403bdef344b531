#include "loggerprocess/LoggerProcessMain.h"

#include "loggerprocess/ForeignText.h"
#include "loggerprocess/LocalSocketServer.h"
#include "loggerprocess/MessageHandler.h"
#include "loggerprocess/NetworkProxyFactory.h"
#include "loggerprocess/TerminationSignal.h"

#include "common/crash/CrashHandler.h"
#include "common/localsocket/LoggerSocketPlace.h"
#include "common/params/CommandLineParams.h"
#include "common/params/JsonFileParams.h"
#include "common/params/Params.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/MachineSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSharedMemory>
#include <QStringList>

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Parameter layers, highest first. What the starting role handed over in its
// file sits below the command line, above the files of the work folder.
constexpr int kCommandLineLayer = 3;
constexpr int kHandOverLayer = 2;
constexpr int kSessionFileLayer = 1;
constexpr int kMandatoryLayer = 0;

constexpr int kDefaultLogLevel = 2;
const char* const kSegmentPrefix = "53b557a4-2a61-11eb-adc1-0242ac120002";

QString installationFolderName() {
    return QDir(QString::fromStdString(common::util::getApplicationMainPath().string())).dirName();
}

// Another logger of an installation of this name is starting at this very
// moment: one of the two goes. The segment goes again as this returns.
bool checkIfSingleInstance() {
    QSharedMemory segment(QLatin1String(kSegmentPrefix) + installationFolderName());
    if (!segment.create(512, QSharedMemory::ReadWrite)) {
        qWarning() << "Can't start more than one instance of the application.";
        return false;
    }
    qDebug() << "Application started successfully.";
    return true;
}

// A file layer over the work folder's file, made writable or not; the file
// need not exist.
std::unique_ptr<common::JsonFileParams> fileLayer(const boost::filesystem::path& path, bool readOnly) {
    boost::system::error_code error;
    if (!boost::filesystem::exists(path, error)) {
        qInfo() << "cant find:" << QString::fromStdString(path.string());
    }
    return std::make_unique<common::JsonFileParams>(path, readOnly);
}

int logLevelOf(const common::IParams& params) {
    const QString given = QString::fromStdString(params.getValue("LogLevel", std::to_string(kDefaultLogLevel)));
    bool number = false;
    const int level = given.toInt(&number, 10);
    if (!number) {
        qWarning() << "LogLevel is no decimal number, the level stays" << kDefaultLogLevel << "instead of"
                   << loggerprocess::foreignText(given);
        return kDefaultLogLevel;
    }
    return level;
}

int loggerProcessMain(int argc, char** argv) {
    loggerprocess::MessageHandler::setCustomMessageHandler(QStringLiteral("Solvane"));

    // Qt's GLib dispatcher would keep GLib's wake-up descriptor for good, and
    // the bearer plug-ins a thread of their own: the process needs neither.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication application(argc, argv);
    QCoreApplication::setLibraryPaths(QStringList());

    if (!checkIfSingleInstance()) {
        return 0;
    }
    loggerprocess::installNetworkSettings();

    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) {
        arguments.push_back(argument.toStdString());
    }
    auto params = std::make_unique<common::Params>();
    params->addLayer(std::make_unique<common::CommandLineParams>(arguments), kCommandLineLayer);

    // Read before the files are there: the command line alone decides.
    const std::string given = params->getValue("WorkFolder", "");
    const boost::filesystem::path workFolder = given.empty() ? common::util::getApplicationMainPath()
                                                              : boost::filesystem::path(given);
    const std::string sessionFileName = params->getValue("SessionType", "") == "Attended" ? "params.json"
                                                                                          : "unattended.json";
    const boost::filesystem::path sessionFile = workFolder / sessionFileName;

    // The host id: never on the command line, where every local user reads
    // it, but in the file beside the socket that only our user may read.
    if (const auto place = common::LoggerSocketPlace::of(common::util::getApplicationMainPath())) {
        params->addLayer(std::make_unique<common::JsonFileParams>(place->handOver, true), kHandOverLayer);
    }
    params->addLayer(fileLayer(sessionFile, false), kSessionFileLayer);
    // The snapshot of the first run is the roles' to write.
    params->addLayer(fileLayer(workFolder / "mandatory.json", true), kMandatoryLayer);

    loggerprocess::MessageHandler::setLogLevel(logLevelOf(*params));

    common::setupCrashHandler(*params, "LoggerProcess", {{sessionFileName, sessionFile.string()}});

    loggerprocess::LocalSocketServer server(nullptr, *params);
    loggerprocess::TerminationSignal termination(
        [&server] { server.stopApplication("Termination requested, the last records go out first."); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &server,
                     &loggerprocess::LocalSocketServer::onAboutToQuit);
    return QCoreApplication::exec();
}

}  // namespace

int LoggerProcessMain(int argc, char** argv) {
    // A client that goes while we write to it must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The machine the stand-ins emulate (the keychain of the roles among
    // them) must be in place before the first fact is read.
    if (!common::util::applyMachineSettings()) {
        return 1;
    }
    return loggerProcessMain(argc, argv);
}

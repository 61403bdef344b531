/*
 * Turns a job's property list into the settings its supervisor runs it by. A list that cannot be
 * read or a label that cannot be used rejects the whole job with a line on the standard error,
 * while the other keys are optional and fall back to the defaults of JobDefinition. Empty
 * programArguments pass here; supervise() refuses them before it starts anything.
 */
#include "JobDefinition.h"

#include "JobStore.h"

#include <iostream>

namespace launchctl {

std::optional<JobDefinition> readJobDefinition(const std::string& path) {
    const auto plist = macos::readPropertyList(path);
    if (!plist || plist->type() != macos::PlistValue::Type::Dictionary) {
        std::cerr << path << ": no valid property list\n";
        return std::nullopt;
    }
    const macos::PlistValue* label = plist->find("Label");
    // The label becomes a file name in the state folder, so it must pass the store's own check.
    if (label == nullptr || label->type() != macos::PlistValue::Type::String ||
        !JobStore::isValidLabel(label->text())) {
        std::cerr << path << ": no valid Label\n";
        return std::nullopt;
    }
    JobDefinition definition;
    definition.label = label->text();
    if (const macos::PlistValue* arguments = plist->find("ProgramArguments")) {
        for (const macos::PlistValue& argument : arguments->elements()) {
            definition.programArguments.push_back(argument.text());
        }
    }
    if (const macos::PlistValue* folder = plist->find("WorkingDirectory")) {
        definition.workingDirectory = folder->text();
    }
    const macos::PlistValue* runAtLoad = plist->find("RunAtLoad");
    definition.runAtLoad = runAtLoad != nullptr && runAtLoad->type() == macos::PlistValue::Type::Boolean &&
                           runAtLoad->flag();
    definition.keepAlive = KeepAlive::of(*plist);
    const macos::PlistValue* exitTimeout = plist->find("ExitTimeOut");
    // Outside 1 to 86400 seconds the default stays: 0 or 90000 leaves kExitTimeout, 20 seconds.
    if (exitTimeout != nullptr && exitTimeout->type() == macos::PlistValue::Type::Integer &&
        exitTimeout->integer() > 0 && exitTimeout->integer() <= 86400) {
        definition.exitTimeout = std::chrono::seconds(exitTimeout->integer());
    }
    return definition;
}

}  // namespace launchctl

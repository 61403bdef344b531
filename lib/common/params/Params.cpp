/*
 * Answers for a stack of layers held in a map sorted by descending priority, so plain iteration is
 * already the reading order. A lookup stops at the first non-empty value, whereas writes and
 * removals visit the whole stack and combine the results. Layer access happens under one recursive
 * mutex, and it must be recursive: persistAllParametersToFile calls getKeys and getValue with it
 * held, as does a caller between lock and unlock. An empty value counts as absent throughout the
 * lookup.
 */
#include "common/params/Params.h"

#include "common/logging/ILogger.h"
#include "common/logging/Sensitive.h"
#include "common/params/CommandLineParams.h"
#include "common/params/JsonFileParams.h"

namespace common {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

std::set<std::string> caseFreeKeys(const std::set<std::string>& keys) {
    std::set<std::string> caseFree;
    for (const std::string& key : keys) {
        caseFree.insert(caseFreeKey(key));
    }
    return caseFree;
}

}  // namespace

Params::Params() : _logger(ILogger::create("Params")) {}

Params::~Params() = default;

void Params::lock() {
    // The same thread may lock again while holding it; each lock needs its own unlock from that
    // thread.
    _mutex.lock();
}

void Params::unlock() {
    _mutex.unlock();
}

void Params::addLayer(std::unique_ptr<IParams> layer, int priority) {
    const Guard guard(_mutex);
    if (_layers.count(priority) != 0) {
        _logger->warning("New layer not added, as a layer already exists with priority %d", priority);
        return;
    }
    _layers.emplace(priority, std::move(layer));
}

bool Params::isReadOnly() const {
    const Guard guard(_mutex);
    for (const auto& entry : _layers) {
        if (!entry.second->isReadOnly()) {
            return false;
        }
    }
    return true;
}

std::string Params::getValue(const std::string& key, const std::string& defaultValue) const {
    const Guard guard(_mutex);
    for (const auto& entry : _layers) {
        // The mutex does not stop another process from changing a layer's file between these two
        // calls. If the key vanishes in between, getValue returns the empty default and the search
        // moves on to the next layer.
        if (entry.second->hasValue(key)) {
            std::string value = entry.second->getValue(key, std::string());
            if (!value.empty()) {
                return value;
            }
        }
    }
    return defaultValue;
}

bool Params::setValue(const std::string& key, const std::string& value) {
    const Guard guard(_mutex);
    bool stored = false;
    for (const auto& entry : _layers) {
        if (entry.second->isReadOnly()) {
            continue;
        }
        // One failing layer does not stop the others: with two writable layers of which one fails,
        // a warning is logged and the result is still true.
        if (entry.second->setValue(key, value)) {
            stored = true;
        } else {
            _logger->warning("SetValue failed. Key: %s", key.c_str());
        }
    }
    if (!stored) {
        _logger->debug("No Writable layer found, could not set value: %s: %s", key.c_str(),
                       markSensitive(value).c_str());
    }
    return stored;
}

bool Params::hasValue(const std::string& key) const {
    // A key whose value is empty in each layer is reported as missing here, although getKeys still
    // lists it.
    return !getValue(key, std::string()).empty();
}

bool Params::removeValue(const std::string& key) {
    const Guard guard(_mutex);
    bool removed = true;
    for (const auto& entry : _layers) {
        // The call stands before the && on purpose: the other way round, the first false would
        // keep the remaining layers from being asked to remove the key. Without layers the result
        // is true.
        removed = entry.second->removeValue(key) && removed;
    }
    return removed;
}

std::set<std::string> Params::getKeys() const {
    const Guard guard(_mutex);
    std::set<std::string> keys;
    for (const auto& entry : _layers) {
        const std::set<std::string> layerKeys = entry.second->getKeys();
        keys.insert(layerKeys.begin(), layerKeys.end());
    }
    return keys;
}

std::string Params::toString() const {
    const Guard guard(_mutex);
    std::string text;
    for (const auto& entry : _layers) {
        text += "Param layer Id: " + std::to_string(entry.first) + "\n" + entry.second->toString();
    }
    return text;
}

std::string Params::toMaskedString(const std::set<std::string>& secretKeys) const {
    const std::set<std::string> secrets = caseFreeKeys(secretKeys);
    const Guard guard(_mutex);
    std::string text;
    for (const auto& entry : _layers) {
        text += "Param layer Id: " + std::to_string(entry.first) + "\n";
        // Lists each layer's own values, not the visible ones, so a key held by two layers appears
        // twice and is masked in both places.
        for (const std::string& key : entry.second->getKeys()) {
            const bool secret = secrets.count(caseFreeKey(key)) != 0;
            text += key + ": " + (secret ? std::string("***") : entry.second->getValue(key, std::string())) + "\n";
        }
    }
    return text;
}

const std::set<std::string>& Params::secretParameterKeys() {
    // A local static is built on first use, and the language makes that safe between threads, so
    // callers can rely on the returned reference until the process ends.
    static const std::set<std::string> keys = {"PinCode",   "DeviceToken", "CompanyToken", "MonitoringToken",
                                               "Encrypted", "Salt",        "HostId"};
    return keys;
}

bool Params::isSecretParameterKey(const std::string& key) {
    // The folded set is built once from the list above, so a key added there is covered here as
    // well.
    static const std::set<std::string> secrets = caseFreeKeys(secretParameterKeys());
    return secrets.count(caseFreeKey(key)) != 0;
}

void Params::persistAllParametersToFile(const boost::filesystem::path& path,
                                        const std::set<std::string>& excludedKeys) {
    const std::set<std::string> excluded = caseFreeKeys(excludedKeys);
    const Guard guard(_mutex);
    // Opened as writable and separate from the stack's layers. Every setValue below locks the
    // folder, reads the file if it changed and replaces it whole, so ten keys mean ten
    // replacements, and a stop halfway leaves the keys written so far.
    JsonFileParams file(path, false);
    for (const std::string& key : getKeys()) {
        if (excluded.count(caseFreeKey(key)) == 0) {
            // Stores what the whole stack gives for the key, so a higher layer wins over a lower
            // one; a key that is empty everywhere is written as an empty string.
            file.setValue(key, getValue(key, std::string()));
        }
    }
}

}  // namespace common

#pragma once

#include "common/params/IParamsLayer.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace common {

class ILogger;

// The process's parameter stack. A read walks the layers from the highest
// priority down and takes the first non-empty value; a write goes to every
// layer that is not read-only. Nothing is cached. Any thread may use it: every
// operation holds one recursive mutex, which lock() and unlock() let a caller
// hold across several calls.
class Params final : public IParamsLayer {
public:
    Params();
    ~Params() override;
    Params(const Params&) = delete;
    Params& operator=(const Params&) = delete;

    void lock() override;
    void unlock() override;

    // A layer at a priority that is taken already is refused (and destroyed).
    void addLayer(std::unique_ptr<IParams> layer, int priority) override;

    // True when no layer is writable (also without layers).
    bool isReadOnly() const override;
    std::string getValue(const std::string& key, const std::string& defaultValue) const override;
    // True when at least one writable layer took the value.
    bool setValue(const std::string& key, const std::string& value) override;
    // Whether some layer gives a non-empty value.
    bool hasValue(const std::string& key) const override;
    // Removes the key from every layer, read-only ones included; true only
    // when every layer reports success (the layers that cannot remove never
    // do).
    bool removeValue(const std::string& key) override;
    std::set<std::string> getKeys() const override;
    // For each layer, highest first: "Param layer Id: <priority>\n" and the
    // layer's own text. Holds every value in clear.
    std::string toString() const override;

    // The text of toString with the value of every secret key replaced by
    // "***", for the log. Keys are compared without regard to case, since the
    // command-line layer reports its keys as they were spelt.
    std::string toMaskedString(const std::set<std::string>& secretKeys = secretParameterKeys()) const;
    // The parameters that hold tokens, PIN codes or key material ("HostId" is
    // the secure store's pass phrase).
    static const std::set<std::string>& secretParameterKeys();
    // Whether the key is one of them, whatever its case.
    static bool isSecretParameterKey(const std::string& key);

    // Writes the visible value of every key except the excluded ones into the
    // JSON parameter file at the path, which is created when missing; members
    // already in the file stay unless overwritten. Keys go in as the layers
    // report them; the exclusion ignores case, since the command line keeps
    // its keys as they were spelt.
    void persistAllParametersToFile(const boost::filesystem::path& path,
                                    const std::set<std::string>& excludedKeys);

private:
    using Layers = std::map<int, std::unique_ptr<IParams>, std::greater<int>>;

    mutable std::recursive_mutex _mutex;
    Layers _layers;
    std::unique_ptr<ILogger> _logger;
};

}  // namespace common

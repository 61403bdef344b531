#pragma once

#include "common/logging/ILoggerSink.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

namespace common {

// Appends one text line per record to the role's log file. A file that has
// grown beyond the maximum size when the sink is made is set aside under the
// first free numbered name (Agent.srv.log -> Agent.srv_0001.log) and a new one
// begun; the size is not checked again while the sink runs. The file is opened
// and closed for every record, so nothing stays open between records.
class FileSink : public ILoggerSink {
public:
    FileSink(const boost::filesystem::path& path, std::string name, std::uint64_t maximumSize);
    FileSink(const boost::filesystem::path& path, std::uint64_t maximumSize);

    void write(const Record& record, std::uint64_t maxFacilityLength) override;
    // Two empty lines between one run's last line and the next run's first.
    void writeNewLine() override;

    virtual std::string getRecordString(const Record& record, std::uint64_t maxFacilityLength) const;

    const boost::filesystem::path& path() const { return _path; }

private:
    void setAsideWhenTooLarge() const;
    void append(const std::string& text) const;

    boost::filesystem::path _path;
    std::uint64_t _maximumSize;
};

}  // namespace common

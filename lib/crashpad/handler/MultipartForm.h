#pragma once

#include <string>
#include <vector>

namespace crashpad::handler {

// A multipart/form-data body (RFC 7578): text fields and files.
class MultipartForm {
public:
    void addField(const std::string& name, const std::string& value);
    void addFile(const std::string& name, const std::string& fileName, const std::string& contentType,
                 const std::string& content);

    struct Encoded {
        std::string contentType;  // with the boundary
        std::string body;
    };
    // Encodes the parts with a random boundary that occurs in none of them.
    Encoded encode() const;

private:
    struct Part {
        std::string headers;
        std::string content;
    };
    std::vector<Part> _parts;
};

}  // namespace crashpad::handler

#include "persistence/JsonParse.h"

#include <rapidjson/error/en.h>

namespace persistence {

const char* parseErrorText(rapidjson::ParseErrorCode code) {
    // The handler of parseJson refuses only nesting beyond the limit.
    if (code == rapidjson::kParseErrorTermination) {
        return "The document nests arrays and objects too deeply.";
    }
    return rapidjson::GetParseError_En(code);
}

}  // namespace persistence

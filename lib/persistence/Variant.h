#pragma once

#include "persistence/Archives.h"
#include "persistence/TypeName.h"

#include <cstddef>
#include <string_view>
#include <utility>
#include <variant>

namespace persistence {

// The active alternative's members followed by "$" with the alternative's
// unqualified type name: {"fail":true,"$":"InputFailStateResponse"}. An
// alternative whose form is not an object goes under "$v":
// {"$v":...,"$":"Name"}.
template <typename... Alternatives>
struct JSONSerializer<std::variant<Alternatives...>> {
    explicit JSONSerializer(JsonAllocator& documentAllocator) : allocator(documentAllocator) {}

    bool operator()(const std::variant<Alternatives...>& value, rapidjson::Value& out) const {
        if (value.valueless_by_exception()) {
            return false;
        }
        return std::visit([this, &out](const auto& alternative) { return this->write(alternative, out); }, value);
    }

    template <typename Alternative>
    bool write(const Alternative& alternative, rapidjson::Value& out) const {
        if (!JSONSerializer<Alternative>(allocator)(alternative, out)) {
            return false;
        }
        if (!out.IsObject()) {
            rapidjson::Value boxed(rapidjson::kObjectType);
            boxed.AddMember("$v", out, allocator);
            out = boxed;
        }
        // The name lives as long as the program, so the document refers to it.
        out.AddMember("$", stringReference(undecoratedTypeName<Alternative>()), allocator);
        return true;
    }

    JsonAllocator& allocator;
};

// Reads the alternative that "$" names, from "$v" when the object has one,
// else from the object itself. The alternatives are tried in their order;
// the first whose name matches and whose members read is taken. Without a
// match the variant keeps its alternative and value.
template <typename... Alternatives>
struct JSONDeserializer<std::variant<Alternatives...>> {
    using Variant = std::variant<Alternatives...>;

    bool operator()(const rapidjson::Value& in, Variant& value) const {
        if (!in.IsObject()) {
            return false;
        }
        const auto tag = in.FindMember("$");
        if (tag == in.MemberEnd() || !tag->value.IsString()) {
            return false;
        }
        const std::string_view wanted(tag->value.GetString(), tag->value.GetStringLength());
        const auto boxed = in.FindMember("$v");
        const rapidjson::Value& node = boxed != in.MemberEnd() ? boxed->value : in;
        return readFirst(wanted, node, value, std::index_sequence_for<Alternatives...>());
    }

    template <std::size_t... Indices>
    static bool readFirst(std::string_view wanted, const rapidjson::Value& node, Variant& value,
                          std::index_sequence<Indices...>) {
        // The names and readers of the alternatives, in their order, worked
        // out once: a message of the last alternative costs a walk over a
        // table of names, not a call per alternative.
        static const std::string_view names[] = {undecoratedTypeName<Alternatives>()...};
        using Reader = bool (*)(const rapidjson::Value&, Variant&);
        static constexpr Reader readers[] = {&read<Indices>...};
        for (std::size_t index = 0; index < sizeof...(Alternatives); ++index) {
            if (names[index] == wanted && readers[index](node, value)) {
                return true;
            }
        }
        return false;
    }

    template <std::size_t Index>
    static bool read(const rapidjson::Value& node, Variant& value) {
        using Alternative = std::variant_alternative_t<Index, Variant>;
        Alternative alternative{};
        if (!JSONDeserializer<Alternative>()(node, alternative)) {
            return false;
        }
        value.template emplace<Index>(std::move(alternative));
        return true;
    }
};

}  // namespace persistence

#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace lumo {

// Deepest nesting of arrays and objects accepted in text from outside (peers, servers, files);
// peer messages need fewer than 10 levels. ordered_json copies an object's earlier members
// recursively when its key list grows, so an unbounded depth would turn into stack depth.
inline constexpr int kMaxJsonDepth = 32;

// Follows the nesting without building anything and stops the parse past kMaxJsonDepth. nlohmann's
// parser keeps its own state on the heap, so refusing costs no stack whatever the depth.
template <class BasicJson>
class JsonDepthProbe final : public nlohmann::json_sax<BasicJson> {
public:
    using Base = nlohmann::json_sax<BasicJson>;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(typename Base::number_integer_t) override { return true; }
    bool number_unsigned(typename Base::number_unsigned_t) override { return true; }
    bool number_float(typename Base::number_float_t, const typename Base::string_t &) override { return true; }
    bool string(typename Base::string_t &) override { return true; }
    bool binary(typename Base::binary_t &) override { return true; }
    bool key(typename Base::string_t &) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    bool enter() { return ++m_depth <= kMaxJsonDepth; }
    bool leave()
    {
        --m_depth;
        return true;
    }

    int m_depth = 0;
};

// The value in [first, last), or a discarded value when the text is not JSON or nests deeper than
// kMaxJsonDepth. Never throws. Header-only: the dev backend, which links no product library, reads
// its requests and relayed frames through it too.
template <class BasicJson, class Iterator>
[[nodiscard]] BasicJson parseBoundedJson(Iterator first, Iterator last)
{
    JsonDepthProbe<BasicJson> probe;
    if (!BasicJson::sax_parse(first, last, &probe)) {
        return BasicJson(BasicJson::value_t::discarded);
    }
    return BasicJson::parse(first, last, nullptr, false);
}

} // namespace lumo

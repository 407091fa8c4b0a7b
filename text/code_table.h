// Enums written to files as stable English codes ("linked", "timeout"), each
// with one table of {value, code} rows read both ways. The layer that owns
// an enum gives its table through `codeTable(E)`, found by argument-dependent
// lookup; the functions here read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lm::text {

// A row of a plain code table; a table may also be of rows with more
// members, as long as it has `value` and `code`.
template <class E> struct CodeRow {
    E value;
    const char* code;
};

// The code of `value` in its enum's table; "" for a value the table lacks.
template <class E> constexpr const char* codeOf(E value) {
    for (const auto& row : codeTable(E{}))
        if (row.value == value) return row.code;
    return "";
}

// The value `code` names in the table of E; nothing for a code it lacks.
template <class E> constexpr std::optional<E> valueOfCode(std::string_view code) {
    for (const auto& row : codeTable(E{}))
        if (code == row.code) return row.value;
    return std::nullopt;
}

// A code read back from a file, decoded once: the value it names, or, for a
// code this program does not know (a newer one wrote it), nothing, with the
// code kept as it was so that it can be shown and written out again.
template <class E> class Coded {
  public:
    Coded() = default; // no code: ""
    Coded(E value) : value_(value), code_(codeOf(value)) {}
    static Coded read(std::string code) {
        Coded coded;
        coded.value_ = valueOfCode<E>(code);
        coded.code_ = std::move(code);
        return coded;
    }

    // The value; nothing for an unknown code.
    const std::optional<E>& known() const { return value_; }
    // Whether the code names a value this program does not know.
    bool unknown() const { return !value_; }
    // The code as the file holds it: to write out, never to compare.
    const std::string& code() const { return code_; }

    friend bool operator==(const Coded& coded, E value) { return coded.value_ == value; }

  private:
    std::optional<E> value_;
    std::string code_;
};

} // namespace lm::text

// The named character references of HTML ("&amp;", "&colon;", the legacy
// "&copy" without ";"), generated from a machine-readable copy of the HTML
// standard's table by generate_named_references.py.
#pragma once

#include <cstddef>

namespace lm::page {

struct NamedReference {
    const char* name; // without the "&", with the ";" where the table has one
    const char* text; // UTF-8
};

// Sorted by name, byte by byte.
extern const NamedReference NamedReferences[];
extern const std::size_t NamedReferenceCount;

} // namespace lm::page

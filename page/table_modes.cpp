// The reading's table modes (table, table body, row, cell, caption, column
// group): the start and end tags they read themselves; the others go to the
// body's rules, foster parented where the current node is a table's.
#include "page/link_reader_builder.h"

namespace lm::page {

using namespace detail;

// The table modes' start tags; false for those read by the body's rules
// (with foster parenting where the current node is a table's).
bool LinkReader::Builder::tableStartTag(const Tag& tag, El el, ContentModel& model) {
    using enum El;
    // Each continue reads the same tag again in whatever mode() reports after the stack changed;
    // six rounds bound that chain. A td in Table mode, for instance, pushes a tbody in one round,
    // then a tr in the TableBody round, then the cell itself in the Row round.
    for (int round = 0; round < 6; ++round) {
        switch (mode()) {
        // In Body mode no table rule applies, so the body's rules read the tag.
        case Mode::Body:
            return false;
        case Mode::Cell:
        case Mode::Caption: {
            // These start tags close the open cell or caption and are then read again by the
            // enclosing mode.
            const bool tablePart = el == Caption || el == Col || el == Colgroup || el == Tbody ||
                                   el == Td || el == Tfoot || el == Th || el == Thead || el == Tr;
            if (!tablePart) return false;
            if (mode() == Mode::Cell) {
                // With no cell in table scope the tag is dropped: returning true means it was read
                // here.
                if (!inScope(Td, Scope::Table) && !inScope(Th, Scope::Table)) return true;
                closeCell();
            } else {
                if (!inScope(Caption, Scope::Table)) return true;
                // Closing a caption: implied end tags first, then the caption and everything above
                // it popped, then the formatting list cleared back to the marker that its start
                // tag added.
                generateImpliedEndTags();
                popUntil(Caption);
                clearToLastMarker();
            }
            continue;
        }
        case Mode::ColumnGroup:
            // A col is taken without pushing anything, and an html start tag is dropped.
            if (el == Col || el == Html) return true;
            if (el == Template) return false;
            // Any other tag ends the column group when one is the current node and is read again;
            // otherwise it is dropped.
            if (stack_.back().el != Colgroup) return true;
            pop();
            continue;
        case Mode::Row:
            if (el == Th || el == Td) {
                clearBackTo({Tr, Template, Html});
                // The cell gets its marker on the list of active formatting elements only when
                // push reports success, as the caption does.
                if (push(el)) {
                    Entry marker;
                    addEntry(marker);
                }
                return true;
            }
            // These start tags end the row first; without a tr in table scope they are dropped.
            if (el == Caption || el == Col || el == Colgroup || el == Tbody || el == Tfoot ||
                el == Thead || el == Tr) {
                if (!inScope(Tr, Scope::Table)) return true;
                clearBackTo({Tr, Template, Html});
                pop();
                continue;
            }
            break;
        case Mode::TableBody:
            if (el == Tr) {
                clearBackTo({Tbody, Tfoot, Thead, Template, Html});
                push(Tr);
                return true;
            }
            // A cell outside a row gets an implied tr, then is read again to open it.
            if (el == Th || el == Td) {
                clearBackTo({Tbody, Tfoot, Thead, Template, Html});
                push(Tr);
                continue;
            }
            if (el == Caption || el == Col || el == Colgroup || el == Tbody || el == Tfoot ||
                el == Thead) {
                // The tag closes the current section when any of tbody, thead or tfoot is in table
                // scope, then is read again; otherwise it is dropped.
                if (!inScope(Tbody, Scope::Table) && !inScope(Thead, Scope::Table) &&
                    !inScope(Tfoot, Scope::Table))
                    return true;
                clearBackTo({Tbody, Tfoot, Thead, Template, Html});
                pop();
                continue;
            }
            break;
        // Table mode, and the tags that Row and TableBody leave unhandled, go on to the in-table
        // rules below.
        case Mode::Table:
            break;
        }
        // In table.
        switch (el) {
        case Caption:
            clearBackTo({Table, Template, Html});
            if (push(Caption)) addEntry(Entry{});
            return true;
        case Colgroup:
            clearBackTo({Table, Template, Html});
            push(Colgroup);
            return true;
        // A col without a colgroup gets an implied one and is read again in column group mode.
        case Col:
            clearBackTo({Table, Template, Html});
            push(Colgroup);
            continue;
        case Tbody:
        case Tfoot:
        case Thead:
            clearBackTo({Table, Template, Html});
            push(el);
            return true;
        // A cell or row placed directly in a table gets an implied tbody.
        case Td:
        case Th:
        case Tr:
            clearBackTo({Table, Template, Html});
            push(Tbody);
            continue;
        // A table start tag inside a table closes the open table, then is read again in the mode
        // that follows.
        case Table:
            if (!inScope(Table, Scope::Table)) return true;
            popUntil(Table);
            continue;
        case Style:
        case Script:
        case Template:
            return false; // read as in the head: where they go does not matter
        // A hidden input is taken with no element pushed; any other input is foster parented by
        // the body's rules. The type is compared without regard to case.
        case Input: {
            const std::string* type = tag.attribute("type");
            if (type != nullptr && equalsNoCase(*type, "hidden")) return true;
            return false;
        }
        // A form start tag in a table is taken, and nothing is pushed.
        case Form:
            return true;
        default:
            return false; // foster parented, by the body's rules
        }
    }
    (void)model;
    // Reached only after all six rounds have run.
    return true;
}

// The table modes' end tags; false for those read by the body's rules.
bool LinkReader::Builder::tableEndTag(std::string_view name, El el) {
    using enum El;
    (void)name;
    // The same six-round bound as in tableStartTag.
    for (int round = 0; round < 6; ++round) {
        switch (mode()) {
        case Mode::Body:
            return false;
        case Mode::Cell:
            // A cell's own end tag closes it only when it is in table scope, with the same steps
            // as closing a caption.
            if (el == Td || el == Th) {
                if (!inScope(el, Scope::Table)) return true;
                generateImpliedEndTags();
                popUntil(el);
                clearToLastMarker();
                return true;
            }
            if (el == Body || el == Caption || el == Col || el == Colgroup || el == Html)
                return true;
            // A table, section or row end tag in scope closes the cell first, then is read again
            // in the row's mode.
            if (el == Table || el == Tbody || el == Tfoot || el == Thead || el == Tr) {
                if (!inScope(el, Scope::Table)) return true;
                closeCell();
                continue;
            }
            return false;
        case Mode::Caption:
            // A table end tag closes the caption and is then read again to close the table; the
            // caption's own end tag stops here.
            if (el == Caption || el == Table) {
                if (!inScope(Caption, Scope::Table)) return true;
                generateImpliedEndTags();
                popUntil(Caption);
                clearToLastMarker();
                if (el == Caption) return true;
                continue;
            }
            if (el == Body || el == Col || el == Colgroup || el == Html || el == Tbody ||
                el == Td || el == Tfoot || el == Th || el == Thead || el == Tr)
                return true;
            return false;
        case Mode::ColumnGroup:
            // Only a current colgroup is popped; in this mode a col end tag is dropped.
            if (el == Colgroup) {
                if (stack_.back().el == Colgroup) pop();
                return true;
            }
            if (el == Col) return true;
            if (stack_.back().el != Colgroup) return true;
            pop();
            continue;
        case Mode::Row:
            if (el == Tr) {
                if (!inScope(Tr, Scope::Table)) return true;
                clearBackTo({Tr, Template, Html});
                pop();
                return true;
            }
            // A table end tag, or a section end tag whose section is in scope, closes the row and
            // is read again.
            if (el == Table ||
                ((el == Tbody || el == Tfoot || el == Thead) && inScope(el, Scope::Table))) {
                if (!inScope(Tr, Scope::Table)) return true;
                clearBackTo({Tr, Template, Html});
                pop();
                continue;
            }
            if (el == Tbody || el == Tfoot || el == Thead) return true;
            if (el == Body || el == Caption || el == Col || el == Colgroup || el == Html ||
                el == Td || el == Th)
                return true;
            break;
        case Mode::TableBody:
            if (el == Tbody || el == Tfoot || el == Thead) {
                if (!inScope(el, Scope::Table)) return true;
                clearBackTo({Tbody, Tfoot, Thead, Template, Html});
                pop();
                return true;
            }
            // A table end tag first closes whichever of tbody, thead or tfoot is open in scope.
            if (el == Table) {
                if (!inScope(Tbody, Scope::Table) && !inScope(Thead, Scope::Table) &&
                    !inScope(Tfoot, Scope::Table))
                    return true;
                clearBackTo({Tbody, Tfoot, Thead, Template, Html});
                pop();
                continue;
            }
            if (el == Body || el == Caption || el == Col || el == Colgroup || el == Html ||
                el == Td || el == Th || el == Tr)
                return true;
            break;
        case Mode::Table:
            break;
        }
        // In table.
        if (el == Table) {
            // Without a table in table scope, the end tag is dropped.
            if (!inScope(Table, Scope::Table)) return true;
            popUntil(Table);
            return true;
        }
        if (el == Body || el == Caption || el == Col || el == Colgroup || el == Html ||
            el == Tbody || el == Td || el == Tfoot || el == Th || el == Thead || el == Tr)
            return true;
        // Any other end tag goes to the body's rules.
        return false; // foster parented, by the body's rules
    }
    return true;
}

} // namespace lm::page

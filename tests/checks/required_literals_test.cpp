/*
 * Checks RequiredPiece's forward and backward searches against a plain walk over standsAt. For
 * each piece, texts of every length below 70 are built from a repeated filler, and the piece is
 * written in at every third start. Every search start is compared, and for backward searches every
 * fifth end as well. The expected answer is the first start (forward) or the last start (backward)
 * whose whole piece fits and stands there, otherwise npos.
 */
#include "checks/required_literals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lm::checks;

namespace {

// The piece scan works on blocks of 16 starts; a piece at any place, near
// either end or across a block edge, must be found as a byte-by-byte walk
// finds it.
struct PieceCase {
    std::string bytes;
    // One flag per byte of bytes; each case gives it exactly the length of bytes.
    std::vector<bool> anyByte;
};

class PieceSearch : public testing::TestWithParam<PieceCase> {};

TEST_P(PieceSearch, FindsWhatAByteWalkFinds) {
    const RequiredPiece piece(GetParam().bytes, GetParam().anyByte);
    const std::string filler = "<a x=\"h\" >ptr.example ";
    for (std::size_t length = 0; length < 70; ++length) {
        // A placement is tried only where the whole piece fits, so lengths shorter than the piece
        // get no placement and are not searched.
        for (std::size_t at = 0; at + piece.size() <= length; at += 3) {
            std::string text;
            while (text.size() < length)
                text += filler;
            text.resize(length);
            // The filler itself holds copies of every piece except the last, so a match may come
            // before at; expectations therefore come from the walk, not from at.
            text.replace(at, piece.size(), piece.bytes());
            for (std::size_t from = 0; from <= length; ++from) {
                std::size_t forward = std::string::npos;
                for (std::size_t p = from; p + piece.size() <= length; ++p)
                    if (piece.standsAt(text, p)) {
                        forward = p;
                        break;
                    }
                ASSERT_EQ(piece.findForward(text, from), forward)
                    << "length " << length << " from " << from;
                for (std::size_t end = from; end <= length; end += 5) {
                    std::size_t backward = std::string::npos;
                    // Only starts whose piece ends at or before end count, so end == from, or a
                    // gap shorter than the piece, leaves backward at npos.
                    for (std::size_t p = from; p + piece.size() <= end; ++p)
                        if (piece.standsAt(text, p)) backward = p;
                    ASSERT_EQ(piece.findBackward(text, from, end), backward)
                        << "length " << length << " from " << from << " end " << end;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, PieceSearch,
    testing::Values(PieceCase{"x", {false}}, PieceCase{"<a ", {false, false, false}},
                    PieceCase{">ptr.example",
                              {false, false, false, false, true, false, false, false, false, false,
                               false, false}},
                    PieceCase{"\xB9\xD8\xBC\xFC", {false, false, false, false}}));

} // namespace

// The counts a Word 97-2003 document (.doc) keeps of itself: pages, words,
// characters, paragraphs and lines, in the document properties (DOP) of its
// table stream, which the file information block (FIB) at the start of its
// WordDocument stream locates. Every offset and length is checked against
// the stream that holds it.
#pragma once

#include <cstdint>
#include <optional>

#include "formats/Tarn.Formats.ByteSource.h"

// Where the FIB places the document properties.
struct TWordDopPlace {
  // The table stream that holds them: "1Table" when true, else "0Table".
  bool InTable1 = false;
  uint32_t Offset = 0, Length = 0;
};

struct TWordCounts {
  std::optional<uint32_t> Pages, Words, Characters, Paragraphs, Lines;
};

// The place of the document properties, from the WordDocument stream
// pWordDocument; none when it holds no FIB of Word 97 or later.
std::optional<TWordDopPlace> ReadWordDopPlace(IByteSource& pWordDocument);
// The counts of the document properties at pPlace in the table stream
// pTable; a count the properties do not reach stays empty.
TWordCounts ReadWordCounts(IByteSource& pTable, const TWordDopPlace& pPlace);

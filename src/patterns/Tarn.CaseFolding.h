// Unicode simple case folding of one code point, the same on every system
// and in every locale.
#pragma once

// The simple case folding of pCode (CaseFolding.txt, statuses C and S);
// pCode itself when it has none.
char32_t FoldCodePoint(char32_t pCode);

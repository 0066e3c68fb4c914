#include "patterns/Tarn.CaseFolding.h"

#include <utf8proc.h>

char32_t FoldCodePoint(char32_t pCode) {
  if (pCode < 0x80) return (pCode >= 'A' && pCode <= 'Z') ? pCode + 32 : pCode;
  if (pCode > 0x10FFFF) return pCode;
  // utf8proc folds fully (C and F). A single code point is the simple folding
  // as well; where the full folding is longer ("ss" for U+1E9E), the simple
  // one is the lower case, except for U+0130, which has no simple folding.
  utf8proc_int32_t lFolded[4];
  int lBoundClass = 0;
  utf8proc_ssize_t lCount = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(pCode), lFolded, 4,
                                                    UTF8PROC_CASEFOLD, &lBoundClass);
  if (lCount == 1) return static_cast<char32_t>(lFolded[0]);
  if (pCode == 0x130) return pCode;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(pCode)));
}

// Where the value of a column comes from when the listing does not take it
// straight from the enumerator: the metadata route for an item, and the
// values that a file-system path answers by itself.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "patterns/Tarn.DateUtils.h"
#include "columns/Tarn.Shell.Types.h"
#include "columns/Tarn.Variants.h"
#include "enumerators/Tarn.Enumerators.Interfaces.h"

// The value of pColumn for the item on which pItem stands. Items with a
// "file:" or "webdav:" protocol prefix answer through GetPathColumnValue of
// their full path; an operating-system error there becomes the value (its
// message text). Null when nothing answers the column.
// An item that hands out its content as an IHashInputStream (an archive
// entry) has it hashed for vt_MD5 and vt_SHA256; when the content cannot be
// read the value is empty and the failure is kept for TakeColumnValueError.
// Dates that a property text holds are written in pDateFormat.
TVariant GetColumnValue(IHierarchicalEnumerator& pItem, const TShellColumnId& pColumn,
                        TDateFormat pDateFormat = dfDateTimeLong);

// The failure kept by the last GetColumnValue whose content could not be
// read (an EOSError), and none from then on; nullptr when there is none.
std::exception_ptr TakeColumnValueError();
// Keeps pError (an EOSError) for TakeColumnValueError: an item whose value
// cannot be known (an archive entry's size that cannot be) leaves the field
// empty, and the failure follows its line.
void KeepColumnValueError(std::exception_ptr pError);

// The value of pColumn for the file-system object at pPath: sizes and counts
// as integers, the file reference number as an unsigned 64-bit integer, texts
// as strings; Null where there is none. Raises EOSError where a column needs
// the object and it cannot be read, except for the columns that answer Null
// then (sizes, hard links, file reference number). Property dates (a photo's
// date taken, a document's dates) are texts in pDateFormat.
TVariant GetPathColumnValue(const std::string& pPath, const TShellColumnId& pColumn,
                            TDateFormat pDateFormat = dfDateTimeLong);

// The display texts of the shell properties pKeys of the item at pPath, in
// order, as a file manager shows them: with pFirstOnly the first that is not
// empty, otherwise all that are not empty joined with CR LF. Empty when the
// item or the properties have none; failures of the readers are swallowed.
// Dates are written in pDateFormat.
std::string GetShellPropertyText(const std::string& pPath, const std::vector<TPropertyKey>& pKeys,
                                 bool pFirstOnly, TDateFormat pDateFormat = dfDateTimeLong);

// The file version of the executable at pPath ("1.2.3.4": ", " in the text
// becomes ".", blanks at the ends removed); empty when it has none. Kept per
// path for the life of the process; safe to call from several threads.
std::string GetFileVersionText(const std::string& pPath);

// The File Version column: the file version of executables (the executable
// list, or no extension), the document version of documents, otherwise empty.
std::string GetVersionText(const std::string& pPath);

// The masks of executables, documents and the documents that have authors.
extern const char* const EXECUTABLE_MASKS;
extern const char* const DOCUMENT_MASKS;
extern const char* const AUTHOR_DOCUMENT_MASKS;

// pText without the direction marks U+202A to U+202D at either end.
std::string TrimDirectionMarks(std::string pText);

// The text of a column value as the listing writes it: ColumnVariantText of
// GetColumnValue, without direction marks at the ends; property dates in the
// run's pDateFormat, as its file dates.
std::string GetColumnValueText(IHierarchicalEnumerator& pItem, const TShellColumnId& pColumn,
                               TDateFormat pDateFormat);

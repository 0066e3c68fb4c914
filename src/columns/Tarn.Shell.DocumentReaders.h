// The property reader of documents: the properties that compound files,
// Office Open XML packages and OpenDocument files keep inside them.
#pragma once

#include <memory>
#include <string>

#include "columns/Tarn.Shell.PropertyStore.h"

// Whether a file named pPath is a document whose properties are read: by its
// extension, since nothing is opened to decide.
bool IsPropertyDocumentName(const std::string& pPath);

// The reader of document properties, for the property store.
std::shared_ptr<IPropertyReader> CreateDocumentPropertyReader();
// The reader of the document information of PDFs (".pdf" names).
std::shared_ptr<IPropertyReader> CreatePdfPropertyReader();

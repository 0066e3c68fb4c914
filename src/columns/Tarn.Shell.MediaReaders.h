// The property reader of audio and video files: their tags and what their
// streams are.
#pragma once

#include <memory>
#include <string>

#include "columns/Tarn.Shell.PropertyStore.h"

// Whether a file named pPath is an audio or video file whose properties are
// read: by its extension, since nothing is opened to decide.
bool IsMediaFileName(const std::string& pPath);

// The reader of media properties, for the property store.
std::shared_ptr<IPropertyReader> CreateMediaPropertyReader();

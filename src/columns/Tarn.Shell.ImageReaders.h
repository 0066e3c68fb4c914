// The property reader of pictures: when and with what camera a photo was
// taken, its exposure and place, and the picture's size and depth.
#pragma once

#include <memory>
#include <string>

#include "columns/Tarn.Shell.PropertyStore.h"

// Whether a file named pPath is a picture whose properties are read: by its
// extension, since nothing is opened to decide.
bool IsPropertyImageName(const std::string& pPath);

// The texts of photo values as a file manager shows them: "1/125 sec.",
// "f/2.8", "50 mm", and degrees with six decimals ("-33.856784").
std::string ExposureTimeText(double pSeconds);
std::string FNumberText(double pFNumber);
std::string FocalLengthText(double pMillimetres);
std::string DegreesText(double pDegrees);

// The reader of picture properties, for the property store.
std::shared_ptr<IPropertyReader> CreateImagePropertyReader();

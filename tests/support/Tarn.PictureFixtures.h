// Small pictures and PDFs built in memory for the tests.
#pragma once

#include <string>
#include <vector>

// A JPEG of 640 x 480 grey pixels: its markers and frame header, and a scan
// of one arithmetic-coded block (nothing here decodes the pixels).
inline std::string TinyJpeg() {
  const unsigned char BYTES[] = {
      0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00, 0x01, 0x01, 0x01, 0x00, 0x48, 0x00, 0x48,
      0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x02, 0x02, 0x02, 0x03, 0x02, 0x02, 0x02, 0x03,
      0x03, 0x03, 0x03, 0x04, 0x06, 0x04, 0x04, 0x04, 0x04, 0x04, 0x08, 0x06, 0x06, 0x05, 0x06, 0x09, 0x08, 0x0A,
      0x0A, 0x09, 0x08, 0x09, 0x09, 0x0A, 0x0C, 0x0F, 0x0C, 0x0A, 0x0B, 0x0E, 0x0B, 0x09, 0x09, 0x0D, 0x11, 0x0D,
      0x0E, 0x0F, 0x10, 0x10, 0x11, 0x10, 0x0A, 0x0C, 0x12, 0x13, 0x12, 0x10, 0x13, 0x0F, 0x10, 0x10, 0x10, 0xFF,
      0xC9, 0x00, 0x0B, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xCC, 0x00, 0x06, 0x00, 0x10,
      0x10, 0x05, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0xD2, 0xCF, 0x20, 0xFF, 0xD9};
  return std::string(reinterpret_cast<const char*>(BYTES), sizeof BYTES);
}

// A PDF of pPages empty pages whose Info dictionary holds pInfo, with the
// offsets of its cross-reference table computed as it is written.
inline std::string Pdf(const std::string& pInfo, int pPages = 2) {
  std::vector<std::string> lObjects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string lKids;
  for (int i = 0; i < pPages; ++i) lKids += std::to_string(4 + i) + " 0 R ";
  lObjects.push_back("<< /Type /Pages /Kids [" + lKids + "] /Count " + std::to_string(pPages) + " >>");
  lObjects.push_back(pInfo);
  for (int i = 0; i < pPages; ++i) lObjects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  std::string lPdf = "%PDF-1.4\n";
  std::vector<size_t> lOffsets;
  for (size_t i = 0; i < lObjects.size(); ++i) {
    lOffsets.push_back(lPdf.size());
    lPdf += std::to_string(i + 1) + " 0 obj\n" + lObjects[i] + "\nendobj\n";
  }
  const size_t lTable = lPdf.size();
  lPdf += "xref\n0 " + std::to_string(lObjects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t lOffset : lOffsets) {
    std::string lNumber = std::to_string(lOffset);
    lPdf += std::string(10 - lNumber.size(), '0') + lNumber + " 00000 n \n";
  }
  lPdf += "trailer\n<< /Size " + std::to_string(lObjects.size() + 1) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" +
          std::to_string(lTable) + "\n%%EOF\n";
  return lPdf;
}

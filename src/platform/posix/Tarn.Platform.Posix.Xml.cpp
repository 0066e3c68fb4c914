// XML documents read with libxml2 into plain elements, for the program's
// WebDAV answers.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/posix/Tarn.Platform.Posix.Readers.h"

namespace {
std::string Trimmed(const std::string& pText) {
  size_t lStart = pText.find_first_not_of(" \t\r\n");
  size_t lEnd = pText.find_last_not_of(" \t\r\n");
  return lStart == std::string::npos ? std::string() : pText.substr(lStart, lEnd - lStart + 1);
}

// libxml2 limits the depth of what it parses, and with it this recursion.
void Convert(const xmlNode* pNode, TXmlElement& pElement) {
  if (pNode->ns != nullptr && pNode->ns->href != nullptr)
    pElement.Namespace = reinterpret_cast<const char*>(pNode->ns->href);
  pElement.Name = reinterpret_cast<const char*>(pNode->name);
  std::string lText;
  for (const xmlNode* lChild = pNode->children; lChild; lChild = lChild->next) {
    if (lChild->type == XML_TEXT_NODE || lChild->type == XML_CDATA_SECTION_NODE) {
      if (lChild->content != nullptr) lText += reinterpret_cast<const char*>(lChild->content);
    } else if (lChild->type == XML_ELEMENT_NODE) {
      pElement.Children.emplace_back();
      Convert(lChild, pElement.Children.back());
    }
  }
  pElement.Text = Trimmed(lText);
}
}  // namespace

bool TModuleReaders::ParseXml(const std::string& pText, TXmlElement& pRoot) {
  pRoot = TXmlElement{};
  // No network access, no entity expansion, no DTD loading.
  xmlDocPtr lDocument = xmlReadMemory(pText.data(), static_cast<int>(pText.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!lDocument) return false;
  const xmlNode* lRoot = xmlDocGetRootElement(lDocument);
  if (lRoot) Convert(lRoot, pRoot);
  xmlFreeDoc(lDocument);
  return lRoot != nullptr;
}

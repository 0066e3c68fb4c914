#include "columns/Tarn.Shell.MediaReaders.h"

#include <climits>
#include <string_view>

#include "patterns/Tarn.PathUtils.h"
#include "platform/Tarn.Platform.Media.h"

namespace {
constexpr std::string_view MEDIA_EXTENSIONS[] = {
    ".mp3", ".mp2", ".flac", ".ogg", ".oga", ".opus", ".spx", ".m4a", ".m4b", ".m4p", ".m4v", ".mp4", ".3g2",
    ".aac", ".alac", ".wav", ".aif", ".aiff", ".aifc", ".wma", ".wmv", ".asf", ".ape", ".wv", ".mpc", ".tta",
    ".dsf", ".ogv", ".mka", ".mkv", ".webm"};

bool EqualsAsciiNoCase(std::string_view pLeft, std::string_view pRight) {
  if (pLeft.size() != pRight.size()) return false;
  for (size_t i = 0; i < pLeft.size(); ++i) {
    char a = pLeft[i], b = pRight[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

const TPropertyKey* KeyOf(const char* pName) {
  const TPropertyDescription* lProperty = TPropertyCatalogue::FindByName(pName);
  return lProperty ? &lProperty->Key : nullptr;
}

void SetText(TPropertyValues& pValues, const char* pName, const std::string& pText) {
  if (pText.empty()) return;
  if (const TPropertyKey* lKey = KeyOf(pName)) pValues.Set(*lKey, TVariant::FromString(pText));
}

void SetTexts(TPropertyValues& pValues, const char* pName, const std::vector<std::string>& pTexts) {
  if (pTexts.empty()) return;
  const TPropertyKey* lKey = KeyOf(pName);
  if (!lKey) return;
  std::vector<TVariant> lArray;
  for (const std::string& lText : pTexts) lArray.push_back(TVariant::FromString(lText));
  pValues.Set(*lKey, TVariant::FromArray(std::move(lArray)));
}

template <typename T>
void SetNumber(TPropertyValues& pValues, const char* pName, const std::optional<T>& pNumber) {
  if (!pNumber) return;
  if (const TPropertyKey* lKey = KeyOf(pName)) pValues.Set(*lKey, TVariant::FromUInt64(*pNumber));
}

class TMediaPropertyReader : public IPropertyReader {
 public:
  bool Accepts(const std::string& pPath) override { return IsMediaFileName(pPath); }

  void Read(const std::string& pPath, TPropertyValues& pValues) override {
    TMediaProperties lMedia;
    // A damaged file still gives what could be read before the damage.
    TMediaInfo::Read(pPath, lMedia);
    SetText(pValues, "System.Title", lMedia.Title);
    SetTexts(pValues, "System.Music.Artist", lMedia.Artists);
    SetText(pValues, "System.Music.AlbumArtist", lMedia.AlbumArtist);
    SetText(pValues, "System.Music.AlbumTitle", lMedia.AlbumTitle);
    SetNumber(pValues, "System.Music.TrackNumber", lMedia.TrackNumber);
    SetTexts(pValues, "System.Music.Genre", lMedia.Genres);
    SetTexts(pValues, "System.Music.Composer", lMedia.Composers);
    SetNumber(pValues, "System.Media.Year", lMedia.Year);
    SetNumber(pValues, "System.Media.Duration", lMedia.Duration);
    SetNumber(pValues, "System.Audio.EncodingBitrate", lMedia.EncodingBitrate);
    SetNumber(pValues, "System.Audio.SampleRate", lMedia.SampleRate);
    SetNumber(pValues, "System.Audio.ChannelCount", lMedia.ChannelCount);
    SetNumber(pValues, "System.Video.FrameWidth", lMedia.FrameWidth);
    SetNumber(pValues, "System.Video.FrameHeight", lMedia.FrameHeight);
  }
};
}  // namespace

bool IsMediaFileName(const std::string& pPath) {
  std::string lExtension = TPath::ExtractFileExtension(TPath::ExtractFileName(pPath), INT_MAX);
  for (std::string_view lKnown : MEDIA_EXTENSIONS)
    if (EqualsAsciiNoCase(lExtension, lKnown)) return true;
  return false;
}

std::shared_ptr<IPropertyReader> CreateMediaPropertyReader() { return std::make_shared<TMediaPropertyReader>(); }

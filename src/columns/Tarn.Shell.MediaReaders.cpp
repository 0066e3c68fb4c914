#include "columns/Tarn.Shell.MediaReaders.h"

#include <climits>
#include <string_view>

#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Platform.Media.h"

namespace {
constexpr std::string_view MEDIA_EXTENSIONS[] = {
    ".mp3", ".mp2", ".flac", ".ogg", ".oga", ".opus", ".spx", ".m4a", ".m4b", ".m4p", ".m4v", ".mp4", ".3g2",
    ".aac", ".alac", ".wav", ".aif", ".aiff", ".aifc", ".wma", ".wmv", ".asf", ".ape", ".wv", ".mpc", ".tta",
    ".dsf", ".ac3", ".ogv", ".mka", ".mkv", ".mk3d", ".webm", ".mov", ".qt", ".3gp", ".avi"};

class TMediaPropertyReader : public IPropertyReader {
 public:
  bool Accepts(const std::string& pPath) override { return IsMediaFileName(pPath); }

  void Read(const std::string& pPath, TPropertyValues& pValues) override {
    TMediaProperties lMedia;
    // A damaged file still gives what could be read before the damage.
    TMediaInfo::Read(pPath, lMedia);
    SetPropertyText(pValues, "System.Title", lMedia.Title);
    // Artists, genres and composers may each hold several names and are stored as lists; the album
    // artist is a single text.
    SetPropertyTexts(pValues, "System.Music.Artist", lMedia.Artists);
    SetPropertyText(pValues, "System.Music.AlbumArtist", lMedia.AlbumArtist);
    SetPropertyText(pValues, "System.Music.AlbumTitle", lMedia.AlbumTitle);
    SetPropertyNumber(pValues, "System.Music.TrackNumber", lMedia.TrackNumber);
    SetPropertyTexts(pValues, "System.Music.Genre", lMedia.Genres);
    SetPropertyTexts(pValues, "System.Music.Composer", lMedia.Composers);
    SetPropertyNumber(pValues, "System.Media.Year", lMedia.Year);
    SetPropertyNumber(pValues, "System.Media.Duration", lMedia.Duration);
    SetPropertyNumber(pValues, "System.Audio.EncodingBitrate", lMedia.EncodingBitrate);
    SetPropertyNumber(pValues, "System.Audio.SampleRate", lMedia.SampleRate);
    SetPropertyNumber(pValues, "System.Audio.ChannelCount", lMedia.ChannelCount);
    SetPropertyNumber(pValues, "System.Video.FrameWidth", lMedia.FrameWidth);
    SetPropertyNumber(pValues, "System.Video.FrameHeight", lMedia.FrameHeight);
  }
};
}  // namespace

// Ignores ASCII case, so "Song.MP3" matches, and looks at the file name only, so a dot in a folder
// name does not count.
bool IsMediaFileName(const std::string& pPath) {
  std::string lExtension = TPath::ExtractFileExtension(TPath::ExtractFileName(pPath), INT_MAX);
  for (std::string_view lKnown : MEDIA_EXTENSIONS)
    if (SameTextAscii(lExtension, lKnown)) return true;
  return false;
}

std::shared_ptr<IPropertyReader> CreateMediaPropertyReader() { return std::make_shared<TMediaPropertyReader>(); }

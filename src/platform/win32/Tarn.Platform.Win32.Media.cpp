// Media properties on Windows: the shell's property system, which has a
// handler for each audio and video format the system plays.
#include "platform/win32/Tarn.Platform.Win32.PropertyStore.h"

#include "platform/Tarn.Platform.Media.h"

namespace {
constexpr GUID SUMMARY = {0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}};
constexpr GUID MUSIC = {0x56A3372E, 0xCE9C, 0x11D2, {0x9F, 0x0E, 0x00, 0x60, 0x97, 0xC6, 0x86, 0xF6}};
constexpr GUID MEDIA = {0x64440492, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
constexpr GUID AUDIO = {0x64440490, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
constexpr GUID VIDEO = {0x64440491, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};

// One value of the item's store, cleared when it goes.
class TValue : public TShellPropertyValue {
 public:
  using TShellPropertyValue::TShellPropertyValue;

  // Brings a list of strings and a single string to one form. Null and empty entries are dropped,
  // so the result may be shorter than the stored list, and any other type gives an empty list.
  std::vector<std::string> Texts() const {
    std::vector<std::string> lTexts;
    if (fValue.vt == (VT_VECTOR | VT_LPWSTR)) {
      for (ULONG i = 0; i < fValue.calpwstr.cElems; ++i)
        if (fValue.calpwstr.pElems[i] && *fValue.calpwstr.pElems[i])
          lTexts.push_back(WideToUtf8(fValue.calpwstr.pElems[i]));
    } else if (fValue.vt == VT_LPWSTR && fValue.pwszVal && *fValue.pwszVal) {
      lTexts.push_back(WideToUtf8(fValue.pwszVal));
    } else if (fValue.vt == VT_BSTR && fValue.bstrVal && *fValue.bstrVal) {
      lTexts.push_back(WideToUtf8(fValue.bstrVal));
    }
    return lTexts;
  }

  // Takes the first text that isn't empty: a stored list of "", "A" and "B" gives "A".
  std::string Text() const {
    std::vector<std::string> lTexts = Texts();
    return lTexts.empty() ? std::string() : lTexts.front();
  }

  // Negative signed values count as absent instead of wrapping to huge unsigned ones.
  std::optional<uint64_t> Number() const {
    switch (fValue.vt) {
      case VT_UI8: return fValue.uhVal.QuadPart;
      case VT_UI4: return fValue.ulVal;
      case VT_I4: return fValue.lVal < 0 ? std::nullopt : std::optional<uint64_t>(uint64_t(fValue.lVal));
      case VT_UI2: return fValue.uiVal;
      default: return std::nullopt;
    }
  }

  // For quantities where zero means unknown. Values beyond 32 bits are refused too, because the
  // cast would cut them: 4294967296 would become 0.
  std::optional<uint32_t> Count() const {
    std::optional<uint64_t> lNumber = Number();
    if (!lNumber || *lNumber == 0 || *lNumber > UINT32_MAX) return std::nullopt;
    return uint32_t(*lNumber);
  }

};
}  // namespace

// Returns false, with pProperties untouched, only when no store opens. Otherwise every field
// listed here is overwritten, and a property the file lacks becomes an empty text, an empty list
// or no value.
bool TMediaInfo::Read(const std::string& pPath, TMediaProperties& pProperties) {
  IPropertyStore* lStore = OpenShellPropertyStore(pPath);
  if (!lStore) return false;
  pProperties.Title = TValue(lStore, SUMMARY, 2).Text();
  pProperties.Artists = TValue(lStore, MUSIC, 2).Texts();
  pProperties.AlbumTitle = TValue(lStore, MUSIC, 4).Text();
  pProperties.Year = TValue(lStore, MUSIC, 5).Count();
  pProperties.TrackNumber = TValue(lStore, MUSIC, 7).Count();
  pProperties.Genres = TValue(lStore, MUSIC, 11).Texts();
  pProperties.AlbumArtist = TValue(lStore, MUSIC, 13).Text();
  pProperties.Composers = TValue(lStore, MEDIA, 19).Texts();
  // Read with Number, since Count would refuse a duration that needs more than 32 bits. The zero
  // that Count would have filtered out is therefore handled separately on the next line.
  pProperties.Duration = TValue(lStore, AUDIO, 3).Number();
  // An optional without a value compares unequal to 0, so this clears a stored zero only and
  // leaves a missing duration as it is.
  if (pProperties.Duration == uint64_t(0)) pProperties.Duration.reset();
  pProperties.EncodingBitrate = TValue(lStore, AUDIO, 4).Count();
  pProperties.SampleRate = TValue(lStore, AUDIO, 5).Count();
  pProperties.ChannelCount = TValue(lStore, AUDIO, 7).Count();
  pProperties.FrameWidth = TValue(lStore, VIDEO, 3).Count();
  pProperties.FrameHeight = TValue(lStore, VIDEO, 4).Count();
  // Each value above was a temporary, already cleared at the end of its own statement, so nothing
  // still uses the store here.
  lStore->Release();
  return true;
}

/*
 * Declares one rules class per kind of release file, each a FieldTablePane with its own field
 * table and Check. The constants are control ids, which IndexOf turns into positions in
 * PaneValues; they are unique inside a class but not across classes. Check gets the collected
 * values and returns false when they may not be accepted.
 */
#pragma once
#include "upload/metadata/editor/FieldTablePane.h"

#include <string>

// The four panes of the release metadata editor over MetaDataFileArrays:
// their controls, fixed lists and checks.
namespace plenk {

using ReleasePane = FieldTablePane<ReleaseFileMetaData>;

class AudioPaneRules final : public ReleasePane {
public:
    // Controls without a constant have their id written straight into the field table. Changing a
    // value here also changes the table row that uses it.
    static constexpr int kTitle = 1027;
    static constexpr int kArtist = 1028;
    static constexpr int kUpc = 1529;
    static constexpr int kLength = 1030;
    static constexpr int kGenre = 1364;
    static constexpr int kIsrc = 1034;
    static constexpr int kTrack = 1035;
    static constexpr int kShare = 1400;
    explicit AudioPaneRules(MetaDataFileArrays& arrays);
    bool Check(PaneValues& values, bool severalFiles, std::string& errorText) override;
};

class VideoPaneRules final : public ReleasePane {
public:
    static constexpr int kTitle = 1245;
    static constexpr int kArtist = 1241;
    static constexpr int kIsrc = 1252;
    static constexpr int kUpc = 1455;
    static constexpr int kReleaseYear = 1264;
    static constexpr int kGenre = 1364;
    static constexpr int kRightsSociety = 1462;
    static constexpr int kFormat = 1420;
    static constexpr int kFrameRate = 1464;
    static constexpr int kClosedCaption = 1319;
    static constexpr int kFacilities = 1535;
    static constexpr int kShare = 1400;
    explicit VideoPaneRules(MetaDataFileArrays& arrays);
    bool Check(PaneValues& values, bool severalFiles, std::string& errorText) override;
};

class ImagePaneRules final : public ReleasePane {
public:
    static constexpr int kTitle = 1256;
    static constexpr int kArtist = 1257;
    static constexpr int kAlbum = 1258;
    static constexpr int kCaption = 1259;
    static constexpr int kShare = 1400;
    explicit ImagePaneRules(MetaDataFileArrays& arrays);
    // Advertising edition: the image is described by its Title alone.
    void SetAdvertisingEdition(bool on) { m_advertisingEdition = on; }
    // Replaces the base class's choice. The frame asks for it each time it shows the pane and
    // passes it to the pane widget.
    int FocusField() const override { return IndexOf(kArtist); }
    void ResetFields(PaneValues& values) override;
    bool Check(PaneValues& values, bool severalFiles, std::string& errorText) override;

private:
    // Off until set, so by default Artist, Album and Caption are visible and a blank Artist fails
    // the check.
    bool m_advertisingEdition = false;
};

class DocumentPaneRules final : public ReleasePane {
public:
    static constexpr int kTitle = 1265;
    static constexpr int kShare = 1400;
    static constexpr int kRequired = 1270;
    explicit DocumentPaneRules(MetaDataFileArrays& arrays);
    // A blank Title adds no line: the "* Required" marker beside it shows.
    bool Check(PaneValues& values, bool severalFiles, std::string& errorText) override;
};

}  // namespace plenk

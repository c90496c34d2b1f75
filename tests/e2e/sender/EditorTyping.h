#pragma once
#include <QString>

class QLineEdit;

namespace plenk {
class CDlgUploadMetaData;
}

// Typing into the metadata editors' fields the way a user does: the field
// gets the focus, its text is selected and typed over key by key.
namespace plenk::e2e {

// Replaces the text of `edit` with `text`; a masked field takes only the
// characters its mask asks for (a time code "01000000", no colons).
void TypeOver(QLineEdit* edit, const QString& text);

// The release title the driver gives the first audio file: the characters
// XML must escape or split ("&", "<", "]]>"), to be read back byte-equal.
inline constexpr char kOddReleaseTitle[] = "Take & Give <Live> ]]> Mix";

// Types kOddReleaseTitle over the title of the audio file the release
// editor shows, once (`typed` remembers it); true when it typed.
bool TypeOddReleaseTitle(CDlgUploadMetaData& editor, bool& typed);

}  // namespace plenk::e2e

#pragma once
#include <string>

// The steps of a delivery handed to processing, as its record
// (HandedDeliveries.h) and the notes of its file calls (HandedCopies.h) name them.
namespace plenk {

// The last step of a recorded delivery that is finished for good. Until it
// is placed, a delivery is processed again from its temporary file (or
// reported failed); once placed, it only gets the steps that follow.
enum HandedStep {
    kHandedTransferred = 0,  // a record without a step means this
    kHandedPlaced = 1,       // the file is in its place: `placed` names it
    kHandedImported = 2,     // added to the media library: `placed` names the file that stays
    kHandedDescribed = 3,    // its delivery XML is written: `xml` names it
};

// The step of HandedCopies that names the free name a delivery's file is
// being moved to: a run killed after that move left the file placed.
inline const std::string kHandedPlacing = "place";
// The steps of a placed delivery that more than one place names.
inline const std::string kHandedSdHd = "sdhd";                  // its video's copy into the SD/HD folder
inline const std::string kHandedSdHdXml = "sdhd-xml";           // its delivery XML moved beside that copy
inline const std::string kHandedCaption = "caption";            // its video's caption beside the video
inline const std::string kHandedPostProcess = "post-process";   // the post-processing has run
inline const std::string kHandedRuleProgram = "rule1-program";  // the program of rule 1 has run
// Copy or move rule `n`'s copy.
inline std::string HandedRuleStep(int n) { return "rule" + std::to_string(n); }

// The step of HandedCopies that names the delivery XML's file before it is written.
inline const std::string kHandedXml = "delivery-xml";
// The rewrite of a noted delivery XML under way: the bytes it is to hold,
// apart from the notes of the file, which name the bytes it holds.
inline const std::string kHandedXmlRewrite = "xml-rewrite";

// The changes an audio delivery's file goes through before its placement, in
// their order, as steps of HandedCopies. Each writes a new file in data/tmp,
// on disk before its step is noted done; only then does the file before it
// go. So the file as it arrived stays until a note names what replaced it,
// and a resumed run goes on from the last change noted (its digest was
// checked before the first change began).
inline const std::string kHandedChanges[] = {"mark", "cart", "tags"};

}  // namespace plenk

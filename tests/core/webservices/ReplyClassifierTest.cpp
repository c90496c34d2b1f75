// The reply tests of the frame and the two classifiers, as one table each.
#include "core/http/HttpComm.h"
#include "core/http/UrlText.h"
#include "core/webservices/WebServiceFrame.h"
#include "core/webservices/WebServicesDownload.h"

#include <gtest/gtest.h>

using namespace plenk;

TEST(ReplyClassifier, MarkersAndErrorCodes)
{
    struct Case {
        const char* reply;
        int autoDownload;
        int downloadAsset;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"<r>AutoDownloadAvailable</r>", 1, 0},
        {"<r>AutoDownloadAvailable<Error><ErrorCode>TOKEN_EXPIRED</ErrorCode></Error></r>", 1, 4},
        {"<r>AutoDownloadNoRelease<Error/><Error></Error></r>", 0, 3},
        {"<Error><ErrorCode>TOKEN_EXPIRED</ErrorCode></Error>", 4, 4},
        {"<Error><ErrorCode>token_expired</ErrorCode></Error>", 4, 4},
        {"<Error><ErrorCode>Token_Expired</ErrorCode></Error>", 4, 4},
        {"<Error><ErrorCode>TOKEN_EXPIRED </ErrorCode></Error>", 3, 3},
        {"<Error><ErrorCode>DB_DOWN</ErrorCode></Error>", 3, 3},
        {"<Error>no code</Error>", 3, 3},
        {"<Error></ErrorCode>TOKEN_EXPIRED<ErrorCode></Error>", 3, 3},  // end before start: empty code
        {"&lt;Error&gt;&lt;ErrorCode&gt;TOKEN_EXPIRED&lt;/ErrorCode&gt;&lt;/Error&gt;", 4, 4},  // escaped: read as well
        {"<Download><Audio/></Download>", 0, 1},
        {"<Download><Error><ErrorCode>TOKEN_EXPIRED</ErrorCode></Error></Download>", 4, 1},
        {"<error>lower case</error>", 3, 3},
        {"<ERROR><ERRORCODE>TOKEN_EXPIRED</ERRORCODE></ERROR>", 4, 4},
        {"<Error xmlns=\"urn:x\"><ErrorCode xmlns=\"urn:x\">token_expired</ErrorCode></Error>", 4, 4},
        {"<r><ErrorCode>TOKEN_EXPIRED</ErrorCode></r>", 0, 0},  // a code alone is no error reply
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckAutoDownloadReply(c.reply), c.autoDownload) << c.reply;
        EXPECT_EQ(CheckDownloadAssetReply(c.reply), c.downloadAsset) << c.reply;
    }
}

TEST(ReplyFrame, UnwrapBetweenAndDecimal)
{
    // Only "&lt;" and "&gt;", one pass each: a doubly escaped "<" stays an entity.
    EXPECT_EQ(UnwrapReply("&lt;a&gt;&amp;lt;&quot;&lt;/a&gt;"), "<a>&amp;lt;&quot;</a>");
    EXPECT_EQ(UnwrapReply("&lt;lt;&gt;"), "<lt;>");

    EXPECT_EQ(TextBetween("<M>12</M>", "<M>", "</M>"), "12");
    EXPECT_EQ(TextBetween("<M>12", "<M>", "</M>"), "");
    EXPECT_EQ(TextBetween("</M><M>12", "<M>", "</M>"), "");
    EXPECT_EQ(TextBetween("<M></M>", "<M>", "</M>"), "");

    const std::pair<const char*, int> decimals[] = {{"42", 42}, {"  42x", 42}, {"-7", -7}, {"+8", 8},
                                                    {"", 0},    {"x1", 0},     {"- 1", 0}, {"99999999999", 2147483647}};
    for (const auto& [text, value] : decimals) EXPECT_EQ(DecimalValue(text), value) << text;
}

TEST(ReplyFrame, ValuesAreEncodedAndTokensMasked)
{
    EXPECT_EQ(PercentEncode("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(PercentEncode("a b+c&d=e/f%\n\xC3\xA9"), "a%20b%2Bc%26d%3De%2Ff%25%0A%C3%A9");
    EXPECT_EQ(FormFields().Add("k", "1 2").Add("n", -3).Encoded(), "k=1%202&n=-3");
    EXPECT_EQ(EscapeUrlPath("/a b/<x>?q=%41&r=\"\x01"), "/a%20b/%3Cx%3E?q=%41&r=%22%01");
    EXPECT_EQ(MaskToken("AB12CD34-5678"), "AB12...");
    EXPECT_EQ(MaskToken("AB"), "AB...");

    std::string body = "a b  c+d";
    EXPECT_EQ(HttpComm::ReplaceSpacesWithPlus(body), 3);
    EXPECT_EQ(body, "a+b++c+d");
}

// The one-pass entity decoder, against what the repeated replacements it
// took over from gave.
#include "core/util/Utility.h"
#include "core/util/XmlEntities.h"
#include "core/webservices/WebServiceFrame.h"

#include <gtest/gtest.h>

using namespace plenk;

TEST(XmlEntities, DecodesTheChosenNamedEntitiesAndKeepsEverythingElse)
{
    struct Case {
        const char* text;
        const char* unwrapped;  // UnwrapReply: "&lt;" and "&gt;" only
        const char* unescaped;  // UnescapeXmlText: all five
    };
    const Case cases[] = {
        {"", "", ""},
        {"plain", "plain", "plain"},
        {"&lt;a&gt;b&lt;/a&gt;", "<a>b</a>", "<a>b</a>"},
        {"&quot;q&quot; &apos;a&apos;", "&quot;q&quot; &apos;a&apos;", "\"q\" 'a'"},
        {"&amp;lt; &amp;amp;", "&amp;lt; &amp;amp;", "&lt; &amp;"},  // decoded once, never twice
        {"&lt;lt;&gt;", "<lt;>", "<lt;>"},
        {"&#60; &#x3C; &#0;", "&#60; &#x3C; &#0;", "&#60; &#x3C; &#0;"},  // numeric references stay
        {"& &l &lt &lt ; &LT; &nbsp; &&lt;", "& &l &lt &lt ; &LT; &nbsp; &<", "& &l &lt &lt ; &LT; &nbsp; &<"},
        {"end &", "end &", "end &"},
        {"end &am", "end &am", "end &am"},
        {"&gt;&gt;&lt;&lt;", ">><<", ">><<"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UnwrapReply(c.text), c.unwrapped);
        EXPECT_EQ(UnescapeXmlText(c.text), c.unescaped);
    }
    EXPECT_EQ(DecodeXmlEntities("&lt;&amp;&gt;", kEntityLt | kEntityGt | kEntityAmp), "<&>");
    EXPECT_EQ(DecodeXmlEntities(std::string("a\0&lt;b", 7), kEntityLt), std::string("a\0<b", 4));
}

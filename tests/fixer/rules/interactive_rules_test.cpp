// Annotations, forms and actions: each case breaks one rule of the engine's own conforming output.

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>
#include <qpdf/QPDFObjectHandle.hh>

#include "support/pdf_fixtures.h"
#include "support/pdfa_fixture.h"

namespace nuvra::fixer::rules {
namespace {

using Handle = QPDFObjectHandle;

// The page tree is read by hand, so the first entry of /Kids has to be a page itself and not an
// intermediate node.
Handle firstPage(QPDF& pdf) { return pdf.getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(0); }

// Adds an annotation (given as PDF syntax) to the first page; returns it.
Handle annotate(QPDF& pdf, const std::string& annotation) {
    // The annotation is made indirect so that form fields can refer to the same object that the
    // page lists.
    Handle annot = pdf.makeIndirectObject(Handle::parse(annotation));
    Handle page = firstPage(pdf);
    // A page without annotations gets an array first; one that has them keeps them, and the new
    // one goes at the end.
    if (!page.getKey("/Annots").isArray()) page.replaceKey("/Annots", Handle::newArray());
    page.getKey("/Annots").appendItem(annot);
    // Returned because callers still have to attach streams such as appearances, which the
    // annotation text cannot contain.
    return annot;
}

// Each call makes a new stream in `pdf`, so the normal and the down appearance of one annotation
// are separate objects.
Handle appearance(QPDF& pdf) {
    return pdf.newStream("0 0 m 10 10 l S");
}

struct Case {
    const char* name;
    std::function<void(QPDF&)> change;
    // Compared in order and in full; empty means that the case has to pass.
    std::vector<std::string> broken;
};

// Every case starts from the same conforming bytes. Each annotation is otherwise complete, with
// flags and an appearance where needed, so that just the rule in question is broken.
TEST(InteractiveRules, EachCaseBreaksExactlyItsRule) {
    const std::string conforming = testing::conformingPdfA("b");
    // Makes the change for a link with further keys. `extra` is captured by value because the
    // returned lambda runs after this call has ended and the reference would dangle. Links need no
    // appearance, so none is added.
    auto link = [](const std::string& extra) {
        return [extra](QPDF& pdf) {
            annotate(pdf, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] " + extra + " >>");
        };
    };
    const std::vector<Case> cases = {
        {"a link that prints and goes to a page", link("/F 4 /A << /S /GoTo /D [0 /Fit] >>"), {}},
        {"a movie", [](QPDF& pdf) {
             // The flag value 4 is Print, and an appearance follows on the next line; without them
             // the movie would break the flag and appearance rules as well as the one on its type.
             Handle annot = annotate(pdf, "<< /Type /Annot /Subtype /Movie /F 4 /Rect [0 0 10 10] >>");
             annot.replaceKey("/AP", Handle::newDictionary({{"/N", appearance(pdf)}}));
         }, {"6.3.1-1"}},
        {"no flags", link(""), {"6.3.2-1"}},
        {"hidden", link("/F 6"), {"6.3.2-2"}},
        {"not printed", link("/F 0"), {"6.3.2-2"}},
        {"a note without appearance", [](QPDF& pdf) {
             // The value 28 is 4 + 8 + 16: Print, NoZoom and NoRotate. With the flags in order,
             // the missing /AP is the lone fault.
             annotate(pdf, "<< /Type /Annot /Subtype /Text /F 28 /Rect [0 0 10 10] >>");
         }, {"6.3.3-1"}},
        {"a zero-size note needs none", [](QPDF& pdf) {
             // Both corners are at 5, 5, so the rectangle has no area and nothing to draw. Compare
             // the case before, which differs just in /Rect.
             annotate(pdf, "<< /Type /Annot /Subtype /Text /F 28 /Rect [5 5 5 5] >>");
         }, {}},
        {"a down appearance", [](QPDF& pdf) {
             Handle annot = annotate(pdf, "<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 10 10] >>");
             // /N alone would pass, as an appearance dictionary may hold nothing else; /D is what
             // breaks the rule.
             annot.replaceKey("/AP", Handle::newDictionary({{"/N", appearance(pdf)}, {"/D", appearance(pdf)}}));
         }, {"6.3.3-2"}},
        {"a state dictionary outside buttons", [](QPDF& pdf) {
             Handle annot = annotate(pdf, "<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 10 10] >>");
             // Here /N is a dictionary of states instead of a stream, a form reserved for button
             // widgets.
             annot.replaceKey("/AP", Handle::newDictionary(
                                         {{"/N", Handle::newDictionary({{"/On", appearance(pdf)}})}}));
         }, {"6.3.3-4"}},
        {"a check box with a single appearance", [](QPDF& pdf) {
             // The opposite case: a button needs a dictionary of states under /N and gets a single
             // stream. Field and widget are one object here, so /FT and /T sit beside the
             // annotation keys.
             Handle widget = annotate(pdf, "<< /Type /Annot /Subtype /Widget /FT /Btn /F 4 /T (c) /Rect [0 0 10 10] >>");
             widget.replaceKey("/AP", Handle::newDictionary({{"/N", appearance(pdf)}}));
             // The widget is listed as a field of the form too, so that it is reached both from
             // the page and from /AcroForm.
             pdf.getRoot().replaceKey("/AcroForm", Handle::newDictionary({{"/Fields", Handle::newArray({widget})}}));
         }, {"6.3.3-3"}},
        {"a widget with an action", [](QPDF& pdf) {
             // A URI action is allowed on a link, so the rule broken is the one against /A on a
             // widget and not the one on action types.
             Handle widget = annotate(pdf, "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /T (t) /Rect [0 0 10 10] "
                                           "/A << /S /URI /URI (https://example.org) >> >>");
             widget.replaceKey("/AP", Handle::newDictionary({{"/N", appearance(pdf)}}));
             pdf.getRoot().replaceKey("/AcroForm", Handle::newDictionary({{"/Fields", Handle::newArray({widget})}}));
         }, {"6.4.1-1"}},
        {"a field with additional actions", [](QPDF& pdf) {
             Handle widget = annotate(pdf, "<< /Type /Annot /Subtype /Widget /F 4 /Rect [0 0 10 10] >>");
             widget.replaceKey("/AP", Handle::newDictionary({{"/N", appearance(pdf)}}));
             // Field and widget are separate objects this time, and /AA sits on the field, which
             // is not in the page's /Annots. The check therefore has to reach it through the form
             // or the widget's /Parent.
             Handle field = pdf.makeIndirectObject(Handle::parse("<< /FT /Tx /T (t) /AA << /K << /S /URI /URI (x) >> >> >>"));
             field.replaceKey("/Kids", Handle::newArray({widget}));
             // Tied in both directions, /Kids down and /Parent up, as a field tree requires.
             widget.replaceKey("/Parent", field);
             pdf.getRoot().replaceKey("/AcroForm", Handle::newDictionary({{"/Fields", Handle::newArray({field})}}));
         }, {"6.4.1-2"}},
        {"appearances left to the reader", [](QPDF& pdf) {
             // The list of fields is empty, so the flag breaks the rule even with nothing to draw.
             pdf.getRoot().replaceKey("/AcroForm", Handle::parse("<< /Fields [] /NeedAppearances true >>"));
         }, {"6.4.1-3"}},
        {"an XFA form", [](QPDF& pdf) {
             pdf.getRoot().replaceKey("/AcroForm", Handle::parse("<< /Fields [] /XFA (x) >>"));
         }, {"6.4.2-1"}},
        {"rendering asked of the reader", [](QPDF& pdf) {
             pdf.getRoot().replaceKey("/NeedsRendering", Handle::newBool(true));
         }, {"6.4.2-2"}},
        {"JavaScript in a link", link("/F 4 /A << /S /JavaScript /JS (app.alert(1)) >>"), {"6.5.1-1"}},
        {"a launch in a chain", link("/F 4 /A << /S /URI /URI (x) /Next [ << /S /Launch /F (calc) >> ] >>"), {"6.5.1-1"}},
        {"a named print", link("/F 4 /A << /S /Named /N /Print >>"), {"6.5.1-2"}},
        {"a named page turn", link("/F 4 /A << /S /Named /N /NextPage >>"), {}},
        {"document additional actions", [](QPDF& pdf) {
             pdf.getRoot().replaceKey("/AA", Handle::parse("<< /WC << /S /URI /URI (x) >> >>"));
         }, {"6.5.2-1"}},
        {"page additional actions", [](QPDF& pdf) {
             firstPage(pdf).replaceKey("/AA", Handle::parse("<< /O << /S /URI /URI (x) >> >>"));
         }, {"6.5.2-2"}},
    };
    // A failure prints the case's name and the loop goes on to the next one.
    for (const Case& c : cases)
        EXPECT_EQ(testing::brokenRules(testing::alteredPdf(conforming, c.change), Level::B), c.broken)
            << c.name;
}

TEST(InteractiveRules, ASignatureMustCoverTheWholeFileButItsValue) {
    // A signature field whose ByteRange leaves the file's end unsigned.
    const std::string signedPdf = testing::alteredPdf(testing::conformingPdfA("b"), [](QPDF& pdf) {
        // /ByteRange holds pairs of offset and length: 0 10 and 20 30 cover bytes 0 to 9 and 20 to
        // 49. The gap should be just the /Contents value and the second range should reach the end
        // of the file, which lies well beyond byte 50.
        Handle value = pdf.makeIndirectObject(Handle::parse(
            "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> >>"));
        Handle field = pdf.makeIndirectObject(Handle::parse("<< /FT /Sig /T (s) >>"));
        field.replaceKey("/V", value);
        pdf.getRoot().replaceKey("/AcroForm", Handle::newDictionary({{"/Fields", Handle::newArray({field})}}));
    });
    // The value names no /SubFilter, and its one zero byte of /Contents is not reported as a bad
    // signature.
    EXPECT_EQ(testing::brokenRules(signedPdf, Level::B), std::vector<std::string>{"6.4.3-1"});
}

// The engine's conforming file with a signature field whose value has the given SubFilter and
// Contents bytes. Its ByteRange does not cover the file, so 6.4.3-1 is broken as well.
std::string signedWith(const std::string& subFilter, const std::string& contents) {
    return testing::alteredPdf(testing::conformingPdfA("b"), [&](QPDF& pdf) {
        Handle value = pdf.makeIndirectObject(Handle::parse(
            "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /" + subFilter +
            " /ByteRange [0 10 20 30] >>"));
        // Set as a string object and not through the parsed text, because `contents` may be
        // binary: zero bytes or brackets in it would upset the syntax.
        value.replaceKey("/Contents", Handle::newString(contents));
        Handle field = pdf.makeIndirectObject(Handle::parse("<< /FT /Sig /T (s) >>"));
        field.replaceKey("/V", value);
        pdf.getRoot().replaceKey("/AcroForm",
                                 Handle::newDictionary({{"/Fields", Handle::newArray({field})}}));
    });
}

// True when the shell ends with status 0. All output is thrown away, so a failure shows up as
// false without the tool's own message; callers have to quote paths themselves.
bool succeeds(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Real signature values are made with openssl and placed in the signature field by signedWith().
// Each case then checks what is reported besides the byte range: whether one signer is present and
// whether its certificate is included.
TEST(InteractiveRules, ASignatureValueHasOneSignerAndItsCertificate) {
#ifdef _WIN32
    GTEST_SKIP() << "the signature values are made with openssl, a Linux program here";
#endif
    // The test command installs openssl (scripts/packages-e2e.txt): a missing one is a fault.
    ASSERT_TRUE(succeeds("command -v openssl")) << "openssl is not installed";
    testing::TempDir dir;
    // Gives a path in single quotes, ready for a shell command.
    const auto at = [&](const std::string& name) { return "'" + dir.file(name).string() + "'"; };
    testing::writeFile(dir.file("data"), "the signed bytes");
    // Each signer gets a self-signed certificate and a key. -nodes leaves the key unencrypted;
    // otherwise openssl would want a passphrase and the test could not run unattended.
    for (const std::string who : {"a", "b"})
        ASSERT_TRUE(succeeds("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                             "-days 2 -subj /CN=" + who + " -keyout " + at(who + ".key") +
                             " -out " + at(who + ".pem")));
    // A detached CMS signature of the data by signer a, with the extra options given.
    const auto cms = [&](const std::string& options) {
        // Every call writes the same file, so the value is read back before the next call replaces
        // it.
        const std::string out = dir.file("value.der").string();
        // Extra options come after the signer, so a second -signer and -inkey add a signer instead
        // of replacing the first. EXPECT_TRUE is used because a fatal assertion cannot stand in a
        // lambda that returns a value.
        EXPECT_TRUE(succeeds("openssl cms -sign -binary -noattr -outform DER -in " + at("data") +
                             " -signer " + at("a.pem") + " -inkey " + at("a.key") + " " + options +
                             " -out '" + out + "'"));
        return testing::readFile(out);
    };
    // Signers reserve room in Contents and leave zeros after the value.
    const auto padded = [](std::string value) {
        // The string grows to 8192 bytes with zeros. A longer value would be cut off, so the size
        // has to stay above what openssl produces here.
        value.resize(8192, '\0');
        return value;
    };
    // With no options openssl includes the signer's certificate, which makes this the good value
    // that the first two cases use and the truncated one is cut from.
    const std::string alone = cms("");

    struct SignatureCase {
        const char* name;
        std::string subFilter, contents;
        std::vector<std::string> broken; // besides 6.4.3-1
    };
    // Padding must be ignored, so the end comes from the encoding: -stream gives indefinite
    // lengths, whose end is marked by zero bytes that here run on into the padding. -keyid names
    // the signer by key identifier instead of issuer and serial number. With -nocerts and b's
    // certificate added, one is present but does not match signer a. Cutting 10 bytes makes the
    // outer length point past the string. The last case holds the same text as "garbage" and
    // passes because its /SubFilter does not announce a CMS value.
    const std::vector<SignatureCase> cases = {
        {"one signer with its certificate", "adbe.pkcs7.detached", alone, {}},
        {"the same, zero-padded", "adbe.pkcs7.detached", padded(alone), {}},
        {"a signer named by key identifier", "ETSI.CAdES.detached", padded(cms("-keyid")), {}},
        {"indefinite lengths", "adbe.pkcs7.detached", padded(cms("-stream")), {}},
        {"no certificate", "adbe.pkcs7.detached", padded(cms("-nocerts")), {"6.4.3-2"}},
        {"another signer's certificate only", "adbe.pkcs7.detached",
         padded(cms("-nocerts -certfile " + at("b.pem"))), {"6.4.3-2"}},
        {"two signers", "adbe.pkcs7.detached",
         padded(cms("-signer " + at("b.pem") + " -inkey " + at("b.key"))), {"6.4.3-3"}},
        {"garbage", "adbe.pkcs7.detached", "not a signature at all", {"6.4.3-2"}},
        {"a length past the string", "adbe.pkcs7.detached", alone.substr(0, alone.size() - 10),
         {"6.4.3-2"}},
        {"a PKCS#1 value is not read", "adbe.x509.rsa_sha1", "not a signature at all", {}},
    };
    for (const SignatureCase& c : cases) {
        // The range written by signedWith() breaks 6.4.3-1 in every case, so it comes first,
        // followed by what the case adds.
        std::vector<std::string> expected{"6.4.3-1"};
        expected.insert(expected.end(), c.broken.begin(), c.broken.end());
        EXPECT_EQ(testing::brokenRules(signedWith(c.subFilter, c.contents), Level::B), expected)
            << c.name;
    }
}

} // namespace
} // namespace nuvra::fixer::rules

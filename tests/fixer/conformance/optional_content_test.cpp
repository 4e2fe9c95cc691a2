// Optional content configurations are repaired so that the output passes the check's rules on
// them, and the groups keep their visibility.

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "fixer/fixer.h"
#include "fixer/pdf/document.h"
#include "support/pdf_fixtures.h"
#include "support/pdfa_fixture.h"

namespace nuvra::fixer {
namespace {

TEST(OptionalContent, ConfigurationsGetUniqueNamesFullOrdersAndNoAutomaticStates) {
    // Two groups; the default configuration has no name, hides one group and orders only the
    // other; two more configurations share a name, one of them with AS.
    std::string input = testing::alteredPdf(testing::helloPdf(), [](QPDF& pdf) {
        Object a = pdf.makeIndirectObject(Object::parse("<< /Type /OCG /Name (A) >>"));
        Object b = pdf.makeIndirectObject(Object::parse("<< /Type /OCG /Name (B) >>"));
        auto ref = [](Object g) { return std::to_string(g.getObjectID()) + " 0 R"; };
        pdf.getRoot().replaceKey(
            "/OCProperties",
            Object::parse(&pdf, "<< /OCGs [" + ref(a) + " " + ref(b) + "] /D << /OFF [" + ref(b) +
                                    "] /Order [" + ref(a) + "] >> /Configs [<< /Name (Print) >> "
                                    "<< /Name (Print) /AS [<< /Event /Print /Category [/Print] >>] >>] >>"));
    });
    ConversionOptions options;
    options.Level = rules::Level::B;
    auto output = convertInMemory(input, options);
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_EQ(testing::brokenRules(*output, rules::Level::B), std::vector<std::string>{});

    auto written = PdfDocument::parseMemory("out", *output);
    Object properties = written->catalog()->getKey("/OCProperties");
    Object d = properties.getKey("/D");
    EXPECT_EQ(d.getKey("/Name").getUTF8Value(), "Default");
    EXPECT_EQ(d.getKey("/Order").getArrayNItems(), 2);
    EXPECT_EQ(d.getKey("/OFF").getArrayNItems(), 1); // visibility untouched
    Object configs = properties.getKey("/Configs");
    EXPECT_EQ(configs.getArrayItem(0).getKey("/Name").getUTF8Value(), "Print");
    EXPECT_EQ(configs.getArrayItem(1).getKey("/Name").getUTF8Value(), "Print 2");
    EXPECT_FALSE(configs.getArrayItem(1).hasKey("/AS"));
}

} // namespace
} // namespace nuvra::fixer
